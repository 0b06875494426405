// What a walk down a column decides and writes for each cell: the window's rule or the modes'.
// The walk (column_walk.cpp) goes from row to row, keeps the tables' header and totals cells,
// absorbs what one cell meets and counts the progress; a policy does the rest for each cell.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "call/column_walk.h"
#include "call/read_ahead.h"

namespace tavrel::filter {

// The column a walk goes down, and what it reports.
struct walk_target {
    workbook::Workbook& workbook;
    const std::string& sheet_name;
    uint32_t column;
    int32_t rows;
    const walk_context& context;
    walk_report report;               // what the log wants of each change
    workbook::worksheet_part* sheet;  // null when the sheet cannot be found
};

class cell_policy {
  public:
    virtual ~cell_policy() = default;
    // Starts the helper reading the column ahead into `ahead` where that pays, but for the rows
    // of `written_at_once` (which must outlive it); when it cannot start, the walk reads every
    // cell itself. Throws only std::bad_alloc.
    virtual void start_reading_ahead(std::optional<read_ahead>& ahead,
                                     std::span<const workbook::row_span> written_at_once) = 0;
    // Writes the cells of `rows` at once: rows the sheet has no element for, where no merged
    // range lies, no table keeps a cell and nothing was written, so that each cell gets what
    // filter_row() would give a cell the source lacks, with nothing to report. False, nothing
    // written, when they cannot be written so; the walk then goes down them row by row.
    virtual bool write_rows_at_once(workbook::row_span rows) = 0;
    // Decides and writes the cell of row `row`, which no table keeps. `read` is what the helper
    // read of it (null when it read nothing, or the cell no longer reads as the source holds
    // it; read_ahead::take() says why it is best read in place). False when the cell was to be
    // rewritten and is left as it was because its text could not be read or written (longer than a
    // cell holds, or in a sheet whose cells cannot be read or replaced); true when it was
    // rewritten, or had nothing to change, or was written already.
    virtual bool filter_row(uint32_t row, read_ahead::read_row* read) = 0;
};

// The window's rule: every cell becomes one run of the text of its runs of at least `min_size`.
std::unique_ptr<cell_policy> window_rule_policy(const walk_target& target, double min_size);
// The modes that go by what is shown or keep formatting.
std::unique_ptr<cell_policy> modes_policy(const walk_target& target, const cell_modes& modes);

}  // namespace tavrel::filter
