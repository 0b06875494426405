// The walk down one column of a sheet, from row 1 to its last row: each cell that no table
// keeps is decided and written by the rule of the call (the window's, or the modes').
#pragma once

#include <cstdint>
#include <string>

#include "call/pass_report.h"
#include "filter/cell_modes.h"
#include "workbook/workbook.h"

namespace tavrel::filter {

// Where one walk stands in its pass, and what it reports.
struct walk_context {
    const pass_progress* progress = nullptr;  // null: not counted
    int64_t rows_before = 0;                  // rows the pass walked before this walk
    change_log* log = nullptr;                // null: the texts are not worked out
    // A pass of several walks rewrites each cell once: a row whose cell (through a merged
    // range) this call already wrote is passed over.
    bool once_per_cell = false;
};

// The fewest rows without an element, one after another, that a walk writes at once (one step
// for all their cells, none looked up); fewer cost no more row by row. Tests change it to
// compare the two ways.
inline uint32_t rows_written_at_once_from = 16;

// Walks rows 1..rows of the column, the progress counting the rows done but the last. With
// neither mode, each cell becomes one run of the text of its runs of at least `rule.min_size`;
// in the modes, each cell is filtered once, and a merged range's top-left cell once for all the
// rows it covers. What a cell meets leaves that cell as it was; running out of memory throws
// std::bad_alloc.
void walk_column(workbook::Workbook& workbook, const std::string& sheet_name, uint32_t column,
                 int32_t rows, const cell_modes& rule, const walk_context& context);

}  // namespace tavrel::filter
