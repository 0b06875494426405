// One filter call: open, count, rewrite the column row by row, save.
#pragma once

#include <tavrel/engine.h>

#include <cstdint>
#include <string>

#include "filter/cell_modes.h"
#include "filter/failure_report.h"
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
    uint32_t modes = 0;                 // TavrelMode* bits
};

// Runs the whole filter and returns its outcome. Throws nothing.
FilterResult run_filter(const filter_request& request) noexcept;

// The walk: rows 1..rows of the column rewritten as one run of the text of their runs of at
// least `min_size`, `progress` (if given) counting the rows done but the last.
void rewrite_column(workbook::Workbook& workbook, const std::string& sheet_name, uint32_t column,
                    int32_t rows, double min_size, int32_t* progress) noexcept;

// The walk in the modes that go by what is shown or keep formatting: each cell of rows 1..rows
// of the column is filtered once, and a merged range's top-left cell once for all the rows it
// covers, which would otherwise filter what was written for the row before.
void filter_column_in_modes(workbook::Workbook& workbook, const std::string& sheet_name,
                            uint32_t column, int32_t rows, const cell_modes& modes,
                            int32_t* progress) noexcept;

}  // namespace tavrel::filter
