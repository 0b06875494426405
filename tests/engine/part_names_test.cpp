// A part is found by its name as the package stores it: a relationship's target and an entry
// name are compared in one form (percent-encoding decoded, ASCII case ignored), and the part
// keeps the name it is stored under.
#include <algorithm>

#include "filter_fixture.h"
#include "package/package.h"
#include "workbook/workbook.h"

namespace tavrel::testing {
namespace {

TEST(part_names, the_key_equates_the_spellings_of_one_name_and_decodes_once) {
    using workbook::part_name_key;
    const std::pair<const char*, const char*> same[] = {
        {"xl/shared%20strings.xml", "xl/shared strings.xml"},
        {"/XL/Shared%20Strings.XML", "xl/shared strings.xml"},
        {"xl\\worksheets\\sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl/100%25.xml", "xl/100%.xml"},
        {"xl/%E8%A1%A8.xml", "xl/\xE8\xA1\xA8.xml"},
        {"xl/%e8%a1%a8.xml", "xl/\xE8\xA1\xA8.xml"},
        {"xl/a%2", "xl/a%2"},  // not a percent-encoding: kept as it is
        {"xl/a%zz", "xl/a%zz"},
    };
    for (const auto& [a, b] : same) EXPECT_EQ(part_name_key(a), part_name_key(b)) << a;
    const std::pair<const char*, const char*> different[] = {
        {"xl/a%2520.xml", "xl/a%20.xml"},  // "%25" decodes to the "%" of the name, no further
        {"xl/a%2520.xml", "xl/a .xml"},
        {"xl/\xC3\x89.xml", "xl/\xC3\xA9.xml"},  // only ASCII letters ignore case
    };
    for (const auto& [a, b] : different) EXPECT_NE(part_name_key(a), part_name_key(b)) << a;
}

std::vector<std::string> sorted_names(const package_view& package) {
    std::vector<std::string> names = package.names();
    std::sort(names.begin(), names.end());
    return names;
}

// The texts of a shared-string table, item by item.
std::vector<std::string> item_texts(const std::string& xml) {
    pugi::xml_document doc;
    doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    std::vector<std::string> texts;
    for (pugi::xml_node si : doc.document_element().children("si")) {
        std::string text;
        for (const pugi::xpath_node t : si.select_nodes(".//t")) text += t.node().text().get();
        texts.push_back(text);
    }
    return texts;
}

struct stored_name_case {
    const char* what;
    std::string stored, target, part_name;
};

// A table stored under an odd name is the table the cells refer to: found, extended and saved
// under its own name, with no second table made beside it and no relationship moved. (A table
// the lookup missed was replaced by an empty one, which blanked every text cell with result 0.)
TEST(part_names, a_shared_string_table_is_found_under_any_spelling_of_its_name) {
    const stored_name_case cases[] = {
        {"space, encoded in both", "xl/shared%20strings.xml", "shared%20strings.xml",
         "/xl/shared%20strings.xml"},
        {"space, raw in the entry", "xl/shared strings.xml", "shared%20strings.xml",
         "/xl/shared%20strings.xml"},
        {"space, raw in the target", "xl/shared%20strings.xml", "shared strings.xml",
         "/xl/shared strings.xml"},
        {"absolute target, other letter case", "xl/Shared%20Strings.XML",
         "/xl/shared%20strings.xml", "/XL/SHARED%20STRINGS.XML"},
        {"a percent sign", "xl/100%.xml", "100%25.xml", "/xl/100%25.xml"},
        {"non-ASCII, raw in the entry", "xl/\xE8\xA1\xA8.xml", "%E8%A1%A8.xml",
         "/xl/%E8%A1%A8.xml"},
        {"non-ASCII, encoded in the entry", "xl/%E8%A1%A8.xml", "\xE8\xA1\xA8.xml",
         "/xl/\xE8\xA1\xA8.xml"},
        {"the usual name, encoded", "xl/shared%53trings.xml", "sharedStrings.xml",
         "/xl/sharedStrings.xml"},
    };
    book_description book;
    book.sheets = {{"Sheet1", row_xml(1, shared_cell("A1", 0) + shared_cell("B1", 0))}};
    book.shared_strings = shared_strings_xml({rich_item({{"keep", 12}, {"drop", 3}})});
    for (const stored_name_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<part> parts = renamed_part(workbook_parts(book), "xl/sharedStrings.xml",
                                                     c.stored, c.target, c.part_name);
        const std::string source = build_package(parts);
        const filtered f = run_on_bytes(source);
        ASSERT_EQ(f.result, FilterOk);
        ASSERT_TRUE(f.output);
        EXPECT_EQ(sorted_names(*f.output), sorted_names(package_view(source)));
        // the source's item, which B1 still shows, then the one A1 now refers to
        EXPECT_EQ(item_texts(f.part(c.stored)), (std::vector<std::string>{"keepdrop", "keep"}));
        EXPECT_EQ(f.cells().at("A1").v, "1");
        EXPECT_EQ(f.cells().at("B1").v, "0");
        const std::string relationships = f.part("xl/_rels/workbook.xml.rels");
        EXPECT_NE(relationships.find("Target=\"" + c.target + "\""), std::string::npos)
            << relationships;
        // registered already, under its own spelling: no Override added
        const auto overrides = [](const std::string& types) {
            size_t count = 0;
            for (size_t at = types.find("<Override"); at != std::string::npos;
                 at = types.find("<Override", at + 1)) {
                ++count;
            }
            return count;
        };
        EXPECT_EQ(overrides(f.part("[Content_Types].xml")),
                  overrides(*package_view(source).part("[Content_Types].xml")));
    }
}

TEST(part_names, a_worksheet_is_found_under_any_spelling_of_its_name) {
    book_description book = column_of({rich_item({{"keep", 12}, {"drop", 3}})});
    const std::pair<const char*, const char*> spellings[] = {
        {"xl/worksheets/sheet%201.xml", "worksheets/sheet%201.xml"},
        {"xl/worksheets/sheet 1.xml", "worksheets/sheet%201.xml"},
        {"xl/Worksheets/%E8%A1%A8.xml", "worksheets/\xE8\xA1\xA8.xml"},
    };
    for (const auto& [stored, target] : spellings) {
        SCOPED_TRACE(stored);
        const filtered f = run_on_bytes(
            build_package(renamed_part(workbook_parts(book), "xl/worksheets/sheet1.xml", stored,
                                       target, "/" + std::string(stored))));
        ASSERT_EQ(f.result, FilterOk);
        EXPECT_EQ(f.text_of("A1", stored), "keep");
    }
}

}  // namespace
}  // namespace tavrel::testing
