/*
 * Tells the walk whether the cell it would write lies in a table's header or totals row. The
 * constructor fetches the sheet's tables and a column lookup that advances with the walk;
 * keeps_cell uses it for cells in their own place and searches all the tables when a merged range
 * moves the target.
 */
#include "call/table_guard.h"

namespace tavrel::filter {

table_guard::table_guard(const workbook::Workbook& workbook, const workbook::worksheet_part* sheet,
                         const std::string& sheet_name, uint32_t column, change_log* log)
    : tables_(workbook.tables_of(sheet && sheet->readable() ? sheet : nullptr)),
      sheet_(sheet),
      sheet_name_(sheet_name),
      column_(column),
      log_(log),
      own_rows_(tables_, column) {}

bool table_guard::keeps_cell(uint32_t row, bool as_source) {
    const workbook::cell_position own{row, column_};
    const workbook::structure_rows* own_span = own_rows_.at(row);  // moves on with the walk
    const workbook::cell_position target = as_source ? own : sheet_->resolve_merged(own);
    std::optional<workbook::structure_rows> span;
    // With C5:D6 merged, a walk of column D at row 6 targets C5, which own_rows_, built for column
    // D, cannot answer.
    if (!(target == own)) {
        span = tables_.at(target);
    } else if (own_span) {
        span = *own_span;
    }
    if (!span) return false;
    if (log_) {
        log_->cell_kept(sheet_name_, workbook::CellName(target.column, target.row),
                        span->kind == workbook::table_row_kind::header ? TavrelKeptTableHeader
                                                                       : TavrelKeptTableTotals,
                        tables_.part_name(span->table));
    }
    return true;
}

}  // namespace tavrel::filter
