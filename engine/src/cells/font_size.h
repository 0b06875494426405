// Font sizes as the format stores them (xsd:double), in run properties and in the fonts of the
// style sheet alike.
#pragma once

#include <optional>
#include <string_view>

namespace tavrel::workbook {

namespace detail {
// read_font_size() of any value.
std::optional<double> read_any_font_size(std::string_view raw);
}  // namespace detail

// A size read as xsd:double: white space around it is ignored, a leading '+' allowed, and a
// value beyond the range of a double is an infinity of its sign. Nothing when the text does not
// read as a number. Inline for the sizes nearly every run has, one or two digits and maybe a
// half ("10.5"), which are exact as a whole number and a half.
inline std::optional<double> read_font_size(std::string_view raw) {
    const auto digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
    const size_t length = raw.size();
    if (length - 1 < 2 && digit(raw.front()) && digit(raw.back())) {
        return length == 1 ? raw[0] - '0' : (raw[0] - '0') * 10 + raw[1] - '0';
    }
    if (length - 3 < 2 && raw[length - 2] == '.' &&
        (raw[length - 1] == '5' || raw[length - 1] == '0') && digit(raw[0]) &&
        digit(raw[length - 3])) {
        const int whole = length == 3 ? raw[0] - '0' : (raw[0] - '0') * 10 + raw[1] - '0';
        return whole + (raw[length - 1] == '5' ? 0.5 : 0.0);
    }
    return detail::read_any_font_size(raw);
}

}  // namespace tavrel::workbook
