#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ascii_case.h"
#include "utf.h"

namespace tavrel::text {
namespace {

TEST(Utf, RoundTripsAndRepairs) {
    const std::u16string mixed = u"D:\\数据\\가\U0001F4D7.xlsx";
    EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(mixed)), mixed);
    EXPECT_EQ(utf16_to_utf8(u"\u5DF2"), "已");
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t{0xD800})), "\uFFFD");
    EXPECT_EQ(utf8_to_utf16("a\xC0\x80z"), u"a\uFFFD\uFFFDz");  // overlong NUL refused
    EXPECT_EQ(utf8_to_utf16("\xE5\xB7"), u"\uFFFD\uFFFD");      // cut short
}

TEST(Utf, ExactConversionRefusesWhatItWouldRepair) {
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

TEST(AsciiCase, ColumnLettersAreUpperCasedByteForByte) {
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

TEST(AsciiCase, SuffixesMatchWhateverTheirCase) {
    EXPECT_TRUE(ends_with_ascii_nocase("Book.XLSX", ".xlsx"));
    EXPECT_TRUE(ends_with_ascii_nocase("book.xlsx", ".XlSx"));
    EXPECT_TRUE(ends_with_ascii_nocase(".xlsx", ".xlsx"));
    EXPECT_FALSE(ends_with_ascii_nocase("xlsx", ".xlsx"));
    EXPECT_FALSE(ends_with_ascii_nocase("book.xls", ".xlsx"));
    // only ASCII letters fold: "Ａ" (full width) is not "a"
    EXPECT_FALSE(ends_with_ascii_nocase("\xEF\xBC\xA1", "a"));
}

}  // namespace
}  // namespace tavrel::text
