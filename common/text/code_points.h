// One character at a time in UTF-8 and UTF-16: the pieces every conversion is made of. Inline,
// because the XML text readers and writers run them on every character of every string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::text {

constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr bool is_utf8_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

constexpr bool is_high_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

constexpr bool is_low_surrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

constexpr bool is_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

constexpr char32_t combine_surrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The length of the UTF-8 sequence at text[pos], with its code point in `code`; 0 when it is
// malformed: a stray continuation byte, a sequence cut short, an overlong form, a surrogate or
// a value past U+10FFFF.
inline size_t read_utf8(std::string_view text, size_t pos, char32_t& code) {
    const auto lead = static_cast<uint8_t>(text[pos]);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    size_t length;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto unit = static_cast<uint8_t>(text[pos + i]);
        if ((unit & 0xC0) != 0x80) return 0;
        code = (code << 6) | (unit & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || is_surrogate(code)) return 0;
    return length;
}

inline void append_utf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The code point of the UTF-16 unit or pair at `at`, which moves past it; nothing for an
// unpaired surrogate, which is passed over alone. `unit(k)` gives the k-th of `count` units, so
// that byte buffers of either byte order are read in place.
template <typename UnitAt>
std::optional<char32_t> read_utf16(size_t count, const UnitAt& unit, size_t& at) {
    const char32_t first = unit(at);
    ++at;
    if (!is_surrogate(first)) return first;
    if (is_high_surrogate(first) && at < count) {
        const char32_t second = unit(at);
        if (is_low_surrogate(second)) {
            ++at;
            return combine_surrogates(first, second);
        }
    }
    return std::nullopt;
}

inline void append_utf16(char32_t code, std::u16string& out) {
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
    } else {
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (code >> 10));
        out += static_cast<char16_t>(0xDC00 | (code & 0x3FF));
    }
}

// The number of code points in UTF-8 text; a malformed byte counts as one.
inline size_t count_code_points(std::string_view text) {
    size_t count = 0;
    for (const char byte : text) count += is_utf8_continuation(byte) ? 0 : 1;
    return count;
}

// The longest prefix holding at most `count` code points.
inline std::string_view first_code_points(std::string_view text, size_t count) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_utf8_continuation(text[i])) continue;
        if (seen == count) return text.substr(0, i);
        ++seen;
    }
    return text;
}

// The longest prefix of at most `max_bytes` bytes that ends between two characters.
inline std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    size_t length = max_bytes;
    while (length > 0 && is_utf8_continuation(text[length])) --length;
    return text.substr(0, length);
}

}  // namespace tavrel::text
