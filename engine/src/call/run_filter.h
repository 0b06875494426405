// One filter call: open, count, walk the columns of the sheets row by row, save, report.
#pragma once

#include <tavrel/engine.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call/failure_report.h"
#include "call/pass_report.h"
#include "crypto/secret.h"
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
    int64_t* cells_skipped = nullptr;    // the same
    pass_callbacks callbacks = {};
    // opens a workbook encrypted with it (UTF-8), whose copy is encrypted alike; empty: none
    crypto::secret_bytes password = {};
};

// Runs the whole filter and returns its outcome. Throws nothing.
FilterResult run_filter(const filter_request& request) noexcept;

}  // namespace tavrel::filter
