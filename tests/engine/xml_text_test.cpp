// Character rules: ST_Xstring escapes in both directions, and XML escaping.
#include "xml/xml_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cells/cell_ref.h"

namespace tavrel::xml {
namespace {

// Decoding is one pass from left to right, and what it produces is not read again: _x005F_x000D_
// gives an underscore followed by the plain text x000D_, not a carriage return. Text that fails to
// form a whole escape, such as _x00ZZ_ or the unclosed _x0041, comes back unchanged.
TEST(xstring, decoding) {
    struct scenario {
        std::string stored, text;
    } cases[] = {
        {"a_x000D_b", "a\rb"},
        {"_x005F_", "_"},
        {"_x005F_x000D_", "_x000D_"},
        {"_x000d_", "\r"},       // hex digits in either case
        {"_X000D_", "_X000D_"},  // the x is lower case
        {"_x00ZZ_", "_x00ZZ_"},
        {"_x4E2D_", "\xE4\xB8\xAD"},             // 中
        {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},  // a surrogate pair is one character
        {"_xD83D_", "_xD83D_"},                  // a lone surrogate stays as text
        {"_x0041", "_x0041"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_xstring(c.stored), c.text) << c.stored;
}

// An underscore is escaped only where the decoder would otherwise take it for the start of an
// escape, so _xZZZZ_ stays as it is. In _x0041_x0042_ the middle underscore closes one escape and
// opens the next, and both opening underscores become _x005F_.
TEST(xstring, encoding_round_trips_where_a_plain_scan_would_not) {
    struct scenario {
        std::string text, stored;
    } cases[] = {
        {"_x000D_", "_x005F_x000D_"},
        {"_x005F_", "_x005F_x005F_"},
        {"_x005F_x0041_", "_x005F_x005F_x005F_x0041_"},
        {"_xZZZZ_", "_xZZZZ_"},
        {"a\rb", "a\rb"},  // a carriage return is a character XML can hold
        {std::string("a\x01z", 3), "a_x0001_z"},
        {"_x0041_x0042_", "_x005F_x0041_x005F_x0042_"},  // overlapping escapes
        {"plain \xE4\xB8\xAD", "plain \xE4\xB8\xAD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_xstring(c.text), c.stored) << c.text;
        // The stored forms above are typed by hand, so this also checks that decoding undoes
        // encoding for each text.
        EXPECT_EQ(decode_xstring(encode_xstring(c.text)), c.text) << c.text;
    }
}

TEST(xstring, one_pass_encoding_and_escaping_agrees_with_the_two_steps) {
    // The text holding a NUL is built with its length, 9, because a string made from the bare
    // literal would end at the NUL.
    const std::string texts[] = {
        "",
        "plain",
        "a<b>&c\t\n\r\"'",
        "_x000D_ and _x0041_x0042_ and _x005F_",
        "_x0041\x01",  // an escape closed by the underscore of the next one
        std::string("nul\0ctl\x1F\x7F", 9),
        "\xE4\xB8\xAD\xF0\x9F\x98\x80 \xEF\xBF\xBE\xEF\xBF\xBF",     // FFFE and FFFF are escaped
        "\xC0\xAF \xED\xA0\x80 \xE4\xB8 \xF4\x90\x80\x80 \x80 end",  // not UTF-8
        "&amp;_x_\xE4\xB8\xAD<",
        // three-byte sequences at the edges of the leads stepped over without decoding
        "\xE0\xA0\x80 \xE0\x9F\xBF \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD \xEC\xBF\xBF",
        "\xC2\x80 \xDF\xBF \xC1\xBF \xE4\xB8\x41 \xE4\xC0\x80 \xC3\xE4\xB8\xAD \x7F",
        "cut short \xE4\xB8",
        "cut short \xC3",
    };
    for (const std::string& text : texts) {
        // The text already in one_pass must survive: a function that assigned to its output
        // instead of appending would lose it.
        std::string two_steps, one_pass = "kept ";
        append_escaped_text(encode_xstring(text), two_steps);
        append_escaped_xstring(text, one_pass);
        EXPECT_EQ(one_pass, "kept " + two_steps) << text;
    }
}

TEST(xstring, plain_bytes_stepped_over_many_at_a_time_escape_as_one_by_one) {
    // Plain ASCII is stepped over in blocks: each case, with every one-byte change of it, is put
    // at every place in a block between plain bytes and must escape as the two steps do.
    const std::string cases[] = {"a&b", "x_x0041_", "\t\n\r", "\xE4\xB8\xAD", "<>", "ok \x7F"};
    // These bytes sit on both sides of the boundaries that matter: 0x1F and the space, 0x7F and
    // 0x80, plus markup, the underscore and the lead of a three-byte sequence.
    const char changes[] = {'&', '_', '\x1F', ' ', '\x7F', '\x80', '\xE4', '<', '>', 'x'};
    std::vector<std::string> texts;
    for (const std::string& base : cases) {
        texts.push_back(base);
        for (size_t i = 0; i < base.size(); ++i) {
            for (const char c : changes) {
                texts.push_back(base);
                texts.back()[i] = c;
            }
        }
    }
    for (const std::string& text : texts) {
        // The 6 texts and their 230 changed forms, at 18 offsets and with 5 tail lengths, make
        // 21,240 strings. Offsets and tails run to 17, one past 16, so a special byte also falls
        // on either side of a 16-byte edge.
        for (size_t before = 0; before <= 17; ++before) {
            for (const size_t after : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}}) {
                const std::string padded =
                    std::string(before, 'q') + text + std::string(after, 'q');
                std::string two_steps, one_pass;
                append_escaped_text(encode_xstring(padded), two_steps);
                append_escaped_xstring(padded, one_pass);
                // ASSERT ends the test at the first difference, which keeps one mistake from
                // printing thousands of failures.
                ASSERT_EQ(one_pass, two_steps) << padded;
            }
        }
    }
}

TEST(xml_escaping, text_keeps_line_ends_and_tabs_as_references) {
    std::string out;
    append_escaped_text("a<b>&c\t\n\r", out);
    EXPECT_EQ(out, "a&lt;b&gt;&amp;c&#9;&#10;&#13;");
    std::string back;
    // Literal line ends are normalised as XML asks, \r\n and a lone \r both becoming \n, which is
    // why the escaping above has to write a real carriage return as a reference.
    EXPECT_TRUE(append_unescaped("a&lt;&#x4E2D;&#10;x\r\ny\rz", back));
    EXPECT_EQ(back, "a<\xE4\xB8\xAD\nx\ny\nz");
    EXPECT_FALSE(append_unescaped("&bogus;", back));
    // A reference to character 0 is refused, since XML has no such character.
    EXPECT_FALSE(append_unescaped("&#0;", back));
}

TEST(xml_boolean, reads_the_four_forms_with_white_space_at_the_edges) {
    // An empty optional means the value is not a boolean at all, which is kept apart from false.
    const std::vector<std::pair<std::string, std::optional<bool>>> cases = {
        {"1", true},        {"true", true},  {"0", false}, {"false", false}, {" 1 ", true},
        {"\ttrue\n", true}, {"\r0 ", false}, {"", {}},     {" ", {}},        {"TRUE", {}},
        {"yes", {}},        {"1 1", {}},     {"01", {}},   {"+1", {}},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(read_boolean(value), expected) << value;
}

}  // namespace
}  // namespace tavrel::xml

namespace tavrel::workbook {
namespace {

TEST(cell_names, unsigned_attributes_take_white_space_at_their_edges) {
    // 4294967295 is the largest 32-bit value and one more is refused rather than wrapped to 0.
    // Vertical tab, form feed and the no-break space (C2 A0) are not XML white space.
    const struct {
        const char* text;
        std::optional<uint32_t> value;
    } cases[] = {
        {"0", 0u},           {" 7", 7u},  {"7 ", 7u},
        {"\t\r\n7\n", 7u},   {"+7", 7u},  {"4294967295", 4294967295u},
        {" 4294967296", {}}, {"", {}},    {" \t", {}},
        {"7 7", {}},         {"- 7", {}}, {"-7", {}},
        {"\v7", {}},         {"\f7", {}}, {"7\xC2\xA0", {}},
    };
    for (const auto& c : cases) {
        // No row expects 12345, so a parser that returned true without storing a value would be
        // caught.
        uint32_t value = 12345;
        const bool read = parse_unsigned(c.text, value);
        EXPECT_EQ(read, c.value.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(value, *c.value) << c.text;
        }
    }
}

TEST(cell_names, columns_letters_and_ranges) {
    EXPECT_EQ(ColumnNumber("A"), 1u);
    EXPECT_EQ(ColumnNumber("z"), 26u);
    EXPECT_EQ(ColumnNumber("AA"), 27u);
    // Letters count in base 26 from A = 1: X, F, D give 24 * 676 + 6 * 26 + 4 = 16384, the last
    // column, so XFE is refused. The long run of As would overflow a number that was not checked
    // on the way.
    EXPECT_EQ(ColumnNumber("xfd"), 16384u);
    for (std::string bad :
         {"", "XFE", "A1", " A", "$A", "\xC3\x84", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}) {
        EXPECT_FALSE(ColumnNumber(bad)) << bad;
    }
    EXPECT_EQ(CellName(3, 7), "C7");
    EXPECT_EQ(CellName(16384, 1048576), "XFD1048576");
    EXPECT_TRUE(parse_cell_name("XFD1048576"));
    EXPECT_FALSE(parse_cell_name("XFD1048577"));
    EXPECT_FALSE(parse_cell_name("A0"));
    EXPECT_FALSE(parse_cell_name("$A$1"));
    auto range = parse_range("C4:B2");
    ASSERT_TRUE(range);
    // The corners are put in order whichever way they were written. A cell_position holds the row
    // first, while CellName takes the column first: C4:B2 covers rows 2 to 4 and columns 2 to 3.
    EXPECT_EQ(range->first, (cell_position{2, 2}));
    EXPECT_EQ(range->last, (cell_position{4, 3}));
    EXPECT_FALSE(parse_range("A1:"));
}

}  // namespace
}  // namespace tavrel::workbook
