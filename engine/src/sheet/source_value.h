// The value a cell's source element stores, read from the element alone.
#pragma once

#include <string>

#include "sheet/worksheet.h"

namespace tavrel::workbook {

// The stored value of a cell that is not a shared string, from its source element: an inline
// string's text, else the value element's text as written (a number, 1 or 0 for a boolean, an
// error, a formula's cached result), a string stored in the cell (t="str") decoded from its
// escaped form as every other string is; empty for a shared-string cell and for an empty or
// missing one. Reads nothing that a rewrite changes, so it may run on another thread.
std::string source_value_text(const worksheet_part::source_cell& cell);

}  // namespace tavrel::workbook
