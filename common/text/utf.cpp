#include "utf.h"

#include "code_points.h"

namespace tavrel::text {

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    const auto unit = [text](size_t at) { return char32_t{text[at]}; };
    size_t at = 0;
    while (at < text.size()) {
        append_utf8(read_utf16(text.size(), unit, at).value_or(kReplacementCharacter), out);
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t code;
        const size_t length = read_utf8(text, pos, code);
        append_utf16(length ? code : kReplacementCharacter, out);
        pos += length ? length : 1;  // a malformed byte is passed over alone
    }
    return out;
}

std::optional<std::u16string> utf8_to_utf16_exact(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t code;
        const size_t length = read_utf8(text, pos, code);
        if (length == 0) return std::nullopt;
        append_utf16(code, out);
        pos += length;
    }
    return out;
}

}  // namespace tavrel::text
