// Font sizes as the format stores them (xsd:double), in run properties and in the fonts of the
// style sheet alike.
#pragma once

#include <optional>
#include <string_view>

namespace tavrel::workbook {

// A size read as xsd:double: white space around it is ignored, a leading '+' allowed, and a
// value beyond the range of a double is an infinity of its sign. Nothing when the text does not
// read as a number.
std::optional<double> read_font_size(std::string_view raw);

}  // namespace tavrel::workbook
