// How rewritten cells and the parts around them come out in the filtered copy.
#include <map>

#include "filter_fixture.h"
#include "strings/shared_strings.h"

namespace tavrel::testing {
namespace {

// Builds small workbooks, runs them through the filter and reads back the cells, shared strings
// and raw parts of the copy. The first group follows rewritten texts into the shared string table,
// the second checks which cells are written and what they keep, and the third checks parts,
// content types and relationships. Three tests of the first group drive SharedStringTable
// directly, to compare its different ways of adding an item. Expected indexes follow one rule:
// source items keep their places and new ones are appended, so a new index is the source count
// plus the number of distinct items added before it.
TEST(rewrite_items, equal_texts_share_one_item_and_counts_grow_per_distinct_text) {
    // Row n refers to the nth item, so A1 to A4 start at indexes 0 to 3. The run of size 2 is
    // dropped, which leaves A1 and A2 with the same text.
    auto f = run_on(column_of({rich_item({{"same", 12}}), rich_item({{"same", 12}, {"x", 2}}),
                               plain_item("plain"), rich_item({{"other", 11}})}));
    ASSERT_EQ(f.result, FilterOk);
    auto cells = f.cells();
    EXPECT_EQ(cells["A1"].v, cells["A2"].v);
    EXPECT_EQ(cells["A1"].v, "4");  // appended after the four source items
    EXPECT_EQ(cells["A3"].v, "5");  // the empty text
    EXPECT_EQ(cells["A4"].v, "6");
    // Four source items plus three distinct new ones, "same", the empty text and "other", make 7.
    // Four cells were rewritten, but A1 and A2 share an item, which adds to either count once.
    EXPECT_NE(f.part("xl/sharedStrings.xml").find("count=\"7\" uniqueCount=\"7\""),
              std::string::npos);
    // source items are never reused, even with equal content
    auto again = run_on(column_of({rich_item({{"a", 9, kSongTi}}), rich_item({{"a", 12}})}),
                        {.min_size = 9});
    // The two source items hold indexes 0 and 1, so the appended item is 2. The 9 and 12 point
    // runs meet there because a rewritten run takes one font whatever size it had.
    EXPECT_EQ(again.cells()["A1"].v, "2");
    EXPECT_EQ(again.cells()["A2"].v, "2");
}

// The declared count is carried on and grows by the one item added, so 9 becomes 10. The declared
// uniqueCount is ignored: two source items and one new item give 3. With no count declared, the
// number of items stands in for it.
TEST(rewrite_items, unique_count_is_the_number_of_items_whatever_count_the_table_declares) {
    // two source items, both rows keep "a": one item is appended
    const std::vector<std::string> items = {rich_item({{"a", 12}}),
                                            rich_item({{"a", 12}, {"b", 2}})};
    struct scenario {
        // Each value starts with a space because it is pasted straight after the closing quote of
        // the namespace attribute.
        const char* declared;  // the root's count attributes
        const char* written;
    };
    const scenario cases[] = {
        {"", R"(count="3" uniqueCount="3")"},
        {R"( count="9")", R"(count="10" uniqueCount="3")"},
        {R"( count="9" uniqueCount="0")", R"(count="10" uniqueCount="3")"},
        {R"( count="9" uniqueCount="2")", R"(count="10" uniqueCount="3")"},
    };
    for (const scenario& c : cases) {
        SCOPED_TRACE(c.declared);
        book_description book = column_of(items);
        // The root is written by hand, since its count attributes are what varies; the two items
        // are the ones the rows refer to.
        book.shared_strings = R"(<sst xmlns=")" + std::string(kMainNamespace) + "\"" + c.declared +
                              ">" + items[0] + items[1] + "</sst>";
        const filtered f = run_on(book);
        ASSERT_EQ(f.result, FilterOk);
        EXPECT_NE(f.part("xl/sharedStrings.xml").find(c.written), std::string::npos)
            << f.part("xl/sharedStrings.xml");
    }
}

// add_run and add must agree byte for byte with shared_string_item_xml. Fonts alternate between
// runs, so markup carried over from the previous font would show up as a difference.
TEST(rewrite_items, a_one_run_item_is_written_as_its_runs_are_whatever_font_came_before) {
    using workbook::RunFont;
    // The second font name holds an ampersand and quotes, which need escaping in an attribute, and
    // its size is not whole. The third font has neither a name nor a size.
    const RunFont song{kSongTi, 9}, other{"A&B \"x\"", 10.5}, bare{"", 0};
    // The texts cover an edge space, a markup character and an escape-like sequence. The last pair
    // repeats the first, after other fonts have been used, and must lead back to its item.
    const std::pair<const char*, RunFont> runs[] = {
        {" lead", song}, {"a<b", other}, {"c_x0041_", song}, {"d", bare}, {" lead", song}};
    // The same root once in the default namespace and once under a prefix, which the tags of added
    // items have to carry as well.
    for (const char* table_xml :
         {"<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"></sst>",
          "<x:sst "
          "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"></x:sst>"}) {
        SCOPED_TRACE(table_xml);
        workbook::SharedStringTable table;
        table.load(table_xml);
        for (const auto& [text, font] : runs) {
            const workbook::text_runs as_runs{workbook::TextRun{text, font}};
            const uint32_t item = table.add_run(text, font);
            EXPECT_EQ(table.item_xml(item),
                      workbook::shared_string_item_xml(as_runs, table.prefix()));
            // Adding the same content as a list of runs must find the item just made by add_run,
            // not append a second one.
            EXPECT_EQ(table.add(as_runs), item);
        }
        // Five runs were added, but the fifth equals the first, so four items remain.
        EXPECT_EQ(table.size(), 4u);
    }
}

// Covers the three ways in, whole XML, one run and a list of runs, which share one set of indexes,
// and then the order and counts of the serialized table.
TEST(rewrite_items, added_items_are_shared_whatever_way_they_came_and_written_in_order) {
    using workbook::RunFont;
    workbook::SharedStringTable table;
    table.load(
        "<sst "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>source</t></"
        "si></sst>");
    const RunFont song{kSongTi, 9};
    // The prefix is empty because this table's root uses the default namespace.
    const auto item_of = [](const std::string& text, const RunFont& font) {
        return workbook::shared_string_item_xml({workbook::TextRun{text, font}}, "");
    };
    // an item given whole first, then as a run, and the other way round
    const uint32_t whole = table.add_item_xml(item_of("w", song));
    EXPECT_EQ(table.add_run("w", song), whole);
    const uint32_t run = table.add_run(" r", song);
    EXPECT_EQ(table.add_item_xml(item_of(" r", song)), run);
    // The same text in another size is an item of its own. The source item is 0, "w" is 1 and the
    // 9 point " r" is 2, so this one gets 3.
    EXPECT_EQ(table.add_item_xml(item_of(" r", RunFont{kSongTi, 10})), 3u);

    // enough items to be written in several stretches, in more fonts than a run item numbers
    std::string expected = "<si><t>source</t></si>" + item_of("w", song) + item_of(" r", song) +
                           item_of(" r", RunFont{kSongTi, 10});
    // Item i lands at index 4 + i, after the source item and the three added above. Each number
    // occurs once, so no two texts are equal and every call appends.
    for (int i = 0; i < 40000; ++i) {
        // Every third text begins with a space and all of them end in characters that need
        // escaping, so both forms are mixed throughout the table.
        const std::string text = (i % 3 == 0 ? " " : "") + std::to_string(i) + "<&>";
        const RunFont font{kSongTi, 1.0 + i % 200};
        const uint32_t item = table.add_run(text, font);
        ASSERT_EQ(table.item_xml(item), item_of(text, font)) << i;
        expected += item_of(text, font);
    }
    // Looks up early items again after 40,000 additions. For i = 7 there is no leading space, as 7
    // % 3 is 1, the size is 1 + 7 = 8 and the index is 1 + 3 + 7 = 11.
    EXPECT_EQ(table.add_run("7<&>", RunFont{kSongTi, 8}), 1u + 3 + 7);
    EXPECT_EQ(table.add_run(" 0<&>", RunFont{kSongTi, 1}), 1u + 3);
    EXPECT_EQ(table.add_run("199<&>", RunFont{kSongTi, 200}), 1u + 3 + 199);
    EXPECT_EQ(table.add({{"199<&>", RunFont{kSongTi, 200}}}), 1u + 3 + 199);
    // Makes sure the comparison below crosses a boundary between stretches; with a single stretch
    // it would prove less.
    ASSERT_GT(table.stream_items().added_stretches, 1u);
    // Writing must not depend on the lookups, so they are released before the table is serialized.
    table.release_lookups();
    const std::string written = table.serialize();
    // One source item, three added by hand and 40,000 from the loop. The root declared no count,
    // so both attributes show the number of items.
    EXPECT_NE(written.find("count=\"40004\" uniqueCount=\"40004\""), std::string::npos);
    // Skips the declaration and the root tag. From the first item on, the output must match
    // exactly, closing tag included, which also proves the order.
    const size_t items = written.find("<si>");
    ASSERT_NE(items, std::string::npos);
    EXPECT_EQ(written.substr(items), expected + "</sst>");
}

TEST(rewrite_items, an_item_shares_an_index_only_with_an_item_of_the_same_xml) {
    // An item of one run is looked up by its text and font, an item given whole by its XML cut
    // where an item of one run would be cut: every one-byte change of either must find an
    // earlier item exactly when the XML is the same.
    using workbook::RunFont;
    using workbook::TextRun;
    // The sizes 0 and -1 are there to see how unusual fonts are told apart. The test does not
    // assume whether their XML differs, since items are matched by the XML itself.
    const RunFont song{kSongTi, 9}, unsized{"", 0}, negative{"", -1};
    const std::pair<std::string, RunFont> cases[] = {
        {"plain", song},    {" lead", song},
        {"", song},         {"a<b&c>", song},
        {"x_x0041_", song}, {"t>", unsized},
        {"t>", negative},   {"中文 text 12345678", RunFont{"A&B", 10.5}}};
    for (const char* table_xml :
         {"<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"></sst>",
          "<x:sst "
          "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"></x:sst>"}) {
        SCOPED_TRACE(table_xml);
        workbook::SharedStringTable table;
        table.load(table_xml);
        std::map<std::string, uint32_t> by_xml;  // every item added so far
        // The map is the reference: emplace keeps the first index given to an XML string. A
        // repeated string must return that index and leave the size alone, and a new one must grow
        // the table by exactly one.
        const auto check = [&](const std::string& xml, size_t size_before, uint32_t item) {
            const auto [known, added] = by_xml.emplace(xml, item);
            EXPECT_EQ(item, known->second) << xml;
            EXPECT_EQ(table.size(), size_before + (added ? 1 : 0)) << xml;
            EXPECT_EQ(table.item_xml(item), xml);
        };
        const auto add_whole = [&](const std::string& xml) {
            // The size is taken before the call, since afterwards it could not tell a found item
            // from an appended one.
            const size_t before = table.size();
            check(xml, before, table.add_item_xml(xml));
        };
        const auto add_run = [&](const std::string& text, const RunFont& font) {
            const size_t before = table.size();
            const uint32_t item = table.add_run(text, font);
            // The expected XML is built apart from the table, so a run whose XML equals that of an
            // item given whole earlier must find that item.
            check(workbook::shared_string_item_xml({TextRun{text, font}}, table.prefix()), before,
                  item);
        };
        for (size_t k = 0; k < std::size(cases); ++k) {
            const auto& [text, font] = cases[k];
            const std::string xml =
                workbook::shared_string_item_xml({TextRun{text, font}}, table.prefix());
            // either way first
            if (k % 2 == 0) add_whole(xml);
            add_run(text, font);
            add_whole(xml);
            // One position past the end is included, because a byte can be inserted there.
            // Removing or replacing needs an existing byte, hence the break.
            for (size_t i = 0; i <= xml.size(); ++i) {
                add_whole(xml.substr(0, i) + '>' + xml.substr(i));
                if (i == xml.size()) break;
                add_whole(xml.substr(0, i) + xml.substr(i + 1));
                for (const char c : {'>', '<', 'x', '\0'}) {
                    std::string changed = xml;
                    // When the byte already equals the replacement, the XML is unchanged and must
                    // lead to the earlier item, which the map expects without a special case.
                    changed[i] = c;
                    add_whole(changed);
                }
            }
            // The same changes made to the text of a run. Positions are bytes, so the Chinese
            // characters are also cut in the middle.
            for (size_t i = 0; i <= text.size(); ++i) {
                add_run(text.substr(0, i) + '>' + text.substr(i), font);
                if (i == text.size()) break;
                add_run(text.substr(0, i) + text.substr(i + 1), font);
                for (const char c : {'<', 'x', ' ', '_'}) {
                    std::string changed = text;
                    changed[i] = c;
                    add_run(changed, font);
                }
            }
        }
    }
}

TEST(rewrite_items, white_space_at_an_edge_is_preserved) {
    // each of the four characters XML counts as white space, at either edge, asks a reader to
    // keep it; inside a text, or in an empty one, it asks nothing
    const struct {
        std::string text;
        bool preserve;
    } cases[] = {
        {" lead", true},     {"trail ", true},    {"\tlead", true},   {"trail\t", true},
        {"\nlead", true},    {"trail\n", true},   {"\rlead", true},   {"trail\r", true},
        {" ", true},         {"\t", true},        {"in side", false}, {"in\tside", false},
        {"in\nside", false}, {"in\rside", false}, {"", false},
    };
    std::vector<std::string> items;
    // The second run is too small to be kept, so each cell is rewritten and the edges examined are
    // those of the first text alone.
    for (const auto& c : cases) items.push_back(rich_item({{c.text, 12}, {"gone", 2}}));
    auto f = run_on(column_of(items));
    ASSERT_EQ(f.result, FilterOk);
    const auto written = f.items();
    auto cells = f.cells();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string ref = "A" + std::to_string(i + 1);
        // The cell's value is an index into the written items, and the kept text is the first run
        // of that item.
        const output_run& run = written.at(std::stoul(cells[ref].v)).at(0);
        EXPECT_EQ(run.text, cases[i].text) << ref;
        EXPECT_EQ(run.preserve, cases[i].preserve) << ref;
    }
    // line feed and carriage return are written as character references so that they survive
    EXPECT_NE(f.part("xl/sharedStrings.xml").find("trail&#10;"), std::string::npos);
}

TEST(rewrite_items, escape_like_text_is_escaped_again) {
    // the stored "_x005F_x000D_" reads as the seven characters "_x000D_"
    auto f =
        run_on(column_of({rich_item({{"a_x005F_x000D_b", 12}}), rich_item({{"c_x000D_d", 12}})}));
    ASSERT_EQ(f.result, FilterOk);
    auto items = f.items();
    auto cells = f.cells();
    // items() returns these sequences as stored. Without the second escaping the text would come
    // back as "a_x000D_b", which a reader would take for a carriage return.
    EXPECT_EQ(items.at(std::stoul(cells["A1"].v)).at(0).text, "a_x005F_x000D_b");
    // Here the stored sequence does stand for a carriage return, so it is decoded and written as a
    // character reference.
    EXPECT_EQ(items.at(std::stoul(cells["A2"].v)).at(0).text, "c\rd");
    EXPECT_NE(f.part("xl/sharedStrings.xml").find("<t>c&#13;d</t>"), std::string::npos);
}

TEST(rewrite_items, text_over_the_cell_limit_keeps_the_old_value) {
    // One character more than the 32,767 a cell may hold.
    std::string long_text(32768, 'x');
    auto f = run_on(column_of({rich_item({{long_text, 12}}), rich_item({{"ok", 12}})}));
    ASSERT_EQ(f.result, FilterOk);
    auto cells = f.cells();
    EXPECT_EQ(cells["A1"].v, "0");  // as it was
    // The refused text affects its own cell only; the next row is rewritten as usual.
    EXPECT_EQ(f.text_of("A2"), "ok");
    // Exactly at the limit the text is still written, which fixes the boundary from the other
    // side.
    auto limit = run_on(column_of({rich_item({{std::string(32767, 'y'), 12}})}));
    EXPECT_EQ(limit.text_of("A1"), std::string(32767, 'y'));
}

TEST(rewrite_cells, missing_cells_are_created_in_column_order_with_their_column_style) {
    book_description book;
    // Row 1 lacks B between two cells, row 2 is missing altogether and row 3 ends before B, so a
    // cell has to be inserted, a row created and a cell appended. Both column definitions cover B,
    // and the later one, with style 5, decides.
    book.sheets.push_back({"S",
                           row_xml(1, number_cell("A1", "1") + number_cell("C1", "3")) +
                               row_xml(3, number_cell("A3", "1")),
                           "<cols><col min=\"1\" max=\"3\" style=\"2\"/><col min=\"2\" max=\"2\" "
                           "style=\"5\"/></cols>",
                           ""});
    book.shared_strings = shared_strings_xml({});
    auto f = run_on(book, {.column = "B"});
    ASSERT_EQ(f.result, FilterOk);
    std::string sheet = f.part("xl/worksheets/sheet1.xml");
    // The searched text runs from A1 into the start of C1, so it also proves that B1 stands
    // between them. The source table is empty, so the empty text becomes item 0.
    EXPECT_NE(
        sheet.find("<c r=\"A1\"><v>1</v></c><c r=\"B1\" s=\"5\" t=\"s\"><v>0</v></c><c r=\"C1\">"),
        std::string::npos);
    EXPECT_NE(sheet.find("<row r=\"2\"><c r=\"B2\" s=\"5\" t=\"s\"><v>0</v></c></row>"),
              std::string::npos);
    EXPECT_EQ(f.cells()["B3"].s, "5");
}

// A1 has a style of its own, a formula and an extra attribute; A2 has an inline string and no
// style. Only the value and its type may change, apart from the column style that A2 takes.
TEST(rewrite_cells, formulas_styles_and_other_attributes_stay) {
    book_description book;
    book.sheets.push_back({"S",
                           "<row r=\"1\"><c r=\"A1\" s=\"3\" t=\"str\" "
                           "cm=\"1\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c></row>"
                           "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>x</t></is></c></row>",
                           "<cols><col min=\"1\" max=\"1\" style=\"7\"/></cols>", ""});
    auto f = run_on(book);
    ASSERT_EQ(f.result, FilterOk);
    auto cells = f.cells();
    // The cell's own style wins over style 7 of the column.
    EXPECT_EQ(cells["A1"].s, "3");
    EXPECT_EQ(cells["A1"].t, "s");
    EXPECT_TRUE(cells["A1"].has_formula);
    EXPECT_EQ(cells["A2"].s, "7");
    EXPECT_TRUE(cells["A2"].has_inline);
    EXPECT_NE(f.part("xl/worksheets/sheet1.xml").find("cm=\"1\""), std::string::npos);
}

// Rows 2 to 4 of column B all lead to B2, and row 5 leads to A5, outside the filtered column.
// Cells covered by a range are neither read nor written.
TEST(rewrite_cells, merged_ranges_redirect_to_their_top_left_cell) {
    book_description book;
    book.sheets.push_back({"S",
                           row_xml(2, shared_cell("B2", 0)) + row_xml(3, shared_cell("B3", 1)) +
                               row_xml(4, shared_cell("B4", 1)) + row_xml(5, shared_cell("A5", 0)),
                           "",
                           "<mergeCells count=\"2\"><mergeCell ref=\"B2:B4\"/><mergeCell "
                           "ref=\"A5:C5\"/></mergeCells>"});
    book.shared_strings =
        shared_strings_xml({rich_item({{"big", 12}, {"s", 3}}), rich_item({{"other", 12}})});
    auto keep = run_on(book, {.column = "B", .min_size = 9});
    ASSERT_EQ(keep.result, FilterOk);
    EXPECT_EQ(keep.text_of("B2"), "big");
    EXPECT_EQ(keep.cells()["B3"].v, "1");  // untouched
    EXPECT_EQ(keep.text_of("A5"), "big");  // row 5 of column B lands on A5
    // Row 2 writes "big" to B2 in 9 point. Row 3 leads to B2 again and reads that result, and 9 is
    // below the minimum of 10, so the text is dropped. With a minimum of 9 it survives every pass.
    auto drop = run_on(book, {.column = "B", .min_size = 10});
    EXPECT_EQ(drop.text_of("B2"), "");
}

// A cell whose index lies past the source's items reads the item this call added there, the
// same whichever core reads the row.
TEST(rewrite_cells, a_reference_past_the_source_items_reads_what_the_call_added) {
    book_description book;
    book.sheets.push_back({"S",
                           row_xml(1, shared_cell("A1", 0)) + row_xml(2, shared_cell("A2", 1)) +
                               row_xml(3, shared_cell("A3", 1)) + row_xml(4, shared_cell("A4", 0)),
                           "", ""});
    book.shared_strings = shared_strings_xml({rich_item({{"first", 12}, {"x", 3}})});
    // A1 becomes item 1, "first" in 9 pt, which A2 and A3 then refer to
    auto keep = run_on(book, {.min_size = 9});
    ASSERT_EQ(keep.result, FilterOk);
    EXPECT_EQ(keep.text_of("A2"), "first");
    EXPECT_EQ(keep.text_of("A3"), "first");
    // A1 is still read from its 12 point source item and kept. A2 and A3 then read the new item 1,
    // whose 9 points are below 10, and become empty.
    auto drop = run_on(book, {.min_size = 10});
    EXPECT_EQ(drop.text_of("A1"), "first");
    EXPECT_EQ(drop.text_of("A2"), "");
    EXPECT_EQ(drop.text_of("A3"), "");
}

TEST(rewrite_cells, a_bad_merged_range_leaves_every_cell) {
    book_description book;
    // Row 0 does not exist and the second corner has no row number, so the reference cannot be
    // read as a range.
    book.sheets.push_back({"S", row_xml(1, shared_cell("A1", 0)), "",
                           "<mergeCells><mergeCell ref=\"A0:B\"/></mergeCells>"});
    book.shared_strings = shared_strings_xml({rich_item({{"x", 12}})});
    auto f = run_on(book);
    ASSERT_EQ(f.result, FilterOk);
    // The call still reports success, but the sheet comes out byte for byte as it went in,
    // although A1 alone would have been rewritten.
    EXPECT_EQ(f.part("xl/worksheets/sheet1.xml"), worksheet_xml(book.sheets[0]));
}

// The source has no string table. A new one needs three things to be found by a reader: the part,
// its content type and a relationship from the workbook.
TEST(rewrite_package, shared_strings_part_is_created_registered_and_related) {
    book_description book;
    book.sheets.push_back({"S", row_xml(1, number_cell("A1", "1")), "", ""});
    auto f = run_on(book);
    ASSERT_EQ(f.result, FilterOk);
    // The declaration has 55 characters and the line feed is the 56th.
    EXPECT_EQ(f.part("xl/sharedStrings.xml").substr(0, 56),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    EXPECT_NE(f.part("[Content_Types].xml").find("PartName=\"/xl/sharedStrings.xml\""),
              std::string::npos);
    std::string rels = f.part("xl/_rels/workbook.xml.rels");
    EXPECT_NE(rels.find("Target=\"/xl/sharedStrings.xml\""), std::string::npos);
    EXPECT_NE(rels.find("Id=\"rId3\""), std::string::npos);  // after rId1 (sheet) and rId2 (styles)
    EXPECT_EQ(f.text_of("A1"), "");
}

TEST(rewrite_package, relative_target_becomes_absolute_and_nothing_is_added) {
    auto f = run_on(column_of({rich_item({{"x", 12}})}));
    std::string rels = f.part("xl/_rels/workbook.xml.rels");
    EXPECT_NE(rels.find("Target=\"/xl/sharedStrings.xml\""), std::string::npos);
    // The old form must be gone, which shows that the relationship was changed in place rather
    // than doubled.
    EXPECT_EQ(rels.find("Target=\"sharedStrings.xml\""), std::string::npos);
    size_t count = 0;
    // The space after the name keeps the root element, Relationships, out of the count. The three
    // are the sheet, the styles and the shared strings.
    for (size_t p = rels.find("<Relationship "); p != std::string::npos;
         p = rels.find("<Relationship ", p + 1))
        ++count;
    EXPECT_EQ(count, 3u);
}

TEST(rewrite_package, shared_strings_are_found_by_their_two_known_types_only) {
    const std::string transitional =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
    const std::string strict =
        "http://purl.oclc.org/ooxml/officeDocument/relationships/sharedStrings";
    const std::string other = "http://example.com/relationships/sharedStrings";
    // the table at a name of its own, related by the given type; a part of another kind beside it
    for (const std::string& type : {transitional, strict, other}) {
        book_description book = column_of({rich_item({{"real", 12}})});
        auto parts = workbook_parts(book);
        const std::string unrelated = "<?xml version=\"1.0\"?>\n<notes>keep</notes>";
        for (part& p : parts) {
            // The entry and the relationship's target are renamed together, so the relationship is
            // what leads to the table, not its usual name.
            if (p.name == "xl/sharedStrings.xml") p.name = "xl/strings.xml";
            if (p.name == "xl/_rels/workbook.xml.rels") {
                // 26 is the length of the replaced target attribute, quotes included.
                p.data.replace(p.data.find("Target=\"sharedStrings.xml\""), 26,
                               "Target=\"strings.xml\"");
                const size_t type_at = p.data.find(transitional);
                p.data.replace(type_at, transitional.size(), type);
                // Inserted before the root's end tag. This relationship has the unknown type in
                // every round, so its part must stay as it is even when the table is found.
                p.data.insert(p.data.rfind("</"), "<Relationship Id=\"rId9\" Type=\"" + other +
                                                      "\" Target=\"notes.xml\"/>");
            }
        }
        parts.push_back({"xl/notes.xml", unrelated});
        auto f = run_on_bytes(build_package(parts));
        ASSERT_EQ(f.result, FilterOk) << type;
        EXPECT_EQ(f.part("xl/notes.xml"), unrelated) << type;
        const auto written =
            f.output->part(type == other ? "xl/sharedStrings.xml" : "xl/strings.xml");
        ASSERT_TRUE(written) << type;
        // a known type leads to the table, whose item 0 is kept; another type is not followed, so
        // a new table is made and related
        const std::string rels = f.part("xl/_rels/workbook.xml.rels");
        // The text "real" comes from source item 0. When the table is not followed, A1 has nothing
        // to read there and the new table does not contain it.
        EXPECT_EQ(written->find("real") != std::string::npos, type != other) << type;
        EXPECT_NE(rels.find("Target=\"notes.xml\""), std::string::npos) << type;
        if (type == other) {
            // A new relationship is written with the transitional type.
            EXPECT_NE(rels.find(transitional + "\" Target=\"/xl/sharedStrings.xml\""),
                      std::string::npos);
        }
    }
}

TEST(rewrite_package, a_created_styles_part_gets_a_content_type) {
    for (bool xml_default : {true, false}) {
        book_description book = column_of({rich_item({{"x", 12}})});
        // Without a styles part in the source, the call has to create one, and a new part needs a
        // content type.
        book.styles.reset();
        auto parts = workbook_parts(book);
        for (part& p : parts) {
            if (p.name == "[Content_Types].xml" && !xml_default) {
                const std::string d =
                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
                // The fixture must contain this exact entry: if find failed, erase would throw on
                // the position it returns.
                p.data.erase(p.data.find(d), d.size());
            }
        }
        auto f = run_on_bytes(build_package(parts));
        ASSERT_EQ(f.result, FilterOk);
        const std::string types = f.part("[Content_Types].xml");
        const bool registered =
            types.find(
                "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
                "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>") !=
            std::string::npos;
        // a Default for .xml already gives it one
        EXPECT_EQ(registered, !xml_default);
        EXPECT_NE(f.part("xl/styles.xml").find("<styleSheet"), std::string::npos);
    }
}

TEST(rewrite_package, untouched_parts_keep_their_bytes_and_missing_styles_are_made) {
    book_description book = column_of({rich_item({{"x", 12}})});
    book.styles.reset();
    // The line break and the spaces would change if the part were parsed and written again.
    book.extra_parts.push_back({"docProps/custom.xml", "<a>\r\n keep me </a>"});
    // The length is given because the data holds a zero byte, at which a plain C string would end.
    book.extra_parts.push_back({"xl/media/image1.png", std::string("\x89PNG\0\1\2", 7)});
    auto f = run_on(book);
    ASSERT_EQ(f.result, FilterOk);
    EXPECT_EQ(f.part("docProps/custom.xml"), "<a>\r\n keep me </a>");
    EXPECT_EQ(f.part("xl/media/image1.png"), std::string("\x89PNG\0\1\2", 7));
    EXPECT_NE(f.part("xl/styles.xml").find("<styleSheet"), std::string::npos);
}

}  // namespace
}  // namespace tavrel::testing
