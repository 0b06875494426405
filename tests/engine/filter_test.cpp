// The filter as a whole: exFilter on workbooks built in code, the copy read back.
#include <cmath>

#include "filter_fixture.h"

namespace tavrel::testing {
namespace {

TEST(filter_selection, keeps_runs_at_or_above_the_minimum) {
    struct scenario {
        std::vector<run> runs;
        double min_size;
        std::string kept;
    } cases[] = {
        {{{"ab", 12}, {"cd", 8}, {"ef", 14}}, 10, "abef"},
        {{{"ab", 10}, {"cd", 9.5}}, 10, "ab"},                     // equal to the minimum is kept
        {{{"ab", std::nullopt}, {"cd", 12}}, -1, "cd"},            // no properties: never kept
        {{{"ab", std::nullopt, "Arial"}, {"cd", 12}}, 0, "abcd"},  // no size reads as 0
        {{{"ab", std::nullopt, "Arial"}, {"cd", 12}}, 0.5, "cd"},
        {{{"ab", 12}, {"cd", 14}}, std::nan(""), ""},  // NaN selects nothing
        {{{"a_x000D_b", 12}}, 10, "a\rb"},             // escapes are decoded
        {{{"\xE4\xB8\xAD\xE6\x96\x87", 10.5}, {"x", 6}}, 10.5, "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const auto& c : cases) {
        auto f = run_on(column_of({rich_item(c.runs)}), {.min_size = c.min_size});
        ASSERT_EQ(f.result, FilterOk);
        EXPECT_EQ(f.text_of("A1"), c.kept) << "min " << c.min_size;
        auto items = f.items();
        auto cell = f.cells().at("A1");
        const auto& written = items.at(std::stoul(cell.v));
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0].font, kSongTi);
        EXPECT_EQ(written[0].size, "9");
    }
}

TEST(filter_selection, sizes_read_as_xsd_double) {
    struct scenario {
        const char* size;
        double min_size;
        bool kept;
    } cases[] = {
        {"+12", 10, true},
        {" 12 ", 10, true},
        {"\t12\n", 10, true},
        {"&#32;12", 10, true},
        {"1.2E1", 10, true},
        {"12.", 10, true},
        {"1e999", 1e308, true},
        {"-1e999", -1e308, false},
        {"+1e999", 1e308, true},
        {"1e-999", 0, true},
        {"1e-999", 1e-300, false},
        // what does not read as a number counts as no size, as before
        {"++12", 0.5, false},
        {"+-12", 0.5, false},
        {"12pt", 0.5, false},
        {"1 2", 0.5, false},
        {"", 0.5, false},
    };
    for (const auto& c : cases) {
        const std::string item = "<si><r><rPr><sz val=\"" + std::string(c.size) +
                                 "\"/></rPr><t>kept</t></r><r><t>x</t></r></si>";
        auto f = run_on(column_of({item}), {.min_size = c.min_size});
        ASSERT_EQ(f.result, FilterOk) << c.size;
        EXPECT_EQ(f.text_of("A1"), c.kept ? "kept" : "") << "size '" << c.size << "'";
    }
}

TEST(filter_selection, an_item_repeated_down_the_column_is_written_once) {
    // row r refers to item (r - 1) % 7; a merged range A2:A3 sends the first cell of item 2 to
    // A2, so that item is written at its next cell (row 10), read again there; two items keep
    // the same text, which is one written item too
    constexpr unsigned kRows = 300, kItems = 7;
    std::vector<std::string> items;
    for (unsigned i = 0; i < kItems; ++i) {
        const std::string kept = i == 6 ? "kept 5" : "kept " + std::to_string(i);
        items.push_back(rich_item({{"small " + std::to_string(i), 8}, {kept, 12}}));
    }
    std::string rows;
    for (unsigned r = 1; r <= kRows; ++r) {
        rows += row_xml(r, shared_cell("A" + std::to_string(r), (r - 1) % kItems));
    }
    book_description book;
    book.sheets.push_back(
        {"Sheet1", rows, "", "<mergeCells><mergeCell ref=\"A2:A3\"/></mergeCells>"});
    book.shared_strings = shared_strings_xml(items);
    auto f = run_on(book);
    ASSERT_EQ(f.result, FilterOk);
    const auto cells = f.cells();
    std::map<std::string, std::string> item_of_text;
    for (unsigned r = 4; r <= kRows; ++r) {
        SCOPED_TRACE(r);
        const unsigned item = (r - 1) % kItems;
        const std::string ref = "A" + std::to_string(r);
        const std::string kept = item == 6 ? "kept 5" : "kept " + std::to_string(item);
        EXPECT_EQ(f.text_of(ref), kept);
        const auto known = item_of_text.emplace(kept, cells.at(ref).v).first;
        EXPECT_EQ(cells.at(ref).v, known->second);
    }
    // row 3 reads A2 as row 2 wrote it, in 9 pt: nothing of it is kept
    EXPECT_EQ(f.text_of("A2"), "");
    EXPECT_EQ(f.items().size(), kItems + 7) << "six kept texts and the empty one";
}

TEST(filter_counters, follow_the_walk_and_end_equal) {
    auto f = run_on(column_of({rich_item({{"a", 12}}), plain_item("b"), rich_item({{"c", 12}})}),
                    {.preset = 99});
    EXPECT_EQ(f.result, FilterOk);
    EXPECT_EQ(f.total, 3);
    EXPECT_EQ(f.progress, 3);
    EXPECT_TRUE(f.source_unchanged);
}

TEST(filter_counters, empty_sheet_sets_both_to_zero_and_saves) {
    book_description book;
    book.sheets.push_back({"Sheet1", row_xml(1, "") + row_xml(2, number_cell("B2", "")), "", ""});
    auto f = run_on(book, {.preset = 50});
    EXPECT_EQ(f.result, FilterOk);
    EXPECT_EQ(f.total, 0);
    EXPECT_EQ(f.progress, 0);
    ASSERT_TRUE(f.output);
    // nothing was written into the sheet: it is copied as it was
    EXPECT_EQ(f.part("xl/worksheets/sheet1.xml"), worksheet_xml(book.sheets[0]));
}

TEST(filter_results, failures_and_the_counters_they_leave) {
    auto book = build_workbook(column_of({rich_item({{"a", 12}}), rich_item({{"b", 12}})}));
    struct scenario {
        std::string name;
        filter_call call;
        FilterResult result;
        int32_t total, progress;
    } cases[] = {
        {"sheet -1", {.sheet = -1}, FilterRowsFailed, -7, -7},
        {"sheet past the end", {.sheet = 1}, FilterRowsFailed, -7, -7},
        {"empty column", {.column = ""}, FilterBadColumn, 2, -7},
        {"XFE", {.column = "XFE"}, FilterBadColumn, 2, -7},
        {"A1", {.column = "A1"}, FilterBadColumn, 2, -7},
        {"space", {.column = " A"}, FilterBadColumn, 2, -7},
        {"eight letters", {.column = "AAAAAAAA"}, FilterBadColumn, 2, -7},
        {"lower case", {.column = "a"}, FilterOk, 2, 2},
        {"XFD", {.column = "XFD"}, FilterOk, 2, 2},
    };
    for (const auto& c : cases) {
        auto f = run_on_bytes(book, c.call);
        EXPECT_EQ(f.result, c.result) << c.name;
        EXPECT_EQ(f.total, c.total) << c.name;
        EXPECT_EQ(f.progress, c.progress) << c.name;
        EXPECT_EQ(f.output.has_value(), c.result == FilterOk) << c.name;
    }
}

TEST(filter_results, files_that_are_not_workbooks_do_not_open) {
    struct scenario {
        std::string name, bytes;
        FilterResult result;
    } cases[] = {
        {"empty", "", FilterOpenFailed},
        {"old format", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'),
         FilterOpenFailed},
        {"random", std::string(1000, 'x'), FilterOpenFailed},
        {"zip without workbook", build_package({{"a.txt", "hello"}}), FilterRowsFailed},
    };
    for (const auto& c : cases) {
        auto f = run_on_bytes(c.bytes);
        EXPECT_EQ(f.result, c.result) << c.name;
        EXPECT_EQ(f.total, -7) << c.name;
    }
    int32_t progress = 3, total = 4;
    EXPECT_EQ(exFilter(nullptr, 0, "A", 5, &progress, &total), FilterOpenFailed);
    EXPECT_EQ(exFilter("/no/such/file.xlsx", 0, "A", 5, &progress, &total), FilterOpenFailed);
    EXPECT_EQ(progress, 3);
    EXPECT_EQ(total, 4);
}

TEST(filter_results, null_column_is_empty_letters) {
    temp_dir dir;
    write_file(dir / "a.xlsx", build_workbook(column_of({plain_item("x")})));
    int32_t progress = -1, total = -1;
    EXPECT_EQ(exFilter((dir / "a.xlsx").string().c_str(), 0, nullptr, 5, &progress, &total),
              FilterBadColumn);
    EXPECT_EQ(total, 1);
    EXPECT_EQ(progress, -1);
}

TEST(filter_rows, last_row_with_a_value_bounds_the_walk) {
    struct scenario {
        std::string name, sheet_data;
        int32_t rows;
    } cases[] = {
        {"trailing formatted rows",
         row_xml(1, number_cell("A1", "1")) +
             "<row r=\"2\" s=\"3\" customFormat=\"1\"/><row r=\"9\"><c r=\"B9\" s=\"1\"/></row>",
         1},
        {"formula only",
         row_xml(1, number_cell("A1", "1")) + "<row r=\"4\"><c r=\"C4\"><f>1+1</f></c></row>", 4},
        {"gap rows count", row_xml(2, number_cell("A2", "1")) + row_xml(7, number_cell("D7", "x")),
         7},
        {"rows without r", "<row><c><v>1</v></c></row><row/><row><c><v>2</v></c></row>", 3},
        {"empty shared string",
         row_xml(1, number_cell("A1", "1")) + row_xml(2, shared_cell("A2", 1)), 1},
        {"inline string", "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>x</t></is></c></row>",
         3},
        {"shared strings only, the last ones empty or out of range",
         row_xml(1, shared_cell("A1", 0)) + row_xml(2, shared_cell("A2", 1)) +
             row_xml(3, shared_cell("A3", 1) + shared_cell("B3", 0)) +
             row_xml(4, shared_cell("A4", 1)) + row_xml(5, shared_cell("A5", 7)),
         3},
        {"shared strings in rows out of order",
         row_xml(5, shared_cell("A5", 1)) + row_xml(2, shared_cell("A2", 0)) +
             row_xml(4, shared_cell("A4", 1)),
         2},
        {"shared string after a bad reference",
         row_xml(1, shared_cell("A1", 0)) + row_xml(2, shared_cell("XFE2", 0)) +
             row_xml(3, shared_cell("A3", 0)),
         1},
        {"bad reference stops",
         row_xml(1, number_cell("A1", "1")) + row_xml(2, number_cell("A2", "2")) +
             row_xml(3, number_cell("XFE3", "3")) + row_xml(4, number_cell("A4", "4")),
         2},
        {"row beyond the sheet",
         row_xml(2, number_cell("A2", "1")) + "<row r=\"1048577\"><c><v>1</v></c></row>", 2},
    };
    for (const auto& c : cases) {
        book_description book;
        book.sheets.push_back({"S", c.sheet_data, "", ""});
        book.shared_strings = shared_strings_xml({plain_item("a"), plain_item("")});
        auto f = run_on(book);
        EXPECT_EQ(f.result, FilterOk) << c.name;
        EXPECT_EQ(f.total, c.rows) << c.name;
    }
}

TEST(filter_rows, unreadable_row_numbers_and_damaged_rows_fail) {
    for (std::string data : {std::string("<row r=\"x1\"><c r=\"A1\"><v>1</v></c></row>"),
                             std::string("<row r=\"1\"><c r=\"A1\"><v>1</v></row>")}) {
        book_description book;
        book.sheets.push_back({"S", data, "", ""});
        auto f = run_on(book);
        EXPECT_EQ(f.result, FilterRowsFailed) << data;
        EXPECT_EQ(f.total, -7);
    }
}

TEST(filter_sheets, names_are_looked_up_in_their_allowed_form) {
    for (std::string name : {std::string("a/b"), std::string("[x]"), std::string(32, 'n')}) {
        book_description book;
        book.sheets.push_back({name, row_xml(1, number_cell("A1", "1")), "", ""});
        EXPECT_EQ(run_on(book).result, FilterRowsFailed) << name;
    }
    // 31 CJK characters are 93 bytes, and still a valid name
    std::string cjk;
    for (int i = 0; i < 31; ++i) cjk += "\xE8\xA1\xA8";
    book_description book;
    book.sheets.push_back({cjk, row_xml(1, number_cell("A1", "1")), "", ""});
    EXPECT_EQ(run_on(book).result, FilterOk);
}

TEST(filter_sheets, sheet_stored_with_an_empty_name) {
    book_description book;
    book.sheets.push_back({"", row_xml(1, number_cell("A1", "1")), "", ""});
    auto f = run_on(book);
    EXPECT_EQ(f.result, FilterNoSheetName);
    EXPECT_EQ(f.total, 1);
    EXPECT_EQ(f.progress, -7);
}

TEST(filter_sheets, second_sheet_and_hidden_sheets_by_position) {
    book_description book;
    book.sheets.push_back({"One", row_xml(1, shared_cell("A1", 0)), "", ""});
    book.sheets.push_back(
        {"Two", row_xml(1, shared_cell("A1", 1)) + row_xml(2, shared_cell("A2", 1)), "", ""});
    book.shared_strings =
        shared_strings_xml({rich_item({{"one", 12}}), rich_item({{"two", 12}, {"x", 1}})});
    auto f = run_on(book, {.sheet = 1});
    ASSERT_EQ(f.result, FilterOk);
    EXPECT_EQ(f.total, 2);
    EXPECT_EQ(f.text_of("A2", "xl/worksheets/sheet2.xml"), "two");
    EXPECT_EQ(f.part("xl/worksheets/sheet1.xml"), worksheet_xml(book.sheets[0]));
}

}  // namespace
}  // namespace tavrel::testing
