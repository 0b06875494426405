#include "number_parsing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tavrel::app {
namespace {

struct integer_case {
    std::u16string text;
    int32_t expected;
};

TEST(number_parsing, integer_reads_like_the_sheet_box_should) {
    const integer_case cases[] = {
        {u"1", 1},
        {u"2.9", 2},
        {u"3x", 3},
        {u"-2", -2},
        {u"+7", 7},
        {u"", 0},
        {u"   ", 0},
        {u"  12", 12},
        {u"\t12", 12},
        {u"abc", 0},
        {u"0", 0},
        {u"2147483647", 2147483647},
        {u"2147483648", INT32_MIN},
        {u"4294967295", -1},
        {u"4294967296", -1},
        {u"99999999999999999999999", -1},
        {u"-4294967296", 1},  // saturated, then negated
        {u"&H10", 16},
        {u"&hff", 255},
        {u"&HFFFFFFFF", -1},
        {u"&O17", 15},
        {u"&o8", 0},
        {u"&B101", 5},
        {u"&b2", 0},
        {u"&Z7", 0},  // octal from "Z" on: no digit
        {u"&17", 15},
        {u"&", 0},
        {u"  &H1G", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_integer_text(c.text), c.expected)
            << "text of " << c.text.size()
            << " units: " << std::string(c.text.begin(), c.text.end());
    }
}

struct decimal_case {
    std::u16string text;
    double expected;
};

TEST(number_parsing, decimal_reads_like_the_size_box_should) {
    const decimal_case cases[] = {
        {u"5", 5},     {u"10.5", 10.5}, {u"10,5", 10},   {u"1d1", 10},  {u"1D-1", 0.1},
        {u"2E2", 200}, {u"1e", 1},      {u"1e+", 1},     {u"9pt", 9},   {u"9.5pt", 9.5},
        {u".5", 0.5},  {u"5.", 5},      {u"-1.5", -1.5}, {u"", 0},      {u"  ", 0},
        {u"  7", 7},   {u"-", 0},       {u".", 0},       {u"abc", 0},   {u"inf", 0},
        {u"nan", 0},   {u"0x10", 0},    {u"&H10", 16},   {u"&O17", 15}, {u"&B101", 5},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(parse_decimal_text(c.text), c.expected)
            << std::string(c.text.begin(), c.text.end());
    }
    EXPECT_TRUE(std::isinf(parse_decimal_text(u"1e999")));
}

// What a Chinese input method in full-width mode types: digits, minus, full stop, comma and the
// ideographic space read as their ASCII forms, so "３" is sheet 3, not a text without a number.
TEST(number_parsing, full_width_forms_read_as_their_ascii_forms) {
    const integer_case integers[] = {
        {u"３", 3},
        {u"\u30003", 3},
        {u"\u3000\u3000３", 3},
        {u"１０", 10},
        {u"1１", 11},
        {u"－２", -2},
        {u"２．９", 2},
        {u"３ｘ", 3},
        {u"&H１０", 16},
        // the full-width plus, ampersand and letters are not among the forms read
        {u"＋３", 0},
        {u"＆Ｈ１０", 0},
    };
    for (const auto& c : integers) {
        EXPECT_EQ(parse_integer_text(c.text), c.expected)
            << "text of " << c.text.size() << " units";
    }
    const decimal_case decimals[] = {
        {u"１０", 10},    {u"１０．５", 10.5}, {u"１０，５", 10}, {u"－１．５", -1.5},
        {u"\u3000９", 9}, {u"９．５pt", 9.5},  {u"．５", 0.5},    {u"1e１", 10},
    };
    for (const auto& c : decimals) {
        EXPECT_DOUBLE_EQ(parse_decimal_text(c.text), c.expected)
            << "text of " << c.text.size() << " units";
    }
}

}  // namespace
}  // namespace tavrel::app
