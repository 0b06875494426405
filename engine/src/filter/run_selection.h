// Which runs of a cell survive the filter.
#pragma once

#include <string>

#include "workbook/text_run.h"

namespace tavrel::filter {

// The one run the window writes into a cell: the kept text in 宋体 9 pt.
inline constexpr char kReplacementFont[] = "\xE5\xAE\x8B\xE4\xBD\x93";  // 宋体
inline constexpr double kReplacementSize = 9.0;

// The texts, joined in order, of the runs that have properties and a size of at least
// `min_size`. A run without properties is never kept; a size or minimum that is not a number
// compares false, so nothing is kept then.
std::string selected_text(const workbook::TextRuns& runs, double min_size);

}  // namespace tavrel::filter
