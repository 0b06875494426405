// What the walk's fast paths read straight from a string item's XML: for every shape they read,
// the same kept text (and, in the modes, the same decision) as the item's parsed runs give;
// every other shape is left to the parsed runs.
#include "filter/run_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "byte_changes.h"
#include "cells/font_size.h"
#include "filter/cell_modes.h"
#include "string_pieces.h"
#include "strings/shared_strings.h"
#include "strings/string_item.h"

namespace tavrel::testing {
namespace {

using filter::selected_text;

// Whether the fast reader alone reads the item whole.
bool fast_reads(std::string_view item) {
    piece_record log(true);
    return workbook::detail::read_common_pieces(item, {}, log);
}

// The kept text as the walk reads it into `kept`, and whether the fast reader read it.
bool read_selected_text(std::string_view item, double min_size, std::string& kept) {
    filter::read_selected_text(item, {}, min_size, kept);
    return fast_reads(item);
}

// The minimum is inclusive: in the first test a run of size 10 is kept and one of size 9 is
// dropped.
constexpr double kMinSize = 10;

std::string parsed_selection(const std::string& item, double min_size) {
    workbook::text_runs runs;
    workbook::parse_string_item(item, {}, &runs, nullptr);
    return selected_text(runs, min_size);
}

// The item's whole text as the general reader gives it.
std::string parsed_whole_text(const std::string& item) {
    std::string whole;
    workbook::parse_string_item(item, {}, nullptr, &whole);
    return whole;
}

// Whether read_selected_and_whole_text() reads the item as read_selected_text() does, and then
// its texts as the general reader gives them.
bool whole_text_agrees(std::string_view exact, const std::string& item) {
    std::string kept, whole, kept_alone;
    filter::read_selected_and_whole_text(exact, {}, kMinSize, kept, whole);
    read_selected_text(exact, kMinSize, kept_alone);
    return kept == kept_alone && kept == parsed_selection(item, kMinSize) &&
           whole == parsed_whole_text(item);
}

// Neither argument is escaped, so a case that wants a reference or broken markup writes it out in
// full. With empty properties the run has no properties element at all, as in <r><t>bare</t></r>,
// which is a different shape from an empty <rPr/>.
std::string run(const std::string& properties, const std::string& text) {
    return "<r>" + properties + "<t>" + text + "</t></r>";
}

// The size sits among other property elements, so a reader has to step over some before it and
// some after it. Each of them has at most one attribute, which matters because an element with two
// attributes is a shape the fast path declines. The size is a string so that cases can pass
// spaces, words or references.
std::string sized(const std::string& size) {
    return "<rPr><b/><sz val=\"" + size +
           "\"/><color rgb=\"FF274B7E\"/><rFont val=\"Arial\"/>"
           "<family val=\"2\"/><charset val=\"134\"/></rPr>";
}

struct item_case {
    const char* name;
    std::string item;
    bool read;         // the fast path reads it
    // Compared only when the item was read, so the empty strings in the declined cases say nothing
    // about what the parser would keep.
    const char* kept;  // what it keeps when it does
};

TEST(selected_text_from_xml, reads_common_shapes_and_leaves_the_rest_to_the_parsed_runs) {
    const item_case cases[] = {
        {"plain text keeps nothing", "<si><t>plain</t></si>", true, ""},
        {"preserved plain text", "<si><t xml:space=\"preserve\"> a </t></si>", true, ""},
        {"runs by size",
         "<si>" + run(sized("11"), "big ") + run(sized("6"), "small") + run("", "bare") +
             run(sized("10"), "edge") + "</si>",
         true, "big edge"},
        {"references decoded in kept runs only",
         "<si>" + run(sized("12"), "A&amp;B &lt;x&gt; &#x4E2D;") + run(sized("6"), "&amp;") +
             "</si>",
         true, "A&B <x> \xE4\xB8\xAD"},
        {"escaped characters decoded", "<si>" + run(sized("12"), "a_x0041_b") + "</si>", true,
         "aAb"},
        {"line ends as a reader sees them", "<si>" + run(sized("12"), "a\r\nb\rc") + "</si>", true,
         "a\nb\nc"},
        {"properties without size", "<si>" + run("<rPr><b/></rPr>", "x") + "</si>", true, ""},
        {"size without value keeps nothing at a minimum above 0",
         "<si>" + run("<rPr><sz/></rPr>", "x") + "</si>", true, ""},
        {"size under another attribute", "<si>" + run("<rPr><sz v=\"12\"/></rPr>", "x") + "</si>",
         true, ""},
        {"size that is not a number", "<si>" + run(sized("big"), "x") + "</si>", true, ""},
        {"first size counts",
         "<si>" + run("<rPr><sz val=\"12\"/><sz val=\"2\"/></rPr>", "x") + "</si>", true, "x"},
        {"size with spaces", "<si>" + run(sized(" 12 "), "x") + "</si>", true, "x"},
        {"whole sizes",
         "<si>" + run(sized("012"), "a") + run(sized("9999"), "b") + run(sized("0"), "c") +
             run(sized("9"), "d") + run(sized("10.0"), "e") + "</si>",
         true, "abe"},
        {"text before runs", "<si><t>lead</t>" + run(sized("12"), "x") + "</si>", true, "x"},
        {"empty text", "<si>" + run(sized("12"), "") + "</si>", true, ""},
        {"long property names and values, names with digits",
         "<si>" +
             run("<rPr><verticalAlignmentOfText val=\"superscript\"/><x12 v2=\"a>b\"/>"
                 "<sz val=\"12\"/><color rgb=\"FF274B7EFF274B7EFF274B7E\"/></rPr>",
                 "x") +
             "</si>",
         true, "x"},
        // names and attributes ending on either side of sixteen bytes from the name's start
        {"names and attributes about sixteen bytes long",
         "<si>" +
             run("<rPr><abcdefghijklmno/><abcdefghijklmnop/><abcdefghijklmnopq/>"
                 "<abcdefghijklmn a=\"1\"/><abcdefghijklmno a=\"1\"/><abcdefghijklmnop a=\"1\"/>"
                 "<rFont valueOfTheFontName=\"Arial\"/><sz val=\"12\"/></rPr>",
                 "x") +
             "</si>",
         true, "x"},
        {"size under a long attribute",
         "<si>" + run("<rPr><sz valueOfTheSize=\"12\"/></rPr>", "x") + "</si>", true, ""},
        {"size as the item's last bytes but one run",
         "<si><r><rPr><sz val=\"12\"/></rPr><t>x</t></r></si>", true, "x"},
        // as Excel writes them in East Asian locales
        {"phonetic data",
         "<si>" + run(sized("12"), "x") + "<rPh sb=\"0\" eb=\"1\"><t>y</t></rPh></si>", true, "x"},
        {"phonetic properties after runs",
         "<si>" + run(sized("12"), "x") + run(sized("6"), "y") +
             "<phoneticPr fontId=\"1\" type=\"noConversion\"/></si>",
         true, "x"},
        {"phonetic runs and properties after plain text",
         "<si><t>漢字</t><rPh sb=\"0\" eb=\"2\"><t>カンジ</t></rPh><rPh sb=\"2\" eb=\"3\">"
         "<t xml:space=\"preserve\">ジ </t></rPh><phoneticPr fontId=\"1\"/></si>",
         true, ""},
        {"two attributes",
         "<si>" + run("<rPr><color theme=\"1\" tint=\"0\"/><sz val=\"12\"/></rPr>", "x") + "</si>",
         true, "x"},
        {"three attributes, names with digits",
         "<si>" + run("<rPr><sz val=\"12\"/><a1 b=\"1\" c2=\"2\" d=\"\"/></rPr>", "x") + "</si>",
         true, "x"},
        {"empty text elements",
         "<si><r>" + sized("12") + "<t/></r><r><t/></r>" + run(sized("12"), "x") + "</si>", true,
         "x"},
        {"an empty plain text", "<si><t/></si>", true, ""},
        // shapes left to the parsed runs
        {"empty properties element", "<si><r><rPr/><t>x</t></r></si>", false, ""},
        {"prefixed elements",
         "<x:si><x:r><x:rPr><x:sz val=\"12\"/></x:rPr><x:t>x</x:t></x:r></x:si>", false, ""},
        {"white space between elements",
         "<si> \n<r>\t<rPr> <sz val=\"12\"/>\r\n</rPr> <t>x</t> </r> </si>", true, "x"},
        {"white space in empty elements",
         "<si><r><rPr><b /><sz val=\"12\" /></rPr><t>x</t></r></si>", true, "x"},
        {"comment inside", "<si><!--c-->" + run(sized("12"), "x") + "</si>", false, ""},
        {"phonetic properties not empty",
         "<si>" + run(sized("12"), "x") + "<phoneticPr fontId=\"1\"></phoneticPr></si>", false, ""},
        {"phonetic run of runs",
         "<si>" + run(sized("12"), "x") + "<rPh sb=\"0\" eb=\"1\"><r><t>y</t></r></rPh></si>",
         false, ""},
        {"phonetic run without attributes",
         "<si>" + run(sized("12"), "x") + "<rPh><t>y</t></rPh></si>", true, "x"},
        {"empty text element with a space", "<si><r>" + sized("12") + "<t /></r></si>", true, ""},
        {"two text elements in a run", "<si><r>" + sized("12") + "<t>a</t><t>b</t></r></si>", false,
         ""},
        {"text before properties", "<si><r><t>a</t>" + sized("12") + "</r></si>", false, ""},
        {"unknown reference", "<si>" + run(sized("12"), "&nbsp;") + "</si>", false, ""},
        {"unknown reference in a dropped run", "<si>" + run(sized("6"), "&bad;") + "</si>", false,
         ""},
        {"reference in a size", "<si>" + run(sized("1&#50;"), "x") + "</si>", false, ""},
        {"single-quoted attribute", "<si>" + run("<rPr><sz val='12'/></rPr>", "x") + "</si>", false,
         ""},
        {"space before the end of a property", "<si>" + run("<rPr><b /></rPr>", "x") + "</si>",
         true, ""},
        {"property with its end tag", "<si>" + run("<rPr><b></b></rPr>", "x") + "</si>", false, ""},
        {"property name starting with a digit", "<si>" + run("<rPr><1b/></rPr>", "x") + "</si>",
         false, ""},
        {"property not empty", "<si>" + run("<rPr><sz val=\"12\"></sz></rPr>", "x") + "</si>",
         false, ""},
        {"reference in a property",
         "<si>" + run("<rPr><rFont val=\"A&amp;B\"/></rPr>", "x") + "</si>", false, ""},
        {"attribute starting with a digit", "<si>" + run("<rPr><b 1a=\"x\"/></rPr>", "x") + "</si>",
         false, ""},
        {"attribute without a value", "<si>" + run("<rPr><b a\"x\"/></rPr>", "x") + "</si>", false,
         ""},
        {"long name and attribute without a value",
         "<si>" + run("<rPr><abcdefghijklmnopq abcdefghijklmnopq/></rPr>", "x") + "</si>", false,
         ""},
        {"size with two attributes",
         "<si>" + run("<rPr><sz val=\"12\" x=\"1\"/></rPr>", "x") + "</si>", false, ""},
        {"size with its value second",
         "<si>" + run("<rPr><sz x=\"1\" val=\"12\"/></rPr>", "x") + "</si>", false, ""},
        {"second attribute single-quoted",
         "<si>" + run("<rPr><color theme=\"1\" tint='0'/><sz val=\"12\"/></rPr>", "x") + "</si>",
         false, ""},
        {"second attribute holding a reference",
         "<si>" + run("<rPr><color theme=\"1\" tint=\"&#48;\"/><sz val=\"12\"/></rPr>", "x") +
             "</si>",
         false, ""},
        {"two spaces between attributes",
         "<si>" + run("<rPr><color theme=\"1\"  tint=\"0\"/><sz val=\"12\"/></rPr>", "x") + "</si>",
         true, "x"},
        {"white space in a text element's tags", "<si><r>" + sized("12") + "<t >x</t ></r></si>",
         false, ""},
        {"CDATA text", "<si><r>" + sized("12") + "<t><![CDATA[x]]></t></r></si>", false, ""},
        {"end tag with space", "<si>" + run(sized("12"), "x") + "</si >", false, ""},
        {"cut short", "<si>" + run(sized("12"), "x"), false, ""},
        {"cut short in a text", "<si><r>" + sized("12") + "<t>x", false, ""},
        {"bytes after the item", "<si>" + run(sized("12"), "x") + "</si>x", false, ""},
        {"root with attributes", "<si a=\"1\">" + run(sized("12"), "x") + "</si>", false, ""},
        {"text attribute other than space", "<si><r>" + sized("12") + "<t a=\"1\">x</t></r></si>",
         false, ""},
        // names whose namespace the general reader resolves
        {"a property of another namespace",
         "<si>" + run("<rPr><o:sz val=\"12\"/></rPr>", "x") + "</si>", false, ""},
        {"a namespace declared on a property",
         "<si>" + run("<rPr><sz xmlns=\"urn:other\" val=\"12\"/></rPr>", "x") + "</si>", false, ""},
        {"a namespace declared on a property after an attribute",
         "<si>" + run("<rPr><sz val=\"12\" xmlns=\"urn:other\"/></rPr>", "x") + "</si>", false, ""},
        {"a namespace declared after an attribute of another property",
         "<si>" + run("<rPr><color theme=\"1\" xmlns=\"urn:other\"/><sz val=\"12\"/></rPr>", "x") +
             "</si>",
         false, ""},
        {"a namespace declared on the item",
         "<si xmlns=\"urn:other\">" + run(sized("12"), "x") + "</si>", false, ""},
    };
    for (const item_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string kept = "stale";
        const bool read = read_selected_text(c.item, kMinSize, kept);
        EXPECT_EQ(read, c.read);
        if (read) {
            EXPECT_EQ(kept, c.kept);
        }
        EXPECT_EQ(kept, parsed_selection(c.item, kMinSize));
        EXPECT_TRUE(whole_text_agrees(c.item, c.item));
    }
}

TEST(selected_text_from_xml, minimums_that_are_not_numbers_keep_nothing) {
    // The second run's size is the word "inf", which some number conversions accept as infinity,
    // so both paths must treat it alike.
    const std::string item = "<si>" + run(sized("12"), "x") + run(sized("inf"), "y") + "</si>";
    // Ordinary minimums are mixed in with the odd ones: 12.0 equals the first run's size and 12.5
    // lies just above it. NaN compares false with every number, so a size test written the
    // opposite way round would give another result.
    for (const double min_size :
         {std::nan(""), double{INFINITY}, -double{INFINITY}, 0.0, 12.0, 12.5}) {
        SCOPED_TRACE(min_size);
        std::string kept;
        // A refusal ends the test here, since there would be no kept text to compare.
        ASSERT_TRUE(read_selected_text(item, min_size, kept));
        EXPECT_EQ(kept, parsed_selection(item, min_size));
    }
}

// What a tier of the item's reader hands on for an item: "fast" or "general", read from a copy
// of exactly its bytes, so that a read past them is caught. The fast reader's answer when it
// gives up is "not read".
std::string tier_read(std::string_view item, bool fast) {
    const auto bytes = std::make_unique<char[]>(item.size());
    std::copy(item.begin(), item.end(), bytes.get());
    const std::string_view exact(bytes.get(), item.size());
    piece_record log(true);
    if (!fast) {
        workbook::detail::read_general_pieces(exact, {}, log);
    } else if (!workbook::detail::read_common_pieces(exact, {}, log)) {
        return "not read\n";
    }
    return log.seen;
}

// Whether the fast reader, where it reads the item, hands on what the general reader does.
bool tiers_agree(std::string_view item) {
    const std::string fast = tier_read(item, true);
    return fast == "not read\n" || fast == tier_read(item, false);
}

// The frequent property elements are read by their literal start and the common references in
// one pass; the general element reader and text functions must read them, and every near miss
// of them, the same way: each case, each cut of it and each with one byte changed.
TEST(selected_text_from_xml, frequent_shapes_read_as_the_general_readers_read_them) {
    const std::string cases[] = {
        "<si>" + run(sized("11"), "big") + run(sized("6"), "small") + "</si>",
        "<si>" + run("<rPr><sz val=\"10.5\"/><i/><u/><strike/><outline/><shadow/></rPr>", "a") +
            run("<rPr><scheme val=\"minor\"/><vertAlign val=\"superscript\"/>"
                "<condense val=\"1\"/><extend val=\"0\"/><color theme=\"1\"/></rPr>",
                "b") +
            "</si>",
        // values about sixteen bytes long, the window the value's end is looked for in
        "<si>" +
            run("<rPr><rFont val=\"abcdefghijklmno\"/><rFont val=\"abcdefghijklmnop\"/>"
                "<rFont val=\"abcdefghijklmnopq\"/><sz val=\"12\"/></rPr>",
                "x") +
            "</si>",
        // elements whose start is a frequent one's but for its end
        "<si>" +
            run("<rPr><bb/><b val=\"1\"/><szx val=\"1\"/><sz val=\"\"/><sz val=\"12\"/>"
                "<colors rgb=\"1\"/><color rgba=\"1\"/><family/></rPr>",
                "x") +
            "</si>",
        "<si>" + run("<rPr><sz val=\"9\"/><sz val=\"12\"/></rPr>", "&amp;_x0041_") +
            run("<rPr><b/></rPr>", "a") + run("", "b") + "<t>c</t></si>",
        // references and escapes in kept and dropped runs, and in text outside runs
        "<si>" + run(sized("12"), "A&amp;B &lt;x&gt; &quot;&apos; &#x4E2D;&#20013; a_x0041_b") +
            run(sized("6"), "A&amp;B &lt;x&gt; &quot;&apos; &#x4E2D; a_x0041_b") +
            "<t>&amp;_x005F_x0041_</t></si>",
        "<si>" + run(sized("12"), "&amp;&amp;") + run(sized("12"), "0123456789abcdef&lt;") +
            run(sized("12"), "0123456789abcde_x0041_&gt;") + run(sized("12"), "a\r\nb") +
            run(sized("6"), "&lt;0123456789abcdef") + "</si>",
        // the last property just before the end of the bytes
        "<si><r><rPr><b/><sz val=\"12\"/></rPr><t>x</t></r></si>",
    };
    const std::string_view syntax = "<>/&;#\"'= \r_x1.";
    const auto agrees = [](const std::string& item) { return tiers_agree(item); };
    for (const std::string& item : cases) {
        EXPECT_TRUE(fast_reads(item)) << item;
        for (size_t cut = 0; cut <= item.size(); ++cut) {
            EXPECT_TRUE(agrees(item.substr(0, cut))) << item.substr(0, cut);
        }
        testing::for_each_byte_change(item, syntax, [&](const std::string& changed) {
            EXPECT_TRUE(agrees(changed)) << changed;
        });
    }
}

// The common sizes, read inline, are the numbers the reading of any value gives: for the common
// values and each with one byte changed.
TEST(selected_text_from_xml, sizes_read_inline_as_any_size_is_read) {
    const std::string values[] = {"9", "11", "10.5", "9.5", "10.0", "00.5", "1.0", "99.5", "123"};
    const auto agrees = [](const std::string& value) {
        // a copy of exactly the bytes, so that a read past them is caught
        const auto bytes = std::make_unique<char[]>(value.size());
        std::copy(value.begin(), value.end(), bytes.get());
        const std::string_view exact(bytes.get(), value.size());
        const std::optional<double> read = workbook::read_font_size(exact);
        const std::optional<double> expected = workbook::detail::read_any_font_size(value);
        if (!read || !expected) return !read && !expected;
        return std::isnan(*expected)
                   ? std::isnan(*read)
                   : std::signbit(*expected) == std::signbit(*read) && *expected == *read;
    };
    for (const std::string& value : values) {
        EXPECT_TRUE(agrees(value)) << value;
        testing::for_each_byte_change(value, "0159.-+ \r\n/e", [&](const std::string& changed) {
            EXPECT_TRUE(agrees(changed)) << changed;
        });
    }
}

// A table whose elements carry no prefix, which kept runs are copied into as they stand.
const workbook::SharedStringTable& unprefixed_table() {
    static const workbook::SharedStringTable table;
    return table;
}

// The modes' decision as decide_cell() makes it from the item's parsed content.
filter::item_decision parsed_decision(const std::string& item, double shown_size,
                                      const filter::cell_modes& modes) {
    workbook::cell_content content;
    content.item_xml = item;
    workbook::parse_string_item(item, {}, &content.runs, &content.plain, &content.extents);
    if (!content.plain.empty()) content.what = workbook::cell_content::kind::text;
    filter::item_decision expected{filter::decide_cell(content, shown_size, modes),
                                   {},
                                   filter::text_length::of(content.plain)};
    if (modes.keep_format && expected.decision.rewrite) {
        std::string kept_item = "<si>";
        if (expected.decision.kept.empty()) kept_item += "<t/>";
        for (const size_t run : expected.decision.kept) {
            const workbook::run_extent& extent = content.extents[run];
            kept_item += item.substr(extent.begin, extent.end - extent.begin);
        }
        kept_item += "</si>";
        expected.kept_item = kept_item;
    }
    return expected;
}

TEST(selected_text_from_xml, modes_decide_common_items_as_their_parsed_content_does) {
    const struct {
        const char* name;
        std::string item;
        bool read;
    } cases[] = {
        {"plain text", "<si><t>plain</t></si>", true},
        {"plain texts", "<si><t>a</t><t xml:space=\"preserve\"> b</t></si>", true},
        {"empty plain text", "<si><t></t></si>", true},
        {"runs of every kind",
         "<si>" + run(sized("12"), "big") + run(sized("6"), "small") + run("", "bare") +
             run("<rPr><b/></rPr>", "no size") + run(sized("x"), "bad size") + "</si>",
         true},
        {"text before runs", "<si><t>lead </t>" + run(sized("6"), "small") + "</si>", true},
        {"every run kept", "<si>" + run(sized("12"), "a") + run(sized("14"), "b") + "</si>", true},
        {"empty runs", "<si>" + run(sized("12"), "") + run("", "") + "</si>", true},
        {"references", "<si>" + run(sized("12"), "&lt;a&gt;") + run("", "_x0041_") + "</si>", true},
        {"phonetic data", "<si><t>a</t><rPh sb=\"0\" eb=\"1\"><t>b</t></rPh></si>", true},
        {"runs and phonetic properties",
         "<si>" + run(sized("12"), "big") + run("", "bare") + run(sized("6"), "small") +
             "<phoneticPr fontId=\"1\" type=\"noConversion\"/></si>",
         true},
        {"empty text elements", "<si><r>" + sized("12") + "<t/></r><r><t/></r></si>", true},
        {"an empty plain text", "<si><t/></si>", true},
        {"phonetic run of runs", "<si><t>a</t><rPh sb=\"0\" eb=\"1\"><r><t>b</t></r></rPh></si>",
         false},
        {"prefixed item", "<x:si><x:t>a</x:t></x:si>", false},
        {"empty properties element", "<si><r><rPr/><t>x</t></r></si>", false},
    };
    const filter::cell_modes all_modes[] = {
        {kMinSize, true, false}, {kMinSize, false, true}, {kMinSize, true, true}};
    // every case is decided into one decision, as the read-ahead decides each row into its
    // slot's: nothing of a case may be left in the next
    filter::item_decision decided;
    for (const auto& c : cases) {
        for (const filter::cell_modes& modes : all_modes) {
            for (const double shown_size : {9.0, 11.0}) {
                SCOPED_TRACE(std::string(c.name) + (modes.as_shown ? " as shown" : "") +
                             (modes.keep_format ? " keeping format" : "") + " at " +
                             std::to_string(shown_size));
                filter::decide_item(c.item, unprefixed_table(), shown_size, modes, true, decided);
                EXPECT_EQ(fast_reads(c.item), c.read);
                const filter::item_decision expected = parsed_decision(c.item, shown_size, modes);
                EXPECT_EQ(decided.decision.rewrite, expected.decision.rewrite);
                EXPECT_EQ(decided.decision.before, expected.decision.before);
                EXPECT_EQ(decided.decision.after, expected.decision.after);
                // kept runs the general reader read are moved into the table as any cell's are
                if (c.read) {
                    EXPECT_EQ(decided.kept_item, expected.kept_item);
                } else {
                    filter::item_decision fresh;
                    filter::decide_item(c.item, unprefixed_table(), shown_size, modes, true, fresh);
                    EXPECT_EQ(decided.kept_item, fresh.kept_item);
                }
                EXPECT_EQ(decided.before_length.bytes, expected.before_length.bytes);
                EXPECT_EQ(decided.before_length.points, expected.before_length.points);
            }
        }
    }
    // kept runs take the prefix of a table whose elements carry one
    workbook::SharedStringTable prefixed;
    prefixed.load("<x:sst xmlns:x=\"" + std::string(workbook::kSpreadsheetNamespace) +
                  "\"><x:si><x:t>a</x:t></x:si></x:sst>");
    ASSERT_EQ(prefixed.prefix(), "x:");
    filter::decide_item("<si>" + run(sized("12"), "a") + run(sized("6"), "b") + "</si>", prefixed,
                        11, all_modes[1], false, decided);
    EXPECT_EQ(decided.decision.before, "");  // not wanted, nor left from the cases before
    EXPECT_EQ(decided.kept_item,
              "<x:si><x:r><x:rPr><x:b/><x:sz val=\"12\"/><x:color "
              "rgb=\"FF274B7E\"/><x:rFont val=\"Arial\"/><x:family "
              "val=\"2\"/><x:charset val=\"134\"/></x:rPr><x:t>a</x:t></x:r></x:si>");
}

// Items as other programs write them, taken from the corpus's files (Excel in Chinese and
// Japanese locales, WPS, LibreOffice): the fast readers read each whole, and on every cut of it
// and every copy with one byte changed they either give what the item's parsed runs give, in
// the default rule and in every mode, or leave the item to them.
TEST(selected_text_from_xml, producer_shapes_read_as_their_parsed_runs_read_them) {
    const std::string cases[] = {
        // Excel, Chinese locale: a first run without properties, phonetic properties
        "<si><r><t>登</t></r><r><rPr><sz val=\"18\"/><color indexed=\"10\"/><rFont val=\"宋体\"/>"
        "<charset val=\"134\"/></rPr><t>记</t></r><phoneticPr fontId=\"8\" type=\"noConversion\"/>"
        "</si>",
        // colours by theme with a tint, underlined, every font property
        "<si><r><rPr><u/><sz val=\"11\"/><color theme=\"3\" tint=\"0.39997558519241921\"/>"
        "<rFont val=\"等线\"/><family val=\"3\"/><charset val=\"134\"/><scheme "
        "val=\"minor\"/></rPr>"
        "<t>中文</t></r><r><rPr><b/><sz val=\"9\"/><color rgb=\"FFFF0000\"/><rFont val=\"宋体\"/>"
        "<family val=\"3\"/><charset val=\"134\"/></rPr><t xml:space=\"preserve\">小 </t></r>"
        "<phoneticPr fontId=\"1\" type=\"noConversion\"/></si>",
        // Excel, Japanese locale: phonetic runs after a plain text
        "<si><t>条件付き</t><rPh sb=\"0\" eb=\"2\"><t>ジョウケン</t></rPh><rPh sb=\"2\" eb=\"3\">"
        "<t>ツ</t></rPh><phoneticPr fontId=\"1\"/></si>",
        // WPS: sizes and charsets without families
        "<si><r><t>2019</t></r><r><rPr><b/><sz val=\"20\"/><rFont val=\"宋体\"/><charset "
        "val=\"0\"/>"
        "</rPr><t>年</t></r></si>",
        // LibreOffice: every text preserved, a line break by reference, an empty text
        "<si><r><rPr><b val=\"true\"/><sz val=\"11\"/><color rgb=\"FF000000\"/>"
        "<rFont val=\"Calibri\"/><family val=\"2\"/><charset val=\"1\"/></rPr>"
        "<t xml:space=\"preserve\">123&#10;</t></r><r><rPr><sz val=\"12\"/></rPr><t/></r></si>",
    };
    const filter::cell_modes all_modes[] = {
        {kMinSize, true, false}, {kMinSize, false, true}, {kMinSize, true, true}};
    const auto agrees = [&](const std::string& item, bool must_read) {
        // a copy of exactly the bytes, so that a read past them is caught
        const auto bytes = std::make_unique<char[]>(item.size());
        std::copy(item.begin(), item.end(), bytes.get());
        const std::string_view exact(bytes.get(), item.size());
        std::string kept;
        const bool read = read_selected_text(exact, kMinSize, kept);
        if (must_read && !read) return false;
        if (kept != parsed_selection(item, kMinSize)) return false;
        if (!whole_text_agrees(exact, item)) return false;
        for (const filter::cell_modes& modes : all_modes) {
            for (const double shown_size : {9.0, 11.0}) {
                filter::item_decision decided;
                filter::decide_item(exact, unprefixed_table(), shown_size, modes, true, decided);
                if (must_read && !fast_reads(exact)) return false;
                const filter::item_decision expected = parsed_decision(item, shown_size, modes);
                if (decided.decision.rewrite != expected.decision.rewrite ||
                    decided.decision.before != expected.decision.before ||
                    decided.decision.after != expected.decision.after ||
                    (fast_reads(exact) && decided.kept_item != expected.kept_item) ||
                    decided.before_length.points != expected.before_length.points) {
                    return false;
                }
            }
        }
        return true;
    };
    const std::string_view syntax = "<>/&;#\"'= \r_x1.trP";
    for (const std::string& item : cases) {
        EXPECT_TRUE(agrees(item, true)) << item;
        for (size_t cut = 0; cut < item.size(); ++cut) {
            EXPECT_TRUE(agrees(item.substr(0, cut), false)) << item.substr(0, cut);
        }
        testing::for_each_byte_change(item, syntax, [&](const std::string& changed) {
            EXPECT_TRUE(agrees(changed, false)) << changed;
        });
    }
}

}  // namespace
}  // namespace tavrel::testing
