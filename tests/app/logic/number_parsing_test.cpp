#include "number_parsing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tavrel::app {
namespace {

struct IntegerCase {
    std::u16string text;
    int32_t expected;
};

TEST(NumberParsing, IntegerReadsLikeTheSheetBoxShould) {
    const IntegerCase cases[] = {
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
        {u"１", 0},  // full-width digits are no digits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_integer_text(c.text), c.expected)
            << "text of " << c.text.size()
            << " units: " << std::string(c.text.begin(), c.text.end());
    }
}

struct DecimalCase {
    std::u16string text;
    double expected;
};

TEST(NumberParsing, DecimalReadsLikeTheSizeBoxShould) {
    const DecimalCase cases[] = {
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

}  // namespace
}  // namespace tavrel::app
