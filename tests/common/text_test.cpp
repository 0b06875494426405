#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ascii.h"
#include "code_points.h"
#include "utf.h"

namespace tavrel::text {
namespace {

TEST(utf, round_trips_and_repairs) {
    const std::u16string mixed = u"D:\\数据\\가\U0001F4D7.xlsx";
    EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(mixed)), mixed);
    EXPECT_EQ(utf16_to_utf8(u"\u5DF2"), "已");
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t{0xD800})), "\uFFFD");
    EXPECT_EQ(utf8_to_utf16("a\xC0\x80z"), u"a\uFFFD\uFFFDz");  // overlong NUL refused
    EXPECT_EQ(utf8_to_utf16("\xE5\xB7"), u"\uFFFD\uFFFD");      // cut short
}

TEST(utf, exact_conversion_refuses_what_it_would_repair) {
    EXPECT_EQ(utf8_to_utf16_exact("D:\\数据\\가\U0001F4D7.xlsx"), u"D:\\数据\\가\U0001F4D7.xlsx");
    // a replacement character that is really there is kept
    EXPECT_EQ(utf8_to_utf16_exact("\uFFFD"), u"\uFFFD");
    EXPECT_EQ(utf8_to_utf16_exact(""), u"");
    for (const char* malformed : {
             "a\xC0\x80z",        // overlong
             "\xE5\xB7",          // cut short
             "\xED\xA0\x80",      // a surrogate
             "\xF4\x90\x80\x80",  // past U+10FFFF
             "\x80",              // a continuation byte alone
             "\xE5\x41\x80",      // a lead byte without its continuation
         }) {
        EXPECT_EQ(utf8_to_utf16_exact(malformed), std::nullopt) << malformed;
    }
}

TEST(ascii_case, column_letters_are_upper_cased_byte_for_byte) {
    EXPECT_EQ(upper_case_ascii("ab"), "AB");
    EXPECT_EQ(upper_case_ascii("aZ1-z"), "AZ1-Z");
    EXPECT_EQ(upper_case_ascii(""), "");
    // byte for byte: a lead byte stays, and so does a trail byte outside 'a' to 'z' ("列" in
    // code page 936 is C1 D0), but a trail byte from 0x61 to 0x7A changes like a letter
    EXPECT_EQ(upper_case_ascii("\xC1\xD0"
                               "a"),
              "\xC1\xD0"
              "A");
    EXPECT_EQ(upper_case_ascii("\x81\x61"), "\x81\x41");  // "乤" becomes "丄"
}

TEST(ascii_case, suffixes_match_whatever_their_case) {
    EXPECT_TRUE(ends_with_ascii_nocase("Book.XLSX", ".xlsx"));
    EXPECT_TRUE(ends_with_ascii_nocase("book.xlsx", ".XlSx"));
    EXPECT_TRUE(ends_with_ascii_nocase(".xlsx", ".xlsx"));
    EXPECT_FALSE(ends_with_ascii_nocase("xlsx", ".xlsx"));
    EXPECT_FALSE(ends_with_ascii_nocase("book.xls", ".xlsx"));
    // only ASCII letters fold: "Ａ" (full width) is not "a"
    EXPECT_FALSE(ends_with_ascii_nocase("\xEF\xBC\xA1", "a"));
}

TEST(ascii_case, part_names_compare_without_regard_to_letter_case_only) {
    EXPECT_TRUE(equal_ascii_nocase("/xl/SharedStrings.XML", "/xl/sharedstrings.xml"));
    EXPECT_FALSE(equal_ascii_nocase("/xl/a.xml", "/xl/a.xm"));
    EXPECT_FALSE(equal_ascii_nocase("@", "`"));  // 0x40 and 0x60 differ by the case bit only
    EXPECT_FALSE(equal_ascii_nocase("\xC3\x89", "\xC3\xA9"));  // "É" is not "é" here
    EXPECT_EQ(lower_case_ascii("UTF-8 \xC3\x89[Z]"), "utf-8 \xC3\x89[z]");
}

TEST(ascii_text, hex_digits_and_plain_text) {
    const std::string_view digits = "0123456789abcdefABCDEF";
    for (size_t i = 0; i < digits.size(); ++i) {
        EXPECT_EQ(hex_digit_value(digits[i]), static_cast<int>(i < 16 ? i : i - 6)) << digits[i];
    }
    for (const char other : {'/', ':', '@', 'G', '`', 'g', '\0', '\xC0'}) {
        EXPECT_EQ(hex_digit_value(other), -1) << static_cast<int>(other);
    }
    EXPECT_TRUE(is_ascii(""));
    EXPECT_TRUE(is_ascii(std::string_view("a\0\x7F", 3)));
    EXPECT_FALSE(is_ascii("xl/\xE6\x95\xB0.xml"));
}

TEST(code_point_decoding, utf8_sequences_are_read_where_they_stand_or_refused) {
    struct sequence {
        std::string_view text;
        size_t pos;
        size_t length;  // 0: malformed
        char32_t code;
    };
    for (const sequence& c : std::initializer_list<sequence>{
             {"a", 0, 1, U'a'},
             {"x\xC3\xA9", 1, 2, 0xE9},
             {"\xE5\xB7\xB2", 0, 3, 0x5DF2},
             {"\xF0\x9F\x93\x97", 0, 4, 0x1F4D7},
             {"\xF4\x8F\xBF\xBF", 0, 4, 0x10FFFF},
             {"\xC0\x80", 0, 0, 0},          // overlong NUL
             {"\xE0\x9F\xBF", 0, 0, 0},      // overlong
             {"\xED\xA0\x80", 0, 0, 0},      // a surrogate
             {"\xF4\x90\x80\x80", 0, 0, 0},  // past U+10FFFF
             {"\xE5\xB7", 0, 0, 0},          // cut short
             {"\xE5\xB7\xB2", 1, 0, 0},      // a continuation byte alone
             {"\xE5\x41\x80", 0, 0, 0},      // a lead byte without its continuation
             {"\xF8\x88\x80\x80\x80", 0, 0, 0},
         }) {
        char32_t code = 0;
        EXPECT_EQ(read_utf8(c.text, c.pos, code), c.length) << c.text;
        if (c.length) {
            EXPECT_EQ(code, c.code) << c.text;
        }
    }
    for (const char32_t code :
         {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
        std::string bytes;
        append_utf8(code, bytes);
        char32_t back = 0;
        EXPECT_EQ(read_utf8(bytes, 0, back), bytes.size());
        EXPECT_EQ(back, code);
    }
}

TEST(code_point_decoding, utf16_units_pair_or_stand_alone) {
    // units read from big-endian bytes, as a part's bytes are read in place
    const std::string_view bytes("\xD8\x3D\xDC\xD7\x00\x41\xDC\x00\xD8\x00\x00\x42\xD8\x00", 14);
    const auto unit = [&](size_t at) {
        return char32_t{static_cast<uint8_t>(bytes[2 * at])} << 8 |
               static_cast<uint8_t>(bytes[2 * at + 1]);
    };
    const size_t count = bytes.size() / 2;
    std::vector<std::optional<char32_t>> read;
    for (size_t at = 0; at < count;) read.push_back(read_utf16(count, unit, at));
    const std::vector<std::optional<char32_t>> expected = {
        U'\U0001F4D7', U'A',        std::nullopt /* low alone */, std::nullopt /* high, then 'B' */,
        U'B',          std::nullopt /* high at the end */};
    EXPECT_EQ(read, expected);
}

TEST(code_point_decoding, prefixes_end_between_characters) {
    const std::string_view text = "a\xE5\xB7\xB2\xF0\x9F\x93\x97z";  // a 已 📗 z
    EXPECT_EQ(count_code_points(text), 4u);
    EXPECT_EQ(count_code_points("\x80\x80"), 0u);  // continuation bytes start nothing
    EXPECT_EQ(first_code_points(text, 2), "a\xE5\xB7\xB2");
    EXPECT_EQ(first_code_points(text, 0), "");
    EXPECT_EQ(first_code_points(text, 9), text);
    for (const auto& [max_bytes, prefix] :
         std::initializer_list<std::pair<size_t, std::string_view>>{
             {0, ""},
             {1, "a"},
             {3, "a"},
             {4, "a\xE5\xB7\xB2"},
             {7, "a\xE5\xB7\xB2"},
             {8, "a\xE5\xB7\xB2\xF0\x9F\x93\x97"},
             {9, text},
             {100, text}}) {
        EXPECT_EQ(utf8_prefix(text, max_bytes), prefix) << max_bytes;
    }
}

}  // namespace
}  // namespace tavrel::text
