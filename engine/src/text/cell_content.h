// The text a cell holds, read the way a spreadsheet shows it: shared strings plain or rich,
// inline strings, and strings stored in the cell itself, with the cell format its text is
// displayed in. The filter's modes that go by what is shown decide from this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cells/cell_ref.h"
#include "cells/text_run.h"
#include "sheet/worksheet.h"
#include "strings/shared_strings.h"

namespace tavrel::workbook {

struct cell_content {
    enum class kind {
        none,     // no text: a number, boolean, error, date, or an empty or missing cell
        formula,  // a formula, whatever its cached value
        text,     // a string: shared, inline or stored in the cell
    };
    kind what = kind::none;
    bool inline_string = false;  // the text is the cell's <is> element
    // The string's item XML (<si> or <is>) with the prefix its elements carry ("" or "x:"),
    // and where each of its runs lies; a string stored in the cell has none.
    std::string item_xml;
    std::string prefix;
    // The namespaces in scope around the item where it was read (the sheet data's or the table's).
    const xml::namespace_scope* names = nullptr;
    text_runs runs;  // empty for a plain string
    std::vector<run_extent> extents;
    std::string plain;  // the whole text, runs joined
    // The cell format the text is displayed in: the cell's own, else its row's when the row is
    // formatted, else its column's, else the first.
    uint32_t display_style = 0;
};

// The text of the cell at `cell` (already resolved through merged ranges), as the worksheet and
// the table hold it now. The table must be loaded when the sheet has rows.
cell_content read_cell_content(const worksheet_part& sheet, const SharedStringTable* table,
                               cell_position cell);

// The cell format the text of a cell nothing was written into is shown in: its own, else its
// row's, else `column_style`. Reads nothing that a rewrite changes.
uint32_t source_display_style(const worksheet_part& sheet, cell_position cell,
                              const worksheet_part::source_cell& source, uint32_t column_style);

// What read_cell_content() gives for a cell nothing was written into, from its element as the
// source holds it
// (worksheet_part::find_source_cell), reading nothing that a rewrite changes, so from any thread:
// nothing when the cell refers to an item added in this call. `column_style` is the cell's
// column's style (worksheet_part::column_style), which the caller looks up on its own thread.
std::optional<cell_content> read_source_cell_content(const worksheet_part& sheet,
                                                     const SharedStringTable* table,
                                                     cell_position cell,
                                                     const worksheet_part::source_cell& source,
                                                     uint32_t column_style);

}  // namespace tavrel::workbook
