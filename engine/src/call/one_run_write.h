// The write a walk makes of a cell it read as the source holds it, when the cell becomes one run
// of its kept text in the window's font: the cells that refer to one source item get one item.
#pragma once

#include <cstdint>
#include <string>

#include "call/written_items.h"
#include "filter/run_selection.h"
#include "workbook/workbook.h"

namespace tavrel::filter {

// Makes the cell at `position` (no merged range moves it) refer to the item `outcome` holds,
// written first from the text `kept()` gives when not known yet; `column_style` is the column's,
// which a cell without a style of its own takes. A text too long for a cell is not written and
// the cell only takes its column's style. False then.
template <typename KeptText>
bool write_one_run_at(workbook::Workbook& workbook, workbook::worksheet_part& sheet,
                      workbook::cell_position position, uint32_t column_style,
                      item_outcome& outcome, KeptText&& kept) {
    if (!outcome.known()) {
        const std::string& text = kept();
        if (text.size() <= workbook::MaxCellTextBytes) {
            outcome.write(workbook.shared_strings()->add_run(
                text, workbook::RunFont{kReplacementFont, kReplacementSize}));
        }
    }
    const auto item = outcome.written();
    if (!item) {
        workbook::take_column_style(sheet, position);
        return false;
    }
    sheet.rewrite_shared_string(position, *item, column_style);
    return true;
}

}  // namespace tavrel::filter
