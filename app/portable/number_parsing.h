// The readers of the numbers the user types into the sheet and minimum-size boxes. Both accept
// "&H", "&O", "&B" and "&" prefixed integers, stop at the first character that does not fit
// and never fail: a text with no number gives 0. Full-width digits, minus, full stop and comma
// and the ideographic space, as a Chinese input method types them, read as their ASCII forms.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrel::app {

// Optional sign and decimal digits, read as an unsigned 32-bit number (saturating at
// 4294967295), negated by a minus sign and taken as a signed 32-bit value: "2.9" gives 2,
// "4294967295" gives -1.
int32_t parse_integer_text(std::u16string_view text);

// Optional sign, digits, "." and an exponent introduced by E, e, D or d: "10,5" gives 10,
// "1d1" gives 10, "9pt" gives 9. An "&" prefix reads an integer as parse_integer_text does.
double parse_decimal_text(std::u16string_view text);

}  // namespace tavrel::app
