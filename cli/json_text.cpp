#include "json_text.h"

#include <cstdint>

#include "code_points.h"

namespace tavrel::cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c >= 0x80) {
            char32_t code;
            const size_t length = text::read_utf8(text, i, code);
            const std::string_view sequence = text.substr(i, length);
            if (length == 0) {
                out.append(kReplacement);
                ++i;
            } else if (sequence == "\xC2\x85" || sequence == "\xE2\x80\xA8" ||
                       sequence == "\xE2\x80\xA9") {
                // next line and the line and paragraph separators: valid in a JSON string, but
                // readers that split text into lines by Unicode's rules (Python's splitlines)
                // would cut the line there
                out.append(length == 2                 ? "\\u0085"
                           : sequence.back() == '\xA8' ? "\\u2028"
                                                       : "\\u2029");
                i += length;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                if (c < 0x20) {
                    out.append("\\u00");
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    out.push_back('"');
}

}  // namespace tavrel::cli
