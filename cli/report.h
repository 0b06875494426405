// How one file's outcome is shown: the message as text, or one JSON line.
#pragma once

#include <string>

#include "command_line.h"
#include "filter_job.h"
#include "language.h"

namespace tavrel::cli {

// The message for this outcome with "\n" line breaks, then on failure why and what to do;
// the input path leads it when `name_the_file` (a batch of several).
std::string text_report(const filter_options& options, language lang, const std::string& path,
                        const filter_outcome& outcome, bool name_the_file);

// {"path":…,"result":…,"result_name":…,"total":…,"progress":…,"output":…,"seconds":…,
// "reason":…,"detail":…} and a line feed. "output" is null unless the copy was saved (never
// in a dry run);
// "reason" (a stable name) and "detail" (the engine's detail) are null when there is none.
// With --dry-run or --list-changes the object goes on with "dry_run", "rows_walked",
// "cells_changed" and "characters_removed", and with --list-changes "changes": an array of
// {"sheet":…,"cell":…,"before":…,"after":…} in sheet, column and row order; still one line.
std::string json_report(const filter_options& options, const std::string& path,
                        const filter_outcome& outcome);

}  // namespace tavrel::cli
