// What happens inside one cell in the filter's modes beyond the window's rule: which runs
// survive when sizes go by what the spreadsheet shows, and how the cell is written when its
// formatting is kept. The walk over rows, columns and sheets calls this once per cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filter/text_length.h"
#include "styles/style_sizes.h"
#include "text/cell_content.h"
#include "workbook/workbook.h"

namespace tavrel::filter {

struct cell_modes {
    double min_size = 0;
    // A run without a size of its own, and a plain string, counts at the size the cell shows;
    // a cell holding no text, or a formula, is left as it is.
    bool as_shown = false;
    // Kept runs keep their properties; a cell that loses no run is left as it is, one that
    // loses them all becomes an empty string with its style.
    bool keep_format = false;
};

// What filtering one cell gives, decided from its text alone.
struct cell_decision {
    bool rewrite = false;       // false: the cell stays exactly as it was
    std::string before, after;  // its text, and the text it keeps
    std::vector<size_t> kept;   // the runs that survive, by index (a plain string is run 0)
};

// Which runs of the cell survive, and whether the cell is written; `shown_size` is the size the
// cell's format displays text at. With neither mode this is the window's rule: every cell is
// written, with the runs of a rich shared string that carry properties and reach the minimum.
cell_decision decide_cell(const workbook::cell_content& text, double shown_size,
                          const cell_modes& modes);

// Writes a decision into the workbook: the cell refers to a string item holding the kept text
// (as one run in the window's font, or as the kept runs as they were with keep_format). False
// when nothing could be written: a kept text over MaxCellTextBytes leaves the cell as it was.
bool apply_decision(workbook::Workbook& workbook, workbook::worksheet_part& sheet,
                    workbook::cell_position cell, const workbook::cell_content& text,
                    const cell_decision& decision, const cell_modes& modes);

// What the modes decide for a cell whose value is a shared-string item of `table`, read from the
// item's XML: the decision without the kept runs' indexes (`before` only with `want_before`),
// and with keep_format the item of the kept runs (empty when they cannot be moved into the
// table, and then nothing is written). `out`'s buffers are used again: a decision made for each
// row of a column into one item_decision allocates only where a text is longer than before.
struct item_decision {
    cell_decision decision;
    std::string kept_item;
    text_length before_length;  // of the item's text, with `want_before` or not
};
void decide_item(std::string_view item_xml, const workbook::SharedStringTable& table,
                 double shown_size, const cell_modes& modes, bool want_before, item_decision& out);

// Writes a shared-string cell's decision, which rewrites it: the item the cell refers to then;
// nothing, and nothing written, when the kept text is longer than a cell holds or the kept runs
// could not be made an item. The decision is only read, so that its buffers serve the next.
std::optional<uint32_t> apply_item_decision(workbook::Workbook& workbook,
                                            workbook::worksheet_part& sheet,
                                            workbook::cell_position cell,
                                            const item_decision& decided, const cell_modes& modes);

struct cell_outcome {
    bool changed = false;  // the cell was (or, without `write`, would be) rewritten
    // it was to be rewritten, and was left as it was: its text could not be written (longer than
    // a cell holds, or its kept runs could not be made an item)
    bool write_failed = false;
    std::string before, after;
};

// Reads, decides and (with `write`) writes the cell at `cell`, already resolved through merged
// ranges. The shared-string table must be loaded.
cell_outcome filter_cell(workbook::Workbook& workbook, workbook::worksheet_part& sheet,
                         const workbook::style_sizes& sizes, workbook::cell_position cell,
                         const cell_modes& modes, bool write = true);

}  // namespace tavrel::filter
