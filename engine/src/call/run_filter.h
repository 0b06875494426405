// One filter call: open, count, rewrite the columns of the sheets row by row, save.
#pragma once

#include <tavrel/engine.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call/failure_report.h"
#include "call/pass_report.h"
#include "crypto/secret.h"
#include "filter/cell_modes.h"
#include "workbook/workbook.h"

namespace tavrel::filter {

struct filter_request {
    std::string path;     // UTF-8
    int32_t sheet_index;  // 0-based
    const char* column;   // read when the column is checked; may be null
    double min_size;
    int32_t* progress;
    int32_t* total;
    std::string output_path = {};       // empty: the filtered name beside the source
    failure_report* failure = nullptr;  // filled on failure when given
    // Several sheets and columns in one pass: used instead of sheet_index when non-empty (or
    // when all_sheets), instead of column when non-empty (letters or ranges "C:E").
    std::vector<int32_t> sheet_indexes = {};
    bool all_sheets = false;  // every worksheet, in workbook order
    std::vector<std::string> columns = {};
    bool dry_run = false;                // everything but the save
    bool as_shown = false;               // runs count at the size the spreadsheet shows
    bool keep_format = false;            // kept runs stay as they were
    TavrelFilterStats* stats = nullptr;  // written on every call when given
    int64_t* cells_emptied = nullptr;    // the same
    pass_callbacks callbacks = {};
    // opens a workbook encrypted with it (UTF-8), whose copy is encrypted alike; empty: none
    crypto::secret_bytes password = {};
};

// Runs the whole filter and returns its outcome. Throws nothing.
FilterResult run_filter(const filter_request& request) noexcept;

// Where one walk stands in its pass, and what it reports.
struct walk_context {
    const pass_progress* progress = nullptr;  // null: not counted
    int64_t rows_before = 0;                  // rows the pass walked before this walk
    change_log* log = nullptr;                // null: the texts are not worked out
    // A pass of several walks rewrites each cell once: a row whose cell (through a merged
    // range) this call already wrote is passed over.
    bool once_per_cell = false;
};

// The walk: rows 1..rows of the column rewritten as one run of the text of their runs of at
// least `min_size`, the progress counting the rows done but the last. What a cell meets leaves
// that cell as it was; running out of memory throws std::bad_alloc.
void rewrite_column(workbook::Workbook& workbook, const std::string& sheet_name, uint32_t column,
                    int32_t rows, double min_size, const walk_context& context);

// The walk in the modes that go by what is shown or keep formatting: each cell of rows 1..rows
// of the column is filtered once, and a merged range's top-left cell once for all the rows it
// covers, which would otherwise filter what was written for the row before. Throws
// std::bad_alloc as rewrite_column does.
void filter_column_in_modes(workbook::Workbook& workbook, const std::string& sheet_name,
                            uint32_t column, int32_t rows, const cell_modes& modes,
                            const walk_context& context);

}  // namespace tavrel::filter
