// Every copy of a case with one byte replaced: the tests that hold a fast reader to the general
// one run both on each, so that a reader that accepts a byte it should refuse shows.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::testing {

// Calls visit(changed) for each position of `text` and each byte of `replacements`, with that
// position's byte replaced; positions holding a byte of `kept` (a marker the case uses) are left
// as they are.
template <typename Visit>
void for_each_byte_change(std::string_view text, std::string_view replacements, Visit&& visit,
                          std::string_view kept = {}) {
    for (size_t at = 0; at < text.size(); ++at) {
        if (kept.find(text[at]) != std::string_view::npos) continue;
        for (const char replacement : replacements) {
            std::string changed(text);
            changed[at] = replacement;
            visit(changed);
        }
    }
}

}  // namespace tavrel::testing
