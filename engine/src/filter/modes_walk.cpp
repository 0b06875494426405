#include <unordered_set>

#include "filter/filter.h"

namespace tavrel::filter {

using namespace tavrel::workbook;

void filter_column_in_modes(Workbook& workbook, const std::string& sheet_name, uint32_t column,
                            int32_t rows, const cell_modes& modes,
                            const walk_context& context) noexcept {
    Worksheet* sheet = nullptr;
    std::optional<style_sizes> sizes;
    try {
        sheet = workbook.worksheet(sheet_name);
        if (sheet && sheet->readable() && rows > 0) {
            workbook.load_shared_strings();
            sizes.emplace(workbook.styles);
        }
    } catch (...) {
        sizes.reset();  // nothing can be filtered; the rows are still counted off
    }
    // top-left cells of merged ranges in other columns, filtered already
    std::unordered_set<uint64_t> done_elsewhere;
    for (int32_t row = 1; row <= rows; ++row) {
        // a cell that cannot be read or rewritten keeps its value; the walk goes on
        try {
            const cell_position own{static_cast<uint32_t>(row), column};
            const cell_position cell = sizes ? sheet->resolve_merged(own) : own;
            // a top-left cell of this column was filtered at its own row; in a pass of several
            // walks, a cell another walk wrote is not filtered again
            const bool filtered_before =
                (cell.column == column
                     ? cell.row < own.row
                     : !done_elsewhere.insert(uint64_t{cell.row} << 32 | cell.column).second) ||
                (context.once_per_cell && sizes && sheet->patched(cell));
            if (sizes && !filtered_before) {
                const cell_outcome outcome = filter_cell(workbook, *sheet, *sizes, cell, modes);
                if (context.log && outcome.changed && outcome.before != outcome.after) {
                    context.log->cell_rewritten(sheet_name, CellName(cell.column, cell.row),
                                                outcome.before, outcome.after);
                }
            }
        } catch (...) {
        }
        if (row >= 2 && context.progress)
            context.progress->rows_done(context.rows_before + row - 1);
    }
}

}  // namespace tavrel::filter
