// The tokenizer's fast readers against the tokenizer itself: where a reader answers, it answers
// as the tokenizer does, on sound input, damaged input and every cut of it.
#include "xml/xml_scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "byte_changes.h"
#include "strings/string_item.h"

namespace tavrel::xml {
namespace {

// Where skip_element() ends the element starting `doc`, 0 when it refuses it.
size_t general_skip(std::string_view doc) {
    scanner s(doc);
    const token start = s.next();
    if (start.kind != token_kind::start_tag) return 0;
    return skip_element(s, start) ? s.position() : 0;
}

// The same by skip_plain_element(): its answer, or npos where it leaves the element to the
// tokenizer.
size_t plain_skip(std::string_view doc) {
    scanner s(doc);
    const token start = s.next();
    if (start.kind != token_kind::start_tag) return std::string_view::npos;
    const size_t end = skip_plain_element(doc, start.end, start.name);
    return end == 0 ? std::string_view::npos : end;
}

// The same by the fast item reader, for an item that starts `<si>`.
size_t common_skip(std::string_view doc) {
    if (!doc.starts_with("<si>")) return std::string_view::npos;
    const size_t end = workbook::detail::common_item_end(doc, 4, "si");
    return end == 0 ? std::string_view::npos : end;
}

// Shared-string items of the shapes office suites write, each followed by what comes after it.
struct item_shape {
    const char* xml;
    bool plain;   // read without tokens
    bool common;  // read by the common item reader too
};
const item_shape kItemShapes[] = {
    {"<si><t>abc</t></si><si>", true, true},
    {"<si><t/></si>", true, true},
    {"<si><r><rPr><b/></rPr><t/></r><r><t/></r></si>", true, true},
    {"<si><t>a</t><rPh sb=\"0\" eb=\"1\"><t/></rPh><phoneticPr fontId=\"1\"/></si>", true, true},
    {"<si/>", false, false},  // no content to read: the caller takes the empty tag as it stands
    {"<si><t xml:space=\"preserve\"> a </t></si>", true, true},
    {"<si><t>A&amp;B &lt;tag&gt; &#20013;&#x4E2D;</t></si>", true, true},
    {"<si><r><rPr><b/><sz val=\"11\"/><color rgb=\"FF274B7E\"/><rFont val=\"宋体\"/>"
     "<family val=\"2\"/><charset val='134'/></rPr><t>中文</t></r><r><t>x</t></r></si>",
     true, false},
    {"<si><r><rPr><b/><sz val=\"11\"/><color theme=\"1\"/><rFont val=\"宋体\"/>"
     "<family val=\"2\"/><charset val=\"134\"/><scheme val=\"minor\"/></rPr><t>中&amp;文</t></r>"
     "<r><t xml:space=\"preserve\"> x</t></r><r><rPr></rPr><t></t></r></si>",
     true, true},
    {"<si><r><rPr><i/><u/><color theme=\"1\" tint=\"0.5\"/><color theme=\"1\"/>"
     "<scheme val=\"minor\"/><u val=\"double\"/></rPr><t xml:space=\"preserve\">y </t></r></si>",
     true, true},
    {"<si><t>a</t><rPh sb=\"0\" eb=\"1\"><t>ア</t></rPh><phoneticPr fontId=\"1\"/></si>", true,
     true},
    {"<si><r><t>a</t></r><rPh sb=\"0\" eb=\"1\"><t>b</t></rPh><rPh sb=\"1\" eb=\"2\"><t>c</t>"
     "</rPh><phoneticPr fontId=\"1\" type=\"noConversion\"/></si>",
     true, true},
    {"<si><r><rPr><sz val=\"11\"/><color theme=\"3\" tint=\"0.39997558519241921\"/>"
     "<rFont val=\"等线\"/><family val=\"3\"/><charset val=\"134\"/><scheme val=\"minor\"/>"
     "</rPr><t>中文</t></r><phoneticPr fontId=\"1\" type=\"noConversion\"/></si>",
     true, true},
    {"<si><t>a</t><rPh sb=\"0\" eb=\"1\"><r><t>b</t></r></rPh><phoneticPr fontId=\"1\"/></si>",
     true, false},
    {"<si><t>a</t><phoneticPr fontId=\"1\"></phoneticPr></si>", true, false},
    {"<x:si><x:r><x:t>p</x:t></x:r></x:si></x:sst>", true, false},
    {"<si >\r\n <t\tx = \"1\" >a</t >\n</si\n>", true, false},
    {"<si><t>></t></si>", true, true},  // '>' may stand in text
    // what the tokenizer reads: it accepts these or refuses them itself
    {"<si><t>a<!-- note -->b</t></si>", false, false},
    {"<si><t><![CDATA[<b>]]></t></si>", false, false},
    {"<si><?pi x?><t>a</t></si>", false, false},
    {"<si><t a=\"&amp;\">a</t></si>", false, false},
    {"<si><t a=\"a<b\">a</t></si>", false, false},
    {"<si><!DOCTYPE x><t>a</t></si>", false, false},
    {"<si><a><b><c><d><e><f><g><h><i><j><k><l><m><n><o><p><q/></p></o></n></m></l></k></j></i>"
     "</h></g></f></e></d></c></b></a></si>",
     false, false},
    // damage
    {"<si><t>a&bogus;</t></si>", false, false},
    {"<si><r><t>a&amp;b&lt&gt;</t></r></si>", false, false},
    {"<si><t>a &amp b</t></si>", false, false},
    {"<si><t>a</x></si>", false, false},
    {"<si><t>a</t></sx>", false, false},
    {"<si><t>a</t>", false, false},
    {"<si><t a=\"1\"b=\"2\">a</t></si>", false, false},
    {"<si><t a=1>a</t></si>", false, false},
    {"<si><t a=\"1>a</t></si>", false, false},
    {"<si><1t>a</1t></si>", false, false},
    {"<si><t / >a</t></si>", false, false},
    {"<si><t>a</t ></si x>", false, false},
    {"<si><t>a</t></si", false, false},
};

TEST(plain_element_reader, reads_the_common_item_shapes_and_agrees_with_the_tokenizer) {
    for (const item_shape& shape : kItemShapes) {
        const std::string_view doc = shape.xml;
        const size_t general = general_skip(doc), plain = plain_skip(doc),
                     common = common_skip(doc);
        EXPECT_EQ(plain != std::string_view::npos, shape.plain) << doc;
        if (plain != std::string_view::npos) {
            EXPECT_EQ(plain, general) << doc;
        }
        EXPECT_EQ(common != std::string_view::npos, shape.common) << doc;
        if (common != std::string_view::npos) {
            EXPECT_EQ(common, general) << doc;
        }
    }
}

// Every cut of each shape, and each byte of it replaced by a character that matters to the
// syntax: each reader either leaves the element to the tokenizer or ends it where the tokenizer
// does (never past the input, which the address sanitizer watches).
TEST(plain_element_reader, damaged_and_cut_items_end_where_the_tokenizer_ends_them) {
    const std::string_view syntax = "<>/&;\"'= !?-:x\n";
    const auto agrees = [](const std::string& doc) {
        // a copy of exactly the bytes, so that a read past them is caught
        const std::string exact(doc);
        const size_t plain = plain_skip(exact), common = common_skip(exact);
        const size_t general = general_skip(exact);
        return (plain == std::string_view::npos || plain == general) &&
               (common == std::string_view::npos || common == general);
    };
    for (const item_shape& shape : kItemShapes) {
        const std::string doc = shape.xml;
        for (size_t cut = 0; cut <= doc.size(); ++cut) {
            EXPECT_TRUE(agrees(doc.substr(0, cut))) << doc.substr(0, cut);
        }
        testing::for_each_byte_change(doc, syntax, [&](const std::string& changed) {
            EXPECT_TRUE(agrees(changed)) << changed;
        });
    }
}

// The attribute as attribute_reader finds it: the first of the name, where every attribute
// before it reads.
bool reader_finds(std::string_view raw, std::string_view name, std::string_view& value) {
    attribute_reader reader(raw);
    std::string_view found_name, found_value;
    while (reader.next(found_name, found_value)) {
        if (found_name == name) {
            value = found_value;
            return true;
        }
    }
    return false;
}

// find_attribute() reads attributes in one loop of its own: on each list, each cut of it and
// each with one byte changed, it finds what attribute_reader finds.
TEST(attribute_lookup, finds_what_the_attribute_reader_finds) {
    const std::string lists[] = {
        R"( r="A1" s="3" t="s")",
        R"( r='A1' t = "s"  s	=	'4' )",
        R"( s="1" s="2")",
        R"( x:s="1" s="2" ss="3")",
        R"( a="&amp;" s="&#52;")",
        R"( a="&bogus;" s="1")",
        R"( a="1"s="2")",
        R"( a="x<y" s="1")",
        R"( a="it's" b='"' s="5")",
        R"(s="1")",
        "\n s=\"1\"\r\n",
        R"( 1a="1" s="2")",
        R"( a=1 s="2")",
        R"( a="1)",
    };
    const auto agrees = [](const std::string& list) {
        const std::string exact(list);  // a read past the bytes is caught by the sanitizer
        for (const std::string_view name : {"s", "t", "r", "x:s", "a"}) {
            std::string_view fast = "unset", general = "unset";
            const bool found = find_attribute(exact, name, fast);
            EXPECT_EQ(found, reader_finds(exact, name, general)) << exact << " / " << name;
            if (found) {
                EXPECT_EQ(fast, general) << exact << " / " << name;
            }
        }
    };
    const std::string_view syntax = "<>&;\"'= s:\t";
    for (const std::string& list : lists) {
        for (size_t cut = 0; cut <= list.size(); ++cut) agrees(list.substr(0, cut));
        testing::for_each_byte_change(list, syntax, agrees);
    }
}

}  // namespace
}  // namespace tavrel::xml
