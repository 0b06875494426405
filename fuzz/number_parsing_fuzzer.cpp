// The window's number readers on any UTF-16 text: they never fail, the decimal reader never
// gives not-a-number, an integer text reads the same through both, and the text conversions
// between UTF-16 and UTF-8 keep what is well-formed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "number_parsing.h"
#include "utf.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool is_well_formed_utf16(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }

    const int32_t integer = tavrel::app::parse_integer_text(text);
    const double decimal = tavrel::app::parse_decimal_text(text);
    check(!std::isnan(decimal));
    // plain digits (and "&" forms) read alike as long as no fraction or exponent follows
    bool digits_only = !text.empty();
    for (char16_t c : text) digits_only = digits_only && c >= u'0' && c <= u'9';
    if (digits_only && text.size() <= 9) check(decimal == static_cast<double>(integer));

    const std::string utf8 = tavrel::text::utf16_to_utf8(text);
    const std::u16string back = tavrel::text::utf8_to_utf16(utf8);
    if (is_well_formed_utf16(text)) check(back == text);
    check(is_well_formed_utf16(back));
    const std::string raw(reinterpret_cast<const char*>(data), size);
    check(is_well_formed_utf16(tavrel::text::utf8_to_utf16(raw)));
    return 0;
}
