// What keeps a walk down a column off the header and totals cells of the sheet's tables: a
// table names its columns by the texts of its header cells, and a copy whose headers no longer
// read as those names is one Excel has to repair (formulas, pivot tables and slicers refer to
// the names, so renaming the columns is no way out). Such a cell is left exactly as it was.
#pragma once

#include <cstdint>
#include <string>

#include "call/pass_report.h"
#include "workbook/workbook.h"

namespace tavrel::filter {

class table_guard {
  public:
    // For the walk of `column` on `sheet` (null, or not readable: nothing is written, nothing
    // kept). `log`, when given, hears of each cell kept.
    table_guard(const workbook::Workbook& workbook, const workbook::worksheet_part* sheet,
                const std::string& sheet_name, uint32_t column, change_log* log);

    // Whether the walk leaves row `row` alone, asked once per row in ascending order: the cell
    // it would write (the row's own, or through merged ranges their top-left cell, unless
    // `as_source` says no range moves it) is a header or totals cell of a table.
    bool keeps(uint32_t row, bool as_source) {
        return !tables_.empty() && keeps_cell(row, as_source);
    }

  private:
    bool keeps_cell(uint32_t row, bool as_source);

    const workbook::sheet_tables& tables_;
    const workbook::worksheet_part* sheet_;
    const std::string& sheet_name_;
    uint32_t column_;
    change_log* log_;
    workbook::column_structure own_rows_;  // of the walk's column
};

}  // namespace tavrel::filter
