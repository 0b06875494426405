#include "number_parsing.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace tavrel::app {
namespace {

// A Chinese input method in full-width mode types digits, signs and blanks as their full-width
// forms (U+FF10 to U+FF19, U+FF0D, U+FF0E, U+FF0C, U+3000); they are read as what they look
// like. Every other character is left as it is, so ASCII text reads as it always did.
std::u16string with_ascii_forms(std::u16string_view text) {
    std::u16string ascii(text);
    for (char16_t& c : ascii) {
        if (c >= u'\uFF10' && c <= u'\uFF19') {
            c = static_cast<char16_t>(u'0' + (c - u'\uFF10'));
        } else if (c == u'\uFF0D') {
            c = u'-';
        } else if (c == u'\uFF0E') {
            c = u'.';
        } else if (c == u'\uFF0C') {
            c = u',';
        } else if (c == u'\u3000') {
            c = u' ';
        }
    }
    return ascii;
}

bool is_white_space(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

std::u16string_view skip_leading(std::u16string_view text, bool (*skip)(char16_t)) {
    size_t pos = 0;
    while (pos < text.size() && skip(text[pos])) ++pos;
    return text.substr(pos);
}

bool is_blank(char16_t c) {
    return c == u' ';
}

int digit_value(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}

// White space, an optional sign and the digits of `base`, as the C library's wcstoul reads
// them, with the 32-bit unsigned result saturated and then negated by a minus sign.
int32_t read_unsigned_32(std::u16string_view text, int base) {
    text = skip_leading(text, is_white_space);
    bool negative = false;
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    uint64_t value = 0;
    for (char16_t c : text) {
        const int digit = digit_value(c);
        if (digit >= base) break;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > UINT32_MAX) value = UINT32_MAX + uint64_t{1};  // keeps saturating
    }
    auto bits = static_cast<uint32_t>(value > UINT32_MAX ? UINT32_MAX : value);
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
}

// "&H1F", "&o17", "&b101"; "&" before any other character reads octal from that character on.
std::optional<int32_t> read_prefixed_integer(std::u16string_view text) {
    if (text.size() < 2 || text.front() != u'&') return std::nullopt;
    switch (text[1]) {
        case u'H':
        case u'h':
            return read_unsigned_32(text.substr(2), 16);
        case u'O':
        case u'o':
            return read_unsigned_32(text.substr(2), 8);
        case u'B':
        case u'b':
            return read_unsigned_32(text.substr(2), 2);
        default:
            return read_unsigned_32(text.substr(1), 8);
    }
}

bool is_digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The longest prefix shaped like [white][sign]digits[.digits][(e|E)[sign]digits], as ASCII,
// with "d" and "D" read as exponent marks. Nothing else (hex, inf, nan) is taken, so the
// conversion below cannot see anything but a plain decimal number.
std::string decimal_prefix(std::u16string_view text) {
    text = skip_leading(text, is_white_space);
    std::string number;
    size_t pos = 0;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        number.push_back(static_cast<char>(text[pos++]));
    }
    size_t digits = 0;
    for (; pos < text.size() && is_digit(text[pos]); ++pos, ++digits) {
        number.push_back(static_cast<char>(text[pos]));
    }
    if (pos < text.size() && text[pos] == u'.') {
        number.push_back('.');
        for (++pos; pos < text.size() && is_digit(text[pos]); ++pos, ++digits) {
            number.push_back(static_cast<char>(text[pos]));
        }
    }
    if (digits == 0) return {};
    if (pos < text.size() &&
        (text[pos] == u'e' || text[pos] == u'E' || text[pos] == u'd' || text[pos] == u'D')) {
        size_t exponent_pos = pos + 1;
        std::string exponent = "e";
        if (exponent_pos < text.size() &&
            (text[exponent_pos] == u'+' || text[exponent_pos] == u'-')) {
            exponent.push_back(static_cast<char>(text[exponent_pos++]));
        }
        size_t exponent_digits = 0;
        for (; exponent_pos < text.size() && is_digit(text[exponent_pos]); ++exponent_pos) {
            exponent.push_back(static_cast<char>(text[exponent_pos]));
            ++exponent_digits;
        }
        if (exponent_digits > 0) number += exponent;
    }
    return number;
}

}  // namespace

int32_t parse_integer_text(std::u16string_view typed) {
    const std::u16string ascii = with_ascii_forms(typed);
    const std::u16string_view text = skip_leading(ascii, is_blank);
    if (auto prefixed = read_prefixed_integer(text)) return *prefixed;
    return read_unsigned_32(text, 10);
}

double parse_decimal_text(std::u16string_view typed) {
    const std::u16string ascii = with_ascii_forms(typed);
    const std::u16string_view text = skip_leading(ascii, is_blank);
    if (auto prefixed = read_prefixed_integer(text)) return *prefixed;
    const std::string number = decimal_prefix(text);
    if (number.empty()) return 0.0;
    // strtod reads "." as the decimal point: this program never changes the C locale
    return std::strtod(number.c_str(), nullptr);
}

}  // namespace tavrel::app
