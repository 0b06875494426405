// A value, an attribute or a text is read as XML means it: its character data, CDATA and
// references joined, comments and processing instructions skipped. A value that cannot be read
// whole is not read at all: reading a part of it would hand a cell another item's text.
#include "filter_fixture.h"

namespace tavrel::testing {
namespace {

// Items 0 to 19, each keeping "k<index>" at a minimum of 10.
std::string numbered_items() {
    std::vector<std::string> items;
    for (int i = 0; i < 20; ++i)
        items.push_back(rich_item({{"k" + std::to_string(i), 12}, {"x", 4}}));
    return shared_strings_xml(items);
}

TEST(whole_values, cell_values_and_attributes_read_as_xml_means_them) {
    struct scenario {
        const char* cell;  // the cell of row 1, column A
        const char* kept;  // what its filtered item holds
    } cases[] = {
        {R"(<c r="A1" t="s"><v>1<!--c-->2</v></c>)", "k12"},
        {R"(<c r="A1" t="s"><?pi?><v>3</v></c>)", "k3"},
        {R"(<c r="A1" t="s"><!--c--><v>3</v></c>)", "k3"},
        {R"(<c r="A1" t="s"><v><!--c-->4</v></c>)", "k4"},
        {R"(<c r="A1" t="s"><v>1<?pi x?>4</v></c>)", "k14"},
        {R"(<c r="A1" t="s"><v><![CDATA[1]]>5</v></c>)", "k15"},
        {R"(<c r="A1" t="s"><v>&#49;&#x36;</v></c>)", "k16"},
        {R"(<c r="A1" t="&#115;"><v>7</v></c>)", "k7"},
        {R"(<c r="&#65;1" t="s"><v>8</v></c>)", "k8"},
        {R"(<c r="A&#49;" t="s" s="&#48;"><v>9</v></c>)", "k9"},
        {"<c r=\"A1\" t=\"s\"><v>\n1\n</v></c>", ""},  // not a number: no runs
        // an element inside a value leaves it unread, not read in part
        {R"(<c r="A1" t="s"><v>1<x/>7</v></c>)", ""},
    };
    for (const scenario& c : cases) {
        SCOPED_TRACE(c.cell);
        book_description book;
        // a value in row 2, so that row 1 is walked whatever its cell holds
        book.sheets.push_back({"Sheet1", row_xml(1, c.cell) + row_xml(2, number_cell("B2", "1"))});
        book.shared_strings = numbered_items();
        const filtered f = run_on(book);
        ASSERT_EQ(f.result, FilterOk);
        EXPECT_EQ(f.total, 2);
        EXPECT_EQ(f.text_of("A1"), c.kept);
    }
}

TEST(whole_values, rows_are_counted_with_their_values_and_numbers_read_whole) {
    struct scenario {
        const char* rows;
        int32_t total;
    } cases[] = {
        {R"(<row r="&#51;"><c r="A3"><v>1</v></c></row>)", 3},
        {R"(<row r="2"><c r="B&#50;"><v>1</v></c></row><row r="4"><c r="&#65;4"><v>1</v></c></row>)",
         4},
        {R"(<row r="5"><c r="A5"><v><!--c-->4</v></c></row>)", 5},
        {R"(<row r="5"><c r="A5"><?pi?><v>4</v></c></row>)", 5},
        {R"(<row r="5"><c r="A5"><v><![CDATA[4]]></v></c></row>)", 5},
        {R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="5"><c r="A5"><v><!--c--><?p?></v></c></row>)",
         1},
        // shared strings: item 0 is not empty, the index read whole
        {R"(<row r="6"><c r="A6" t="&#115;"><v>0<!--c--></v></c></row>)", 6},
    };
    for (const scenario& c : cases) {
        SCOPED_TRACE(c.rows);
        book_description book;
        book.sheets.push_back({"Sheet1", c.rows});
        book.shared_strings = numbered_items();
        const filtered f = run_on(book);
        EXPECT_EQ(f.result, FilterOk);
        EXPECT_EQ(f.total, c.total);
    }
}

TEST(whole_values, item_texts_sizes_and_counts_read_as_xml_means_them) {
    struct scenario {
        const char* item;
        const char* kept;
    } cases[] = {
        {R"(<si><r><rPr><sz val="12"/></rPr><t>a<!--c-->b</t></r></si>)", "ab"},
        {R"(<si><r><rPr><sz val="12"/></rPr><t>a<?pi?>b</t></r></si>)", "ab"},
        {R"(<si><r><rPr><sz val="12"/></rPr><t><![CDATA[a<]]>&#98;</t></r></si>)", "a<b"},
        {R"(<si><r><rPr><sz val="1&#50;"/></rPr><t>a</t></r><r><rPr><sz val="&#57;"/></rPr><t>b</t></r></si>)",
         "a"},
        {R"(<si><!--c--><r><?pi?><rPr><!--c--><sz val="12"/></rPr><!--c--><t>a</t></r></si>)", "a"},
    };
    for (const scenario& c : cases) {
        SCOPED_TRACE(c.item);
        const filtered f = run_on(column_of({c.item}));
        ASSERT_EQ(f.result, FilterOk);
        EXPECT_EQ(f.text_of("A1"), c.kept);
    }
    // the declared counts, read with their references, grow by the item added
    book_description book = column_of({rich_item({{"a", 12}})});
    book.shared_strings = R"(<sst xmlns=")" + std::string(kMainNamespace) +
                          R"(" count="&#51;" uniqueCount="&#49;">)" + rich_item({{"a", 12}}) +
                          "</sst>";
    const filtered f = run_on(book);
    ASSERT_EQ(f.result, FilterOk);
    EXPECT_NE(f.part("xl/sharedStrings.xml").find(R"(count="4" uniqueCount="2")"),
              std::string::npos)
        << f.part("xl/sharedStrings.xml");
}

}  // namespace
}  // namespace tavrel::testing
