// exFilterEx over several columns and sheets in one pass, dry runs, the stats and the changes.
#include <algorithm>
#include <cstring>
#include <set>

#include "cells/cell_ref.h"
#include "filter_fixture.h"

namespace tavrel::testing {
namespace {

const char* kOutputName = "book_\xE5\xB7\xB2\xE8\xBF\x87\xE6\xBB\xA4.xlsx";

struct change {
    std::string sheet, cell, before, after;
    bool operator==(const change&) const = default;
};

void record_change(void* context, const char* sheet, const char* cell, const char* before,
                   const char* after) {
    static_cast<std::vector<change>*>(context)->push_back({sheet, cell, before, after});
}

struct pass_call {
    std::vector<std::string> columns{};
    std::vector<int32_t> sheets{};
    uint32_t modes = 0;
    double min_size = 10;
    std::string column = "A";
    int32_t sheet = 0;
};

struct pass_outcome {
    filtered out;
    TavrelFilterStats stats{-1, -1, -1, -1, -1};
    std::vector<change> changes;
    std::vector<std::string> files;  // the folder's names after the call
    TavrelFailure failure{};
};

pass_outcome run_pass(const std::string& bytes, const pass_call& call) {
    temp_dir dir;
    const auto source = dir / "book.xlsx";
    write_file(source, bytes);
    pass_outcome o;
    o.out.progress = o.out.total = -7;
    std::vector<const char*> columns;
    for (const std::string& column : call.columns) columns.push_back(column.c_str());
    const std::string path = source.string();
    TavrelFilterOptions options{};
    options.size = sizeof options;
    options.path = path.c_str();
    options.sheetIndex = call.sheet;
    options.column = call.column.c_str();
    options.minSize = call.min_size;
    options.progress = &o.out.progress;
    options.total = &o.out.total;
    options.modes = call.modes;
    options.columns = columns.data();
    options.columnCount = static_cast<uint32_t>(columns.size());
    options.sheetIndexes = call.sheets.data();
    options.sheetCount = static_cast<uint32_t>(call.sheets.size());
    options.stats = &o.stats;
    options.onChange = record_change;
    options.onChangeContext = &o.changes;
    options.failure = &o.failure;
    o.out.result = exFilterEx(&options);
    o.out.source_unchanged = file_contents(source) == bytes;
    EXPECT_TRUE(o.out.source_unchanged) << "the source changed";
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        o.files.push_back(entry.path().filename().string());
    }
    std::sort(o.files.begin(), o.files.end());
    if (std::filesystem::exists(dir / kOutputName)) {
        o.out.output.emplace(package_view::from_file(dir / kOutputName));
    }
    return o;
}

// A sheet whose columns A to E hold, in rows 1 to 3, "k<cell>" at 12 pt followed by "d" at
// 4 pt: a minimum of 10 keeps "k<cell>" and removes one character from each cell.
std::string grid_sheet_data(std::vector<std::string>& items) {
    std::string rows;
    for (unsigned row = 1; row <= 3; ++row) {
        std::string cells;
        for (char column = 'A'; column <= 'E'; ++column) {
            const std::string ref = column + std::to_string(row);
            cells += shared_cell(ref, items.size());
            items.push_back(rich_item({{"k" + ref, 12}, {"d", 4}}));
        }
        rows += row_xml(row, cells);
    }
    return rows;
}

book_description grid_book(const std::vector<std::string>& sheet_names = {"Data"}) {
    book_description book;
    std::vector<std::string> items;
    for (const std::string& name : sheet_names) {
        book.sheets.push_back({name, grid_sheet_data(items), "", ""});
    }
    book.shared_strings = shared_strings_xml(items);
    return book;
}

std::string sheet_part(int number) {
    return "xl/worksheets/sheet" + std::to_string(number) + ".xml";
}

TEST(filter_pass, several_columns_are_walked_in_one_pass_each_once) {
    struct scenario {
        std::vector<std::string> columns;
        std::string walked;  // the columns rewritten, ascending
    } cases[] = {
        {{"A", "C:E"}, "ACDE"},
        {{"e:C", "c", "A", "A"}, "ACDE"},  // ranges either way round, duplicates, either case
        {{"B", "b"}, "B"},
        {{"A:E"}, "ABCDE"},
        {{"D:D", "B:C"}, "BCD"},
    };
    const std::string bytes = build_workbook(grid_book());
    std::optional<std::string> first_sheet, first_table;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.walked);
        const auto o = run_pass(bytes, {.columns = c.columns});
        ASSERT_EQ(o.out.result, FilterOk);
        const int64_t rows = 3 * static_cast<int64_t>(c.walked.size());
        EXPECT_EQ(o.out.total, rows);
        EXPECT_EQ(o.out.progress, rows);
        EXPECT_EQ(o.stats.rowsWalked, rows);
        EXPECT_EQ(o.stats.cellsChanged, rows);
        EXPECT_EQ(o.stats.charactersRemoved, rows);
        std::vector<change> expected;
        for (char column : c.walked) {
            for (int row = 1; row <= 3; ++row) {
                const std::string ref = column + std::to_string(row);
                expected.push_back({"Data", ref, "k" + ref + "d", "k" + ref});
            }
        }
        EXPECT_EQ(o.changes, expected);  // in column and row order
        for (char column = 'A'; column <= 'E'; ++column) {
            for (int row = 1; row <= 3; ++row) {
                const std::string ref = column + std::to_string(row);
                const bool walked = c.walked.find(column) != std::string::npos;
                EXPECT_EQ(o.out.text_of(ref), walked ? "k" + ref : "k" + ref + "d") << ref;
            }
        }
        if (c.walked == "ACDE") {
            // the order and repetition of the list change nothing in the copy
            if (!first_sheet) {
                first_sheet = o.out.part(sheet_part(1));
                first_table = o.out.part("xl/sharedStrings.xml");
            } else {
                EXPECT_EQ(o.out.part(sheet_part(1)), *first_sheet);
                EXPECT_EQ(o.out.part("xl/sharedStrings.xml"), *first_table);
            }
        }
    }
}

// Makes the second sheet of a three-sheet grid book a chart sheet.
std::string book_with_chart_sheet() {
    auto parts = workbook_parts(grid_book({"One", "Chart", "Three"}));
    for (part& p : parts) {
        if (p.name == "xl/_rels/workbook.xml.rels") {
            const std::string worksheet =
                "relationships/worksheet\" Target=\"worksheets/sheet2.xml";
            const size_t at = p.data.find(worksheet);
            EXPECT_NE(at, std::string::npos);
            p.data.replace(at, std::strlen("relationships/worksheet"), "relationships/chartsheet");
        } else if (p.name == sheet_part(2)) {
            p.data = "<chartsheet xmlns=\"" + std::string(kMainNamespace) + "\"/>";
        }
    }
    return build_package(parts);
}

TEST(filter_pass, several_sheets_are_walked_in_workbook_order) {
    struct scenario {
        std::vector<int32_t> sheets;
        uint32_t modes;
        std::vector<int> walked;  // sheet parts rewritten
        int64_t rows;
    } cases[] = {
        {{2, 0}, 0, {1, 3}, 6},
        {{0, 2, 0, 2}, 0, {1, 3}, 6},
        {{}, TavrelModeAllSheets, {1, 3}, 6},   // the chart sheet is not a worksheet
        {{1}, TavrelModeAllSheets, {1, 3}, 6},  // all sheets, whatever the list says
        {{0, 1}, 0, {1}, 3},                    // a chart sheet named has no rows, as alone
    };
    const std::string bytes = book_with_chart_sheet();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sheets) + " modes " + std::to_string(c.modes));
        const auto o =
            run_pass(bytes, {.columns = {"A", "C"}, .sheets = c.sheets, .modes = c.modes});
        ASSERT_EQ(o.out.result, FilterOk);
        EXPECT_EQ(o.out.total, c.rows * 2);
        EXPECT_EQ(o.out.progress, c.rows * 2);
        EXPECT_EQ(o.stats.rowsWalked, c.rows * 2);
        std::vector<std::string> sheets_reported;
        for (const change& ch : o.changes) {
            if (sheets_reported.empty() || sheets_reported.back() != ch.sheet) {
                sheets_reported.push_back(ch.sheet);
            }
        }
        std::vector<std::string> expected_sheets;
        for (int number : c.walked) expected_sheets.push_back(number == 1 ? "One" : "Three");
        EXPECT_EQ(sheets_reported, expected_sheets);
        for (int number : {1, 3}) {
            const bool walked =
                std::find(c.walked.begin(), c.walked.end(), number) != c.walked.end();
            EXPECT_EQ(o.out.text_of("A1", sheet_part(number)), walked ? "kA1" : "kA1d");
            EXPECT_EQ(o.out.text_of("C3", sheet_part(number)), walked ? "kC3" : "kC3d");
            EXPECT_EQ(o.out.text_of("B1", sheet_part(number)), "kB1d");
        }
    }
}

TEST(filter_pass, an_entry_that_is_not_valid_fails_the_whole_call_before_anything_is_written) {
    struct scenario {
        std::vector<std::string> columns;
        std::vector<int32_t> sheets;
        FilterResult result;
        int32_t total;  // the counters otherwise stay as preset (-7)
    } cases[] = {
        {{"A", "1"}, {}, FilterBadColumn, 3},
        {{"A", ""}, {}, FilterBadColumn, 3},
        {{"A", "C:"}, {}, FilterBadColumn, 3},
        {{"A", "XFE"}, {}, FilterBadColumn, 3},
        {{"A:B:C"}, {}, FilterBadColumn, 3},
        {{"A", "B"}, {0, 7}, FilterRowsFailed, -7},
        {{"A", "B"}, {-1, 0}, FilterRowsFailed, -7},
        {{"A", "1"}, {0, 7}, FilterRowsFailed, -7},  // the sheets are checked first, as alone
    };
    const std::string bytes = build_workbook(grid_book());
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.columns) + ::testing::PrintToString(c.sheets));
        const auto o = run_pass(bytes, {.columns = c.columns, .sheets = c.sheets});
        EXPECT_EQ(o.out.result, c.result);
        EXPECT_EQ(o.out.total, c.total);
        EXPECT_EQ(o.out.progress, -7);
        EXPECT_EQ(o.files, std::vector<std::string>{"book.xlsx"});
        EXPECT_TRUE(o.changes.empty());
        EXPECT_EQ(o.stats.rowsWalked, 0);
        EXPECT_EQ(o.stats.cellsChanged, 0);
        EXPECT_EQ(o.stats.charactersRemoved, 0);
    }
}

TEST(filter_pass, merged_ranges_over_several_columns_are_rewritten_once) {
    // A5:C5 spans three listed columns, B2:B4 three rows; a minimum above 9 would empty a
    // top-left cell read back after its first rewrite
    const std::vector<std::string> items = {
        rich_item({{"top", 12}, {"x", 4}}),
        rich_item({{"mid", 12}, {"y", 4}}),
        rich_item({{"one", 12}, {"z", 4}}),
    };
    book_description book;
    book.sheets.push_back({"Data",
                           row_xml(1, shared_cell("A1", 2) + shared_cell("C1", 2)) +
                               row_xml(2, shared_cell("B2", 1)) + row_xml(5, shared_cell("A5", 0)),
                           "",
                           "<mergeCells count=\"2\"><mergeCell ref=\"A5:C5\"/><mergeCell "
                           "ref=\"B2:B4\"/></mergeCells>"});
    book.shared_strings = shared_strings_xml(items);
    const std::string bytes = build_workbook(book);

    const auto o = run_pass(bytes, {.columns = {"A:C"}});
    ASSERT_EQ(o.out.result, FilterOk);
    const std::vector<change> expected = {
        {"Data", "A1", "onez", "one"},
        {"Data", "A5", "topx", "top"},
        {"Data", "B2", "midy", "mid"},
        {"Data", "C1", "onez", "one"},
    };
    EXPECT_EQ(o.changes, expected);
    EXPECT_EQ(o.out.text_of("A5"), "top");
    EXPECT_EQ(o.out.text_of("B2"), "mid");
    const auto cells = o.out.cells();
    for (const char* passed_over : {"B3", "B4", "B5", "C5"}) {
        EXPECT_EQ(cells.count(passed_over), 0u) << passed_over;
    }
    EXPECT_EQ(o.stats.rowsWalked, 15);
    EXPECT_EQ(o.stats.cellsChanged, 4);

    // one column alone keeps exFilter's rule: B2 is read back and rewritten for rows 3 and 4,
    // and listed once, from its text before the first rewrite to its text after the last
    const auto alone = run_pass(bytes, {.columns = {"B"}});
    ASSERT_EQ(alone.out.result, FilterOk);
    EXPECT_EQ(alone.out.text_of("B2"), "");
    const std::vector<change> alone_expected = {
        {"Data", "B2", "midy", ""}, {"Data", "A5", "topx", "top"},  // row 5 of column B lands on A5
    };
    EXPECT_EQ(alone.changes, alone_expected);
}

// One cell of each kind in column A; the minimum of 10 keeps "keep".
book_description cell_kinds_book() {
    const std::vector<std::string> items = {
        rich_item({{"keep", 12}, {"\xE5\xB0\x8F", 4}}),  // a CJK character dropped
        rich_item({{"keep", 12}, {"all", 14}}), plain_item("plain"),
        rich_item({{"bare", std::nullopt}}),  // no properties: never kept
    };
    const std::string rows =
        row_xml(1, shared_cell("A1", 0)) + row_xml(2, shared_cell("A2", 1)) +
        row_xml(3, shared_cell("A3", 2)) + row_xml(4, number_cell("A4", "42")) +
        row_xml(5, inline_cell("A5", "inline")) + row_xml(6, "<c r=\"A6\" t=\"b\"><v>1</v></c>") +
        row_xml(7, "<c r=\"A7\" t=\"e\"><v>#N/A</v></c>") +
        row_xml(8, "<c r=\"A8\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>") +
        row_xml(9, "<c r=\"A9\"/>") + row_xml(10, shared_cell("A10", 3)) +
        row_xml(11, shared_cell("A11", 99)) +  // outside the table
        row_xml(12, shared_cell("B12", 2));
    book_description book;
    book.sheets.push_back({"Kinds", rows, "", ""});
    book.shared_strings = shared_strings_xml(items);
    return book;
}

TEST(filter_pass, a_dry_run_writes_nothing_and_reports_what_a_real_run_changes) {
    const std::string bytes = build_workbook(cell_kinds_book());
    const auto dry = run_pass(bytes, {.modes = TavrelModeDryRun});
    ASSERT_EQ(dry.out.result, FilterOk);
    EXPECT_EQ(dry.files, std::vector<std::string>{"book.xlsx"});
    EXPECT_EQ(dry.out.total, 12);
    EXPECT_EQ(dry.out.progress, 12);

    const std::vector<change> expected = {
        {"Kinds", "A1", "keep\xE5\xB0\x8F", "keep"},
        {"Kinds", "A3", "plain", ""},
        {"Kinds", "A4", "42", ""},
        {"Kinds", "A5", "inline", ""},
        {"Kinds", "A6", "1", ""},
        {"Kinds", "A7", "#N/A", ""},
        {"Kinds", "A8", "ab", ""},
        {"Kinds", "A10", "bare", ""},
    };
    EXPECT_EQ(dry.changes, expected);
    EXPECT_EQ(dry.stats.rowsWalked, 12);
    EXPECT_EQ(dry.stats.cellsChanged, 8);
    EXPECT_EQ(dry.stats.charactersRemoved, 1 + 5 + 2 + 6 + 1 + 4 + 2 + 4);

    const auto real = run_pass(bytes, {});
    ASSERT_EQ(real.out.result, FilterOk);
    EXPECT_EQ(real.changes, dry.changes);
    EXPECT_EQ(real.stats.rowsWalked, dry.stats.rowsWalked);
    EXPECT_EQ(real.stats.cellsChanged, dry.stats.cellsChanged);
    EXPECT_EQ(real.stats.charactersRemoved, dry.stats.charactersRemoved);
    // the copy holds what the changes say, and every other cell of the column shows what it
    // showed before
    std::set<std::string> changed;
    for (const change& c : real.changes) {
        changed.insert(c.cell);
        EXPECT_EQ(real.out.text_of(c.cell), c.after) << c.cell;
    }
    EXPECT_EQ(real.out.text_of("A2"), "keepall");
    EXPECT_EQ(real.out.text_of("A9"), "");
    EXPECT_EQ(real.out.text_of("A11"), "");
    EXPECT_EQ(changed.size(), 8u);
}

TEST(filter_pass, cells_sharing_a_large_item_are_each_reported) {
    // an item of 1 KiB or more is read once for all the cells that refer to it
    const std::string kept(1500, 'k');
    book_description book;
    std::string rows;
    for (unsigned row = 1; row <= 4; ++row) {
        rows += row_xml(row, shared_cell("A" + std::to_string(row), 0));
    }
    book.sheets.push_back({"Big", rows, "", ""});
    book.shared_strings = shared_strings_xml({rich_item({{kept, 12}, {"d", 4}})});
    const std::string bytes = build_workbook(book);
    for (uint32_t modes : {0u, uint32_t{TavrelModeDryRun}}) {
        const auto o = run_pass(bytes, {.modes = modes});
        ASSERT_EQ(o.out.result, FilterOk);
        ASSERT_EQ(o.changes.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(o.changes[i], (change{"Big", "A" + std::to_string(i + 1), kept + "d", kept}));
        }
        EXPECT_EQ(o.stats.charactersRemoved, 4);
        if (modes == 0) {
            EXPECT_EQ(o.out.text_of("A4"), kept);
        }
    }
}

TEST(filter_pass, a_dry_run_leaves_an_earlier_copy_and_the_output_folder_alone) {
    temp_dir dir;
    const auto source = dir / "book.xlsx";
    write_file(source, build_workbook(grid_book()));
    write_file(dir / kOutputName, "earlier copy");
    const std::string path = source.string();
    const std::string elsewhere = (dir / "missing" / "out.xlsx").string();
    for (const char* output : {static_cast<const char*>(nullptr), elsewhere.c_str()}) {
        TavrelFilterStats stats{-1, -1, -1, -1, -1};
        TavrelFilterOptions options{};
        options.size = sizeof options;
        options.path = path.c_str();
        options.column = "A";
        options.minSize = 10;
        options.outputPath = output;
        options.modes = TavrelModeDryRun;
        options.stats = &stats;
        EXPECT_EQ(exFilterEx(&options), FilterOk);
        EXPECT_EQ(stats.cellsChanged, 3);
    }
    EXPECT_EQ(file_contents(dir / kOutputName), "earlier copy");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    size_t names = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++names;
    }
    EXPECT_EQ(names, 2u);  // no temporary file either
}

TEST(filter_pass, one_sheet_and_one_column_through_the_lists_match_exfilter) {
    // a vertical merge with a minimum above 9 is where a once-per-cell rule would differ
    book_description book = column_of({rich_item({{"mid", 12}, {"y", 4}}), rich_item({{"z", 4}})});
    book.sheets[0].after_sheet_data =
        "<mergeCells count=\"1\"><mergeCell ref=\"A1:A2\"/></mergeCells>";
    const std::string bytes = build_workbook(book);
    const auto plain = run_on_bytes(bytes, {.column = "A", .min_size = 10});
    ASSERT_EQ(plain.result, FilterOk);
    for (const pass_call& call : {pass_call{.columns = {"a"}, .sheets = {0}},
                                  pass_call{.columns = {"A:A", "A"}}, pass_call{}}) {
        const auto o = run_pass(bytes, call);
        ASSERT_EQ(o.out.result, FilterOk);
        EXPECT_EQ(o.out.total, plain.total);
        EXPECT_EQ(o.out.progress, plain.progress);
        for (const std::string& name : plain.output->names()) {
            EXPECT_EQ(o.out.part(name), plain.part(name)) << name;
        }
    }
}

TEST(filter_pass, a_walk_that_reports_writes_the_styles_and_items_one_that_does_not_writes) {
    // Without a report the walk writes a cell's style and item in one step; with one, through
    // SetCellRuns. Cells whose style reads as 0 in different ways take the column's style alike,
    // and equal texts share one item either way.
    const char* styles[] = {"", " s=\"0\"", " s=\"4\"", " s=\"x\"", " s=\"\"", " s=\"00\""};
    for (const char* columns : {"", "<cols><col min=\"1\" max=\"1\" style=\"7\"/></cols>"}) {
        SCOPED_TRACE(columns);
        std::vector<std::string> items;
        std::string rows;
        for (size_t n = 1; n <= std::size(styles) * 2; ++n) {
            const std::string text = "kept " + std::to_string(n % 4);
            items.push_back(rich_item({{text, 12}, {"x", 4}}));
            const std::string ref = "A" + std::to_string(n);
            rows += row_xml(static_cast<unsigned>(n),
                            "<c r=\"" + ref + "\"" + styles[(n - 1) % std::size(styles)] +
                                " t=\"s\"><v>" + std::to_string(n - 1) + "</v></c>");
        }
        book_description book;
        book.sheets.push_back({"Sheet1", rows, columns, ""});
        book.shared_strings = shared_strings_xml(items);
        const std::string bytes = build_workbook(book);
        const auto plain = run_on_bytes(bytes);
        ASSERT_EQ(plain.result, FilterOk);
        const auto reported = run_pass(bytes, {});
        ASSERT_EQ(reported.out.result, FilterOk);
        for (const std::string& name : plain.output->names()) {
            EXPECT_EQ(reported.out.part(name), plain.part(name)) << name;
        }
    }
}

TEST(filter_pass, options_of_the_first_version_ignore_what_follows_them) {
    const std::string bytes = build_workbook(grid_book());
    temp_dir dir;
    const auto source = dir / "book.xlsx";
    write_file(source, bytes);
    const std::string path = source.string();
    // the fields a first-version caller never wrote hold garbage
    TavrelFilterOptions options;
    std::memset(&options, 0xA5, sizeof options);
    options.size = static_cast<uint32_t>(offsetof(TavrelFilterOptions, failure) + sizeof(void*));
    int32_t progress = -7, total = -7;
    options.path = path.c_str();
    options.sheetIndex = 0;
    options.column = "B";
    options.minSize = 10;
    options.progress = &progress;
    options.total = &total;
    options.outputPath = nullptr;
    options.failure = nullptr;
    EXPECT_EQ(exFilterEx(&options), FilterOk);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(progress, 3);
    filtered f;
    f.output.emplace(package_view::from_file(dir / kOutputName));
    EXPECT_EQ(f.text_of("B1"), "kB1");
    EXPECT_EQ(f.text_of("A1"), "kA1d");
}

// Many columns of wide rows: each cell is found where it is however far into its row it lies,
// in rows whose cells ascend (with gaps, cells that follow the one before without a reference,
// and cells of another shape, as the lookup goes on from where the last one stopped) and rows
// whose cells do not (where the first cell of a column is the one, as a row is read in order).
TEST(filter_pass, many_columns_of_wide_rows_find_every_cell) {
    constexpr uint32_t kColumns = 1500;
    enum class shape { ascending_with_gaps, unreferenced_and_other_shapes, descending };
    std::vector<std::string> items;
    std::set<std::string> present;
    std::string rows;
    unsigned row = 0;
    for (const shape kind :
         {shape::ascending_with_gaps, shape::unreferenced_and_other_shapes, shape::descending}) {
        ++row;
        std::vector<std::string> cells;
        for (uint32_t column = 1; column <= kColumns; ++column) {
            const std::string ref = tavrel::workbook::CellName(column, row);
            const size_t index = items.size();
            const std::string value = "><v>" + std::to_string(index) + "</v></c>";
            std::string cell;
            if (kind == shape::ascending_with_gaps) {
                if (column % 3 == 0) continue;
                cell = shared_cell(ref, index);
            } else if (kind == shape::unreferenced_and_other_shapes) {
                // a cell without a reference is the column after the one before it
                cell = column % 4 == 1   ? "<c t=\"s\"" + value
                       : column % 4 == 2 ? "<c t=\"s\" r=\"" + ref + "\"" + value
                                         : shared_cell(ref, index);
            } else {
                cell = shared_cell(ref, index);
            }
            items.push_back(rich_item({{"k" + ref, 12}, {"d", 4}}));
            present.insert(ref);
            cells.push_back(cell);
        }
        if (kind == shape::descending) {
            std::reverse(cells.begin(), cells.end());
            // a second cell of a column, later in the row, is not the one a look-up finds
            for (uint32_t column = 5; column <= kColumns; column += 5) {
                const std::string ref = tavrel::workbook::CellName(column, row);
                cells.push_back(shared_cell(ref, items.size()));
                items.push_back(rich_item({{"second", 12}}));
            }
        }
        std::string joined;
        for (const std::string& cell : cells) joined += cell;
        rows += row_xml(row, joined);
    }
    book_description book;
    book.sheets.push_back({"Data", rows, "", ""});
    book.shared_strings = shared_strings_xml(items);
    const pass_outcome o = run_pass(build_workbook(book), {.columns = {"A:BER"}});
    ASSERT_EQ(o.out.result, FilterOk);
    std::set<std::string> changed;
    for (const change& c : o.changes) {
        EXPECT_EQ(c.before, "k" + c.cell + "d");
        EXPECT_EQ(c.after, "k" + c.cell);
        changed.insert(c.cell);
    }
    EXPECT_EQ(changed, present);
}

// A walk costs a patch and a share of the save per cell it visits, and a cell of a row the sheet
// lacks what it compresses to in the copy: a sheet of a few bytes whose last row is the sheet's
// last, walked in every column, would need tens of gigabytes. It is refused before anything is
// counted or written, while one column of it is filtered.
TEST(filter_pass, a_walk_beyond_the_memory_budget_is_refused_before_it_starts) {
    book_description book;
    book.sheets.push_back(
        {"Far", "<row r=\"1048576\"><c r=\"A1048576\"><v>1</v></c></row>", "", ""});
    const std::string bytes = build_workbook(book);
    const pass_outcome refused = run_pass(bytes, {.columns = {"A:XFD"}});
    EXPECT_EQ(refused.out.result, FilterOpenFailed);
    EXPECT_EQ(refused.failure.reason, TavrelReasonOverMemoryBudget);
    EXPECT_EQ(refused.out.total, -7);  // not written
    EXPECT_EQ(refused.out.progress, -7);
    EXPECT_EQ(refused.files, std::vector<std::string>{"book.xlsx"});

    const pass_outcome one_column = run_pass(bytes, {.columns = {"B"}});
    EXPECT_EQ(one_column.out.result, FilterOk);
    EXPECT_EQ(one_column.out.total, 1048576);
}

}  // namespace
}  // namespace tavrel::testing
