// The size each cell format shows, read from style sheets that are odd in the ways real ones
// are: fonts without a size, indexes past the lists, sizes as xsd:double, damage.
#include "styles/style_sizes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tavrel::workbook {
namespace {

// One style sheet body and the sizes it must give. An empty expected list leaves only past_the_end
// to be checked, as in the case without formats.
struct sizes_case {
    const char* name;
    std::string body;              // inside <styleSheet>
    std::vector<double> expected;  // of cell formats 0, 1, ...
    double past_the_end;           // of a format past the list
};

std::string fonts(std::string_view inside) {
    return "<fonts>" + std::string(inside) + "</fonts>";
}
// Writes one xf per character of font_ids, so a font index here is a single digit. A '-' stands
// for an xf without fontId and is no minus sign: "-1" gives two formats, the first naming no font,
// the second naming font 1.
std::string formats(std::string_view list, std::string_view font_ids) {
    std::string out = "<" + std::string(list) + ">";
    for (const char id : font_ids) {
        out += id == '-' ? "<xf/>" : "<xf fontId=\"" + std::string(1, id) + "\"/>";
    }
    return out + "</" + std::string(list) + ">";
}

TEST(style_sizes, each_cell_format_shows_its_fonts_size) {
    // Font 2 has no size of its own, so a format using it reveals which font is taken as the
    // default: 10 means font 0, 20 means font 1.
    const std::string three = fonts(
        "<font><sz val=\"10\"/></font><font><sz val=\"20\"/></font>"
        "<font><b/></font>");
    // In the Normal case the only cell format uses font 2, which has no size. The style with
    // builtinId 0 has xfId 1, entry 1 of cellStyleXfs names font 1, and so both the format and the
    // index past the list show 20. In the xsd:double case "12pt" is no number, so font 2 counts as
    // having no size and shows font 0's 10.5.
    const std::vector<sizes_case> cases = {
        {"fonts by index", three + formats("cellXfs", "01"), {10, 20}, 10},
        {"a font without a size shows the default font's",
         three + formats("cellXfs", "2"),
         {10},
         10},
        {"a font past the list shows the default font's",
         three + formats("cellXfs", "9"),
         {10},
         10},
        {"an xf without fontId uses the first font",
         three + formats("cellXfs", "-1"),
         {10, 20},
         10},
        {"the Normal style names the default font",
         three + formats("cellStyleXfs", "01") + formats("cellXfs", "2") +
             "<cellStyles><cellStyle name=\"x\" xfId=\"0\" builtinId=\"3\"/>"
             "<cellStyle name=\"Normal\" xfId=\"1\" builtinId=\"0\"/></cellStyles>",
         {20},
         20},
        {"sizes read as xsd:double",
         fonts("<font><sz val=\" 1.05E1 \"/></font><font><sz val=\"+8\"/></font>"
               "<font><sz val=\"12pt\"/></font>") +
             formats("cellXfs", "012"),
         {10.5, 8, 10.5},
         10.5},
        {"no formats at all", three, {}, 10},
        {"no fonts at all", formats("cellXfs", "0"), {11}, 11},
    };
    for (const sizes_case& c : cases) {
        SCOPED_TRACE(c.name);
        xml_part part;
        part.load(
            "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
            "main\">" +
            c.body + "</styleSheet>");
        const style_sizes sizes(part);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            // The doubles are compared exactly, which works because every expected size, 10.5
            // included, has an exact binary form.
            EXPECT_EQ(sizes.of_style(static_cast<uint32_t>(i)), c.expected[i]) << i;
        }
        // Index 1000 lies past the formats of every case, so this reads the size given when no xf
        // matches.
        EXPECT_EQ(sizes.of_style(1000), c.past_the_end);
    }
}

TEST(style_sizes, only_the_main_namespaces_elements_count_whatever_prefix_binds_it) {
    // The transitional and the strict namespace both count as the main one.
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string strict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
    // Holds the whole part rather than a body, since the root's own prefix and namespace vary
    // here. In the first case the foreign font takes no index: font 0 is the one of size 10, its
    // o:sz of 50 ignored, and font 1 has 20, so the first xf with fontId 1 shows 20.
    struct namespaces_case {
        const char* name;
        std::string part;
        std::vector<double> expected;
    } cases[] = {
        {"foreign lists, fonts, sizes and formats",
         "<styleSheet xmlns=\"" + main +
             "\" xmlns:o=\"urn:other\"><o:fonts><font><sz val=\"30\"/>"
             "</font></o:fonts><fonts><o:font><sz val=\"40\"/></o:font><font><o:sz val=\"50\"/>"
             "<sz val=\"10\"/></font><font><sz val=\"20\"/></font></fonts><cellXfs><xf "
             "fontId=\"1\"/>"
             "<o:xf fontId=\"0\"/><xf o:fontId=\"0\" fontId=\"0\"/></cellXfs></styleSheet>",
         {20, 10}},
        {"the main namespace bound to a prefix",
         "<x:styleSheet xmlns:x=\"" + main +
             "\"><x:fonts><x:font><x:sz val=\"10\"/></x:font>"
             "<x:font><x:sz val=\"20\"/></x:font></x:fonts><x:cellXfs><x:xf fontId=\"1\"/>"
             "</x:cellXfs></x:styleSheet>",
         {20}},
        {"strict, and a default namespace declared within",
         "<styleSheet xmlns=\"" + strict +
             "\"><fonts><font><sz val=\"10\"/></font><font>"
             "<sz xmlns=\"urn:other\" val=\"30\"/><sz val=\"20\"/></font></fonts><cellXfs>"
             "<xf fontId=\"1\"/></cellXfs></styleSheet>",
         {20}},
        {"a foreign style sheet",
         "<o:styleSheet xmlns:o=\"urn:other\"><o:fonts><o:font><o:sz "
         "val=\"30\"/></o:font></o:fonts><o:cellXfs><o:xf "
         "fontId=\"0\"/></o:cellXfs></o:styleSheet>",
         {kFallbackFontSize}},
    };
    for (const namespaces_case& c : cases) {
        SCOPED_TRACE(c.name);
        xml_part part;
        part.load(c.part);
        const style_sizes sizes(part);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(sizes.of_style(static_cast<uint32_t>(i)), c.expected[i]) << i;
        }
    }
}

TEST(style_sizes, missing_or_damaged_style_sheets_show_the_fallback) {
    // Without any part loaded, a default-constructed object still answers for a format.
    EXPECT_EQ(style_sizes().of_style(0), kFallbackFontSize);
    xml_part damaged;
    // The input ends inside the second xf, after the font and the first xf are complete. The root
    // declares no namespace, and its unprefixed elements are still read.
    damaged.load(
        "<styleSheet><fonts><font><sz val=\"14\"/></font></fonts><cellXfs><xf "
        "fontId=\"0\"/><xf fontId=");
    // what could be read before the damage is used
    EXPECT_EQ(style_sizes(damaged).of_style(0), 14);
    xml_part unreadable;
    unreadable.load("not xml at all");
    EXPECT_EQ(style_sizes(unreadable).of_style(3), kFallbackFontSize);
}

}  // namespace
}  // namespace tavrel::workbook
