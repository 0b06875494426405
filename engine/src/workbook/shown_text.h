// The text a cell shows, for telling what a rewrite changed: a shared or inline string's text,
// else the value as the part stores it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "workbook/workbook.h"

namespace tavrel::workbook {

// The stored value of a cell that is not a shared string, from its source element: an inline
// string's text, else the value element's text as written (a number, 1 or 0 for a boolean, an
// error, a formula's cached result); empty for a shared-string cell and for an empty or missing
// one. Reads nothing that a rewrite changes, so it may run on another thread during the walk.
std::string SourceValueText(const Worksheet::source_cell& cell);

// What the cell a rewrite of `cell` lands on (through merged ranges) shows, as the call has left
// it so far: a shared string's text (runs or plain, without phonetic data; empty for an index
// outside the table), else SourceValueText. Empty when the sheet cannot be read.
std::string CellShownText(Workbook& workbook, std::string_view sheet_name, std::string_view cell);

// The reference ("B2") of the cell a rewrite of `cell` lands on; empty when it cannot be resolved.
std::string RewriteTarget(Workbook& workbook, std::string_view sheet_name, std::string_view cell);

// Whether this call has already written (a value or a style) into the cell a rewrite of `cell`
// lands on.
bool RewriteTargetWritten(Workbook& workbook, std::string_view sheet_name, std::string_view cell);

}  // namespace tavrel::workbook
