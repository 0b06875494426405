// Rows the sheet has no element for are written at once, a stretch in one step per column; the
// copy, the counters and every report must be those of the walk row by row, whatever lies in
// or around the stretch.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <tuple>

#include "call/column_walk.h"
#include "filter_fixture.h"

namespace tavrel::testing {
namespace {

// Checks that a tuning threshold for the filter changes speed only, not results. Small workbooks
// with large row gaps are built in memory, then each is filtered through exFilterEx under several
// column and mode choices. Every combination runs first with a threshold no gap can reach, which
// forces the row-by-row walk, and then with a threshold of one and with the usual one. Each run
// collects all it can observe into one outcome, and outcomes are compared whole. The threshold is
// a global that run() changes and puts back, so the runs depend on being made one after another.
const char* kOutputName = "book_\xE5\xB7\xB2\xE8\xBF\x87\xE6\xBB\xA4.xlsx";

struct reported {
    std::vector<std::string> changes, kept;
};

// The context must be the address of a reported, as run() passes it. The texts are copied into one
// string, and since entries are appended, the order of reports is compared too. Sheet Data, cell
// A2, before "keepdrop" and after "keep" give "Data!A2:keepdrop>keep".
void record_change(void* context, const char* sheet, const char* cell, const char* before,
                   const char* after) {
    static_cast<reported*>(context)->changes.push_back(std::string(sheet) + "!" + cell + ":" +
                                                       before + ">" + after);
}

void record_kept(void* context, const char* sheet, const char* cell, int32_t why,
                 const char* table) {
    static_cast<reported*>(context)->kept.push_back(std::string(sheet) + "!" + cell + ":" +
                                                    std::to_string(why) + ":" + table);
}

// What one call gives: its result, counters, stats, reports and the copy's parts, inflated.
struct outcome {
    // These starting values are the same for every run, so a field that one walk sets and the
    // other leaves alone shows up as a difference.
    FilterResult result = -1;
    int32_t progress = -7, total = -7;
    TavrelFilterStats stats{};
    int64_t emptied = -1, skipped = -1;
    reported reports;
    std::vector<std::pair<std::string, std::string>> parts;
    auto fields() const {
        // Ties references rather than copies, so the tuple must not outlive the outcome. Only what
        // is listed here takes part in the comparison; a new member has to be added to be checked.
        return std::tie(result, progress, total, stats.rowsWalked, stats.cellsChanged,
                        stats.cellsKept, stats.charactersRemoved, emptied, skipped, reports.changes,
                        reports.kept, parts);
    }
    bool operator==(const outcome& o) const { return fields() == o.fields(); }
};

struct call {
    const char* columns;
    uint32_t modes = 0;
    bool texts = true;  // a change callback wants the texts; else only the stats count them
    bool dry_run = false;
};

outcome run(const std::string& bytes, const call& c, uint32_t at_once_from) {
    // Kept so that the usual threshold is back after the call; the test reads it again to choose
    // its second stretch length.
    const uint32_t before = filter::rows_written_at_once_from;
    filter::rows_written_at_once_from = at_once_from;
    temp_dir dir;
    const auto source = dir / "book.xlsx";
    write_file(source, bytes);
    outcome o;
    const std::string path = source.string();
    // "B,D:E" is two entries, as the command line hands them over
    std::vector<std::string> columns;
    // For "B,D:E" the first pass takes "B" and drops two characters, leaving "D:E". The next find
    // gives npos, which the min turns into the length 3, so the last entry is taken whole and the
    // rest becomes empty.
    for (std::string_view rest = c.columns; !rest.empty();) {
        const size_t comma = std::min(rest.find(','), rest.size());
        columns.emplace_back(rest.substr(0, comma));
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    std::vector<const char*> column_list;
    // The pointers are taken only once columns is complete, because growing that vector could move
    // its strings and leave earlier pointers dangling.
    for (const std::string& column : columns) column_list.push_back(column.c_str());
    TavrelFilterOptions options{};
    options.size = sizeof options;
    options.path = path.c_str();
    // Lies between the sizes 12 and 4 that sparse_book() gives its runs, so both kept and dropped
    // text occur.
    options.minSize = 10;
    options.progress = &o.progress;
    options.total = &o.total;
    options.modes = c.modes | (c.dry_run ? TavrelModeDryRun : 0);
    options.columns = column_list.data();
    options.columnCount = static_cast<uint32_t>(column_list.size());
    options.stats = &o.stats;
    options.cellsEmptied = &o.emptied;
    options.cellsSkipped = &o.skipped;
    if (c.texts) {
        options.onChange = record_change;
        options.onChangeContext = &o.reports;
    }
    options.onKept = record_kept;
    options.onKeptContext = &o.reports;
    o.result = exFilterEx(&options);
    filter::rows_written_at_once_from = before;
    // Without a copy on disk the parts stay empty, and the comparison then rests on the result,
    // counters and reports.
    if (std::filesystem::exists(dir / kOutputName)) {
        const package_view copy = package_view::from_file(dir / kOutputName);
        for (const std::string& name : copy.names()) {
            o.parts.emplace_back(name, copy.part(name).value_or("(does not extract)"));
        }
        // Sorted by name, so the order of entries in the package does not count as a difference.
        std::sort(o.parts.begin(), o.parts.end());
    }
    return o;
}

std::string table_part(const std::string& ref, const std::string& attributes) {
    return "<table xmlns=\"" + std::string(kMainNamespace) +
           "\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"" + ref + "\" " + attributes + "/>";
}

// A sheet of rich cells in rows `rows`, in columns A and C, and whatever `after` adds.
book_description sparse_book(const std::vector<unsigned>& rows, std::string after = {},
                             std::string before = {}) {
    std::vector<std::string> items = {rich_item({{"keep", 12}, {"drop", 4}}),
                                      rich_item({{"small", 4}})};
    std::string data;
    // Rows are written in the order given, so callers list them ascending; the numbers left out
    // become the gaps.
    for (unsigned row : rows) {
        const std::string n = std::to_string(row);
        // Column A takes item 0 in even rows and item 1 in odd ones: A2 holds "keep" and "drop",
        // A3 only "small", which is below the minimum. Column C holds item 0 in every row, and B
        // has no cells.
        data += row_xml(row, shared_cell("A" + n, row % 2) + shared_cell("C" + n, 0, 1));
    }
    book_description book;
    book.sheets.push_back({"Data", data, std::move(before), std::move(after)});
    book.shared_strings = shared_strings_xml(items);
    return book;
}

void add_table(book_description& book, const std::string& ref, const std::string& attributes) {
    // Appended, so anything the book already has after its sheet data stays in front. The rId1
    // here must match the relationship added below, and as the id and part names are fixed, a book
    // can take one table this way.
    book.sheets[0].after_sheet_data +=
        "<tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts>";
    book.extra_parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                                "2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
                                    std::string(kRelationshipsNamespace) +
                                    "/table\" Target=\"../tables/table1.xml\"/></Relationships>"});
    book.extra_parts.push_back({"xl/tables/table1.xml", table_part(ref, attributes)});
}

TEST(rows_at_once, give_what_the_walk_row_by_row_gives) {
    // All three ranges lie in the gap from row 2 to 2999: one within a single column, one across
    // two columns, and one ending just before the gap does.
    const std::string merges =
        "<mergeCells count=\"3\"><mergeCell ref=\"A1500:A1600\"/><mergeCell ref=\"B100:C200\"/>"
        "<mergeCell ref=\"A2990:B2995\"/></mergeCells>";
    // Styles B and C but not A or D, so a call over A:D meets both kinds of column in the same
    // gap.
    const std::string styled_columns = "<cols><col min=\"2\" max=\"3\" style=\"1\"/></cols>";
    // The table lies wholly inside the gap from row 3 to 2999, with its totals in row 700.
    book_description table_book = sparse_book({1, 2, 3000});
    add_table(table_book, "A500:B700", "totalsRowCount=\"1\"");
    // Here the first and last rows of the table have cells, so one gap ends right above the table
    // and the next, rows 501 to 999, is inside it.
    book_description table_with_cells = sparse_book({1, 500, 1000});
    add_table(table_with_cells, "A500:C1000", "totalsRowCount=\"1\"");
    const struct {
        const char* name;
        book_description book;
    } books[] = {
        {"a gap at the start", sparse_book({2000, 2001, 2003})},
        {"a gap between rows", sparse_book({1, 2, 3, 3000, 3001})},
        {"a gap up to the last row", sparse_book({1, 2, 4000})},
        {"gaps of every length", sparse_book({1, 3, 6, 10, 30, 31, 300, 302, 2000})},
        {"merged ranges inside the gap", sparse_book({1, 3000}, merges)},
        {"column styles", sparse_book({1, 3000}, {}, styled_columns)},
        {"a table inside the gap", table_book},
        {"a table with cells around the gap", table_with_cells},
        {"a short sheet", sparse_book({1, 40})},
        {"one far row", sparse_book({100000})},
    };
    // Only A and C hold cells, so "B,D:E" selects columns without any, while "A:D" mixes both
    // kinds.
    const call calls[] = {
        {"A"},
        {"A:D"},
        {"B,D:E", 0, false},
        {"A:C", 0, true, true},
        {"A:C", TavrelModeAsShown},
        {"A:C", TavrelModeKeepFormat, false},
        {"A", TavrelModeAsShown | TavrelModeKeepFormat},
    };
    for (const auto& [name, book] : books) {
        // Built once per book, so every run compared reads the same bytes.
        const std::string bytes = build_workbook(book);
        for (const call& c : calls) {
            if (std::string(name) == "one far row" && std::string(c.columns) != "A:D") {
                continue;  // a hundred thousand rows a column: one call shows it
            }
            // No sheet has a gap this long, so nothing is written at once and this outcome is the
            // reference.
            const outcome by_row = run(bytes, c, std::numeric_limits<uint32_t>::max());
            // Stops the test here, since two runs failing alike would compare equal and prove
            // nothing.
            ASSERT_EQ(by_row.result, FilterOk) << name << ", columns " << c.columns;
            // every stretch at once, even of one row, and the stretches of the usual length
            for (const uint32_t from : {1u, filter::rows_written_at_once_from}) {
                const outcome at_once = run(bytes, c, from);
                EXPECT_TRUE(at_once == by_row) << name << ", columns " << c.columns << ", modes "
                                               << c.modes << ", stretches from " << from;
            }
        }
    }
}

}  // namespace
}  // namespace tavrel::testing
