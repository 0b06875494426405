/*
 * Turns a fault, or a byte offset into a text, into short English for a person to read.
 */
#include "fault/fault.h"

#include <algorithm>

namespace tavrel {

std::string describe(const fault& f) {
    std::string out = f.part;
    if (f.offset) out += " at byte " + std::to_string(*f.offset);
    if (!f.detail.empty()) out += out.empty() ? f.detail : " (" + f.detail + ")";
    return out;
}

std::string line_and_column(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    const size_t line_start =
        before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1);
}

}  // namespace tavrel
