// The tags shared-string items are mostly made of, matched as they stand: the readers of items
// that skip the tokenizer read them in a step or two.
#pragma once

#include <cstddef>
#include <cstring>

#include "xml/xml_scanner.h"

namespace tavrel::xml {

// Whether `literal` stands at `pos`: compared at its known length, so in a word or two.
template <size_t N>
TAVREL_ALWAYS_INLINE inline bool literal_at(const char* text, size_t pos, size_t size,
                                            const char (&literal)[N]) {
    return size - pos >= N - 1 && std::memcmp(text + pos, literal, N - 1) == 0;
}

// An empty tag of the usual run properties at `pos`, matched as it stands: `<b/>`, `<i/>`,
// `<u/>`, or one double-quoted attribute (`<sz val="11"/>`, `<color rgb="FF000000"/>`, ...)
// whose value holds no markup or quote. The offset past it, or 0 at anything else (the same
// elements with other attributes included), which the caller reads itself.
TAVREL_ALWAYS_INLINE inline size_t common_property_end(const char* text, size_t pos, size_t size) {
    // `<name attribute="` is followed by the value, then `"/>`
    const auto value_end = [&](size_t prefix_length) -> size_t {
        const size_t quote = find_markup_wide(text, pos + prefix_length, size, '"');
        return size - quote >= 3 && text[quote] == '"' && text[quote + 1] == '/' &&
                       text[quote + 2] == '>'
                   ? quote + 3
                   : 0;
    };
    switch (size - pos >= 2 ? text[pos + 1] : '\0') {
        case 's':
            if (literal_at(text, pos, size, "<sz val=\"")) return value_end(9);
            if (literal_at(text, pos, size, "<scheme val=\"")) return value_end(13);
            return 0;
        case 'c':
            if (literal_at(text, pos, size, "<color rgb=\"")) return value_end(12);
            if (literal_at(text, pos, size, "<charset val=\"")) return value_end(14);
            if (literal_at(text, pos, size, "<color theme=\"")) return value_end(14);
            return 0;
        case 'r':
            if (literal_at(text, pos, size, "<rFont val=\"")) return value_end(12);
            return 0;
        case 'f':
            if (literal_at(text, pos, size, "<family val=\"")) return value_end(13);
            return 0;
        case 'b':
        case 'i':
        case 'u':
            return size - pos >= 4 && text[pos + 2] == '/' && text[pos + 3] == '>' ? pos + 4 : 0;
        default:
            return 0;
    }
}

// The tags shared-string items are mostly made of, matched as they stand: a run's, its
// properties' and its text's start tags without attributes (`<t xml:space="preserve">` too),
// and the usual run properties. Each tag read here reads alike by read_plain_tag(); for any
// other the caller reads the tag itself. Whether the tag is empty, the offset past it and, for
// a start tag, the length of its name.
TAVREL_ALWAYS_INLINE inline bool read_common_item_tag(const char* text, size_t size, size_t pos,
                                                      size_t& name_length, bool& empty,
                                                      size_t& end) {
    const auto start = [&](size_t tag_length, size_t name_size) {
        name_length = name_size;
        empty = false;
        end = pos + tag_length;
        return true;
    };
    switch (size - pos >= 2 ? text[pos + 1] : '\0') {
        case 'r':
            if (literal_at(text, pos, size, "<r>")) return start(3, 1);
            if (literal_at(text, pos, size, "<rPr>")) return start(5, 3);
            break;
        case 't':
            if (literal_at(text, pos, size, "<t>")) return start(3, 1);
            if (literal_at(text, pos, size, "<t xml:space=\"preserve\">")) return start(24, 1);
            return false;
        default:
            break;
    }
    end = common_property_end(text, pos, size);
    empty = true;
    return end != 0;
}

}  // namespace tavrel::xml
