// The text a cell shows, for telling what a rewrite changed: a shared or inline string's text,
// else the value as the part stores it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sheet/source_value.h"
#include "workbook/workbook.h"

namespace tavrel::workbook {

// What the cell a rewrite of `cell` lands on (through merged ranges) shows, as the call has left
// it so far: a shared string's text (runs or plain, without phonetic data; empty for an index
// outside the table), else source_value_text. Empty when the sheet cannot be read.
std::string cell_shown_text(Workbook& workbook, std::string_view sheet_name, std::string_view cell);

// The reference ("B2") of the cell a rewrite of `cell` lands on; empty when it cannot be resolved.
std::string rewrite_target(Workbook& workbook, std::string_view sheet_name, std::string_view cell);

// Whether this call has already written (a value or a style) into the cell a rewrite of `cell`
// lands on.
bool rewrite_target_written(Workbook& workbook, std::string_view sheet_name, std::string_view cell);

}  // namespace tavrel::workbook
