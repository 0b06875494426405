// Cells a walk leaves as they were because their text cannot be read or written are counted
// (cellsSkipped), in every mode, whether the read-ahead helper read them or the walk did; a
// caller of an older options version never sees the field written.
#include <cstddef>

#include "filter_fixture.h"

namespace tavrel::testing {
namespace {

// The most UTF-8 bytes a cell holds, as Excel limits it.
constexpr size_t kCellLimit = 32767;

struct skipped_outcome {
    FilterResult result = -1;
    int64_t cells_skipped = -1;
    int64_t cells_changed = -1;
};

skipped_outcome filter_counting_skips(const std::string& book, uint32_t modes,
                                      uint32_t options_size = sizeof(TavrelFilterOptions)) {
    temp_dir dir;
    const auto source = dir / "book.xlsx";
    const auto output = dir / "copy.xlsx";
    write_file(source, book);
    const std::string path = source.string(), output_path = output.string();
    skipped_outcome out;
    TavrelFilterStats stats{};
    TavrelFilterOptions options{};
    options.size = options_size;
    options.path = path.c_str();
    options.column = "A";
    options.minSize = 5;
    options.outputPath = output_path.c_str();
    options.modes = modes;
    options.stats = &stats;
    options.cellsSkipped = &out.cells_skipped;
    out.result = exFilterEx(&options);
    out.cells_changed = stats.cellsChanged;
    return out;
}

// Column A of `rows` rows: every tenth cell (rows 1, 11, 21, ...) keeps a text longer than a cell
// holds, the others a short one; `row_cell_attributes` go on each cell.
std::string book_of(unsigned rows, const std::string& row_cell_attributes = "") {
    book_description book;
    book.shared_strings =
        shared_strings_xml({rich_item({{std::string(kCellLimit + 1, 'x'), 12}, {"drop", 3}}),
                            rich_item({{"keep", 12}, {"drop", 3}})});
    std::string data;
    for (unsigned row = 1; row <= rows; ++row) {
        const std::string ref = "A" + std::to_string(row);
        data += "<row r=\"" + std::to_string(row) + "\"><c r=\"" + ref + "\" t=\"s\"" +
                row_cell_attributes + "><v>" + (row % 10 == 1 ? "0" : "1") + "</v></c></row>";
    }
    book.sheets = {{"Sheet1", data}};
    return build_workbook(book);
}

TEST(skipped_cells, each_cell_whose_text_cannot_be_written_is_counted_in_every_mode) {
    const uint32_t all_modes[] = {0,
                                  TavrelModeAsShown,
                                  TavrelModeKeepFormat,
                                  TavrelModeAsShown | TavrelModeKeepFormat,
                                  TavrelModeDryRun,
                                  TavrelModeDryRun | TavrelModeAsShown};
    // 12 rows are read by the walk alone, 300 with the helper reading ahead
    for (const unsigned rows : {12u, 300u}) {
        const std::string book = book_of(rows);
        for (const uint32_t modes : all_modes) {
            SCOPED_TRACE("rows " + std::to_string(rows) + ", modes " + std::to_string(modes));
            const skipped_outcome out = filter_counting_skips(book, modes);
            EXPECT_EQ(out.result, FilterOk);
            EXPECT_EQ(out.cells_skipped, (rows + 9) / 10);
            EXPECT_EQ(out.cells_changed, rows - (rows + 9) / 10);
        }
    }
}

TEST(skipped_cells, a_sheet_whose_cells_cannot_be_read_counts_every_cell_walked) {
    // a namespace declared within the rows: the rows are counted, but no cell can be read
    const std::string book = book_of(20, " xmlns:o=\"urn:other\"");
    for (const uint32_t modes : {0u, unsigned{TavrelModeAsShown}, unsigned{TavrelModeKeepFormat}}) {
        SCOPED_TRACE(modes);
        const skipped_outcome out = filter_counting_skips(book, modes);
        EXPECT_EQ(out.result, FilterOk);
        EXPECT_EQ(out.cells_skipped, 20);
        EXPECT_EQ(out.cells_changed, 0);
    }
}

TEST(skipped_cells, a_caller_of_an_older_version_never_sees_the_count_written) {
    const skipped_outcome out = filter_counting_skips(
        book_of(12), 0, offsetof(TavrelFilterOptions, cellsSkipped));  // up to version 6
    EXPECT_EQ(out.result, FilterOk);
    EXPECT_EQ(out.cells_skipped, -1);
    EXPECT_EQ(out.cells_changed, 10);
}

}  // namespace
}  // namespace tavrel::testing
