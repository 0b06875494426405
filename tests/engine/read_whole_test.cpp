// Parts the engine rewrites are read whole, whatever encoding they come in, or the call saves
// nothing: a copy built from part of a shared-string table would show other rows' texts in
// cells nobody touched.
#include <functional>

#include "filter_fixture.h"
#include "xml/xml_encoding.h"

namespace tavrel::testing {
namespace {

constexpr std::string_view kUtf8Declaration = "encoding=\"UTF-8\"";

// XML in ISO-8859-1, or in windows-1252 for the few characters it places in 0x80 to 0x9F.
std::string single_byte(std::string_view xml, bool windows1252) {
    std::string out;
    for (char32_t c : code_points(xml)) {
        if (windows1252 && c == U'\u20AC') c = 0x80;
        if (windows1252 && c == U'\u201C') c = 0x93;
        if (windows1252 && c == U'\u201D') c = 0x94;
        out += static_cast<char>(c);
    }
    return out;
}

std::string declaring(std::string xml, std::string_view encoding) {
    xml.replace(xml.find(kUtf8Declaration), kUtf8Declaration.size(),
                "encoding=\"" + std::string(encoding) + "\"");
    return xml;
}

// Column A and column B of row 1 refer to items 0 and 1; only A is filtered.
book_description two_columns(const std::string& kept, const std::string& untouched) {
    book_description book;
    book.sheets.push_back({"Sheet1", row_xml(1, shared_cell("A1", 0) + shared_cell("B1", 1))});
    book.shared_strings =
        shared_strings_xml({rich_item({{kept, 12}, {"drop", 4}}), rich_item({{untouched, 12}})});
    return book;
}

std::string with_part(const book_description& book, std::string_view name,
                      const std::function<std::string(std::string)>& change) {
    auto parts = workbook_parts(book);
    for (part& p : parts) {
        if (p.name == name) p.data = change(p.data);
    }
    return build_package(parts);
}

TEST(read_whole, parts_in_another_encoding_are_read_and_written_as_utf8) {
    struct scenario {
        const char* name;
        const char* part;
        std::string kept, untouched;
        std::function<std::string(std::string)> encode;
    } cases[] = {
        {"table UTF-16LE", "xl/sharedStrings.xml", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80",
         [](std::string x) { return utf16_bytes(declaring(x, "UTF-16"), true, true); }},
        {"table UTF-16BE", "xl/sharedStrings.xml", "\xE4\xB8\xAD\xE6\x96\x87", "b",
         [](std::string x) { return utf16_bytes(declaring(x, "UTF-16"), false, true); }},
        {"table UTF-16LE, no mark", "xl/sharedStrings.xml", "k", "\xE8\xA1\xA8",
         [](std::string x) { return utf16_bytes(declaring(x, "UTF-16"), true, false); }},
        {"table ISO-8859-1", "xl/sharedStrings.xml", "caf\xC3\xA9", "na\xC3\xAFve",
         [](std::string x) { return single_byte(declaring(x, "ISO-8859-1"), false); }},
        {"table windows-1252", "xl/sharedStrings.xml",
         "\xE2\x80\x9C"
         "5 \xE2\x82\xAC\xE2\x80\x9D",
         "\xC3\xBC", [](std::string x) { return single_byte(declaring(x, "Windows-1252"), true); }},
        {"table US-ASCII", "xl/sharedStrings.xml", "plain", "text",
         [](std::string x) { return declaring(x, "us-ascii"); }},
        {"sheet UTF-16LE", "xl/worksheets/sheet1.xml", "\xE4\xB8\xAD", "b",
         [](std::string x) { return utf16_bytes(x, true, true); }},
        {"sheet UTF-16BE", "xl/worksheets/sheet1.xml", "\xE4\xB8\xAD", "b",
         [](std::string x) { return utf16_bytes(x, false, true); }},
    };
    for (const scenario& c : cases) {
        const book_description book = two_columns(c.kept, c.untouched);
        filtered f = run_on_bytes(with_part(book, c.part, c.encode));
        ASSERT_EQ(f.result, FilterOk) << c.name;
        EXPECT_EQ(f.text_of("A1"), c.kept) << c.name;
        EXPECT_EQ(f.cells()["B1"].v, "1") << c.name;
        EXPECT_EQ(f.text_of("B1"), c.untouched) << c.name;
        EXPECT_TRUE(f.part(c.part).starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\""))
            << c.name;
        EXPECT_TRUE(
            f.part("xl/sharedStrings.xml").starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\""))
            << c.name;
    }
}

// A part read in another encoding but changed by nothing is copied as it was.
TEST(read_whole, a_part_nothing_is_written_into_keeps_its_encoding) {
    book_description book = two_columns("k", "u");
    book.sheets.push_back({"Sheet2", row_xml(1, inline_cell("A1", "\xE4\xB8\xAD"))});
    const std::string second = utf16_bytes(worksheet_xml(book.sheets[1]), true, true);
    std::string workbook;
    for (const part& p : workbook_parts(book)) {
        if (p.name == "xl/workbook.xml") workbook = single_byte(declaring(p.data, "cp1252"), true);
    }
    const std::pair<const char*, const std::string*> cases[] = {
        {"xl/worksheets/sheet2.xml", &second}, {"xl/workbook.xml", &workbook}};
    for (const auto& [name, bytes] : cases) {
        const std::string& replacement = *bytes;  // a structured binding cannot be captured
        filtered f = run_on_bytes(with_part(book, name, [&](std::string) { return replacement; }));
        ASSERT_EQ(f.result, FilterOk) << name;
        EXPECT_EQ(f.text_of("A1"), "k") << name;
        EXPECT_EQ(f.part(name), *bytes) << name;
    }
}

TEST(read_whole, parts_in_an_encoding_that_cannot_be_read_save_nothing) {
    struct scenario {
        const char* name;
        const char* part;
        std::function<std::string(std::string)> encode;
        FilterResult expected;
    } cases[] = {
        {"table GB2312", "xl/sharedStrings.xml",
         [](std::string x) { return declaring(x, "GB2312"); }, FilterOpenFailed},
        {"table US-ASCII with a byte above 0x7F", "xl/sharedStrings.xml",
         [](std::string x) { return declaring(x, "US-ASCII"); }, FilterOpenFailed},
        {"table UTF-32LE", "xl/sharedStrings.xml",
         [](std::string x) { return std::string("\xFF\xFE\0\0", 4) + x; }, FilterOpenFailed},
        {"table UTF-16 cut in the middle of a character", "xl/sharedStrings.xml",
         [](std::string x) { return utf16_bytes(x, true, true) + "<"; }, FilterOpenFailed},
        {"table UTF-16 with a lone surrogate", "xl/sharedStrings.xml",
         [](std::string x) { return utf16_bytes(x, true, true) + std::string("\x00\xDC", 2); },
         FilterOpenFailed},
        {"table declared UTF-16 in single bytes", "xl/sharedStrings.xml",
         [](std::string x) { return declaring(x, "UTF-16"); }, FilterOpenFailed},
        {"sheet Shift_JIS", "xl/worksheets/sheet1.xml",
         [](std::string x) { return declaring(x, "Shift_JIS"); }, FilterRowsFailed},
    };
    for (const scenario& c : cases) {
        const book_description book = two_columns("\xE4\xB8\xAD", "u");
        filtered f = run_on_bytes(with_part(book, c.part, c.encode));
        EXPECT_EQ(f.result, c.expected) << c.name;
        EXPECT_EQ(f.total, -7) << c.name;
        EXPECT_EQ(f.progress, -7) << c.name;
        EXPECT_FALSE(f.output) << c.name;
    }
}

TEST(read_whole, a_table_read_only_in_part_saves_nothing) {
    const auto item_text = [](std::string_view text) {
        return [text = std::string(text)](std::string x) {
            x.insert(x.find("drop"), text);
            return x;
        };
    };
    struct scenario {
        const char* name;
        std::function<std::string(std::string)> damage;
    } cases[] = {
        {"DOCTYPE", [](std::string x) { return x.insert(x.find("?>") + 3, "<!DOCTYPE sst []>"); }},
        {"&#0;", item_text("&#0;")},
        {"&#xD800;", item_text("&#xD800;")},
        {"&#xFFFE;", item_text("&#xFFFE;")},
        {"&#x110000;", item_text("&#x110000;")},
        {"unknown entity", item_text("&nbsp;")},
        {"cut part-way", [](std::string x) { return x.substr(0, x.rfind("<si>") + 8); }},
        {"broken tag part-way", [](std::string x) { return x.insert(x.rfind("<si>") + 3, " ="); }},
        {"unclosed root", [](std::string x) { return x.substr(0, x.rfind("</sst>")); }},
        {"text after the root", [](std::string x) { return x + "<si>"; }},
        {"another root",
         [](std::string x) {
             return x.replace(x.find("<sst"), 4, "<foo").replace(x.rfind("</sst>"), 6, "</foo>");
         }},
    };
    for (const scenario& c : cases) {
        filtered f =
            run_on_bytes(with_part(two_columns("k", "u"), "xl/sharedStrings.xml", c.damage));
        EXPECT_EQ(f.result, FilterOpenFailed) << c.name;
        EXPECT_EQ(f.total, -7) << c.name;
        EXPECT_FALSE(f.output) << c.name;
    }
    // a part without any element holds no items to lose
    filtered empty = run_on_bytes(
        with_part(two_columns("k", "u"), "xl/sharedStrings.xml", [](std::string) { return ""; }));
    EXPECT_EQ(empty.result, FilterOk);
}

TEST(read_whole, small_parts_are_written_from_their_tree_only_when_read_whole) {
    const auto cut = [](std::string x) { return x.substr(0, x.size() - 20); };
    const auto doctype = [](std::string x) {
        return x.insert(x.find("?>") + 3, "<!DOCTYPE x []>");
    };
    struct scenario {
        const char* part;
        std::function<std::string(std::string)> damage;
        FilterResult expected;
    } cases[] = {
        // parts the call registers the shared strings in: nothing is saved
        {"[Content_Types].xml", cut, FilterOpenFailed},
        {"[Content_Types].xml", doctype, FilterOpenFailed},
        {"xl/_rels/workbook.xml.rels", cut, FilterOpenFailed},
        {"xl/_rels/workbook.xml.rels", doctype, FilterOpenFailed},
        // parts nothing is written into: copied as they were
        {"xl/workbook.xml", doctype, FilterOk},
        {"xl/styles.xml", cut, FilterOk},
        {"xl/styles.xml", doctype, FilterOk},
        {"xl/calcChain.xml", cut, FilterOk},
    };
    for (const scenario& c : cases) {
        book_description book = two_columns("k", "u");
        book.extra_parts.push_back(
            {"xl/calcChain.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<calcChain xmlns=\"" +
                                     std::string(kMainNamespace) +
                                     "\"><c r=\"C1\" i=\"1\"/></calcChain>"});
        auto parts = workbook_parts(book);
        std::string damaged;
        for (part& p : parts) {
            if (p.name == c.part) damaged = p.data = c.damage(p.data);
        }
        filtered f = run_on_bytes(build_package(parts));
        EXPECT_EQ(f.result, c.expected) << c.part;
        if (c.expected == FilterOk) {
            EXPECT_EQ(f.part(c.part), damaged) << c.part;
            EXPECT_EQ(f.text_of("A1"), "k") << c.part;
        } else {
            EXPECT_FALSE(f.output) << c.part;
        }
    }
}

TEST(xml_encoding, declarations_and_marks_decide_the_encoding) {
    using xml::encoding_status;
    struct scenario {
        std::string bytes;
        encoding_status status;
        std::string text;  // for transcoded documents
    } cases[] = {
        {"<a/>", encoding_status::utf8, ""},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>",
         encoding_status::utf8, ""},
        {"<?xml version='1.0' encoding='latin1'?>\r\n<a>\xE9</a>", encoding_status::transcoded,
         "<a>\xC3\xA9</a>"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>ascii</a>", encoding_status::utf8, ""},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80\x81\x9F</a>",
         encoding_status::transcoded, "<a>\xE2\x82\xAC\xC2\x81\xC5\xB8</a>"},
        {utf16_bytes("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a>\xF0\x9F\x98\x80</a>", true,
                     true),
         encoding_status::transcoded, "<a>\xF0\x9F\x98\x80</a>"},
        {utf16_bytes("<?xml version=\"1.0\"?><a/>", false, false), encoding_status::transcoded,
         "<a/>"},
        {"<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?><a/>", encoding_status::unreadable, ""},
        {std::string("\0\0\xFE\xFF", 4), encoding_status::unreadable, ""},
    };
    for (const scenario& c : cases) {
        const xml::utf8_document document = xml::to_utf8(c.bytes);
        EXPECT_EQ(document.status, c.status) << c.bytes;
        if (c.status == encoding_status::transcoded) {
            EXPECT_EQ(document.text, c.text) << c.bytes;
        }
    }
}

}  // namespace
}  // namespace tavrel::testing
