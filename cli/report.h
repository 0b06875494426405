// How one file's outcome is shown: the message as text, or one JSON line.
#pragma once

#include <string>
#include <string_view>

#include "command_line.h"
#include "filter_job.h"
#include "language.h"

namespace tavrel::cli {

// The message for this outcome with "\n" line breaks: on success what changed (and, when cells
// lost all their text, how many and the way out), on failure why and what to do; the input
// path leads it when `name_the_file` (a batch of several).
std::string text_report(const filter_options& options, language lang, const std::string& path,
                        const filter_outcome& outcome, bool name_the_file);

// {"path":…,"result":…,"result_name":…,"total":…,"progress":…,"output":…,"seconds":…,
// "reason":…,"detail":…} and a line feed. "output" is null unless the copy was saved (never
// in a dry run);
// "reason" (a stable name) and "detail" (the engine's detail) are null when there is none.
// Then "dry_run", "rows_walked", "cells_changed", "cells_emptied" and "characters_removed",
// "cells_kept", and "cells_skipped" when cells were left as they were for a text that could not
// be read or written,
// and with --list-changes "changes": an array of {"sheet":…,"cell":…,"before":…,"after":…} in
// sheet, column and row order, and "kept": an array of {"sheet":…,"cell":…,"why":…,"table":…}
// ("table_header" or "table_totals"), with "cells_kept" among the counts. With --sheet all,
// "skipped_sheets": [{"sheet":…,"why":…}]. Still one line. Paths show bytes that are not UTF-8
// as \xHH.
std::string json_report(const filter_options& options, const std::string& path,
                        const filter_outcome& outcome);

// {"path":…,"skipped":true,"reason":…} and a line feed: a file found but not filtered.
std::string skipped_json(const std::string& path, std::string_view why);

}  // namespace tavrel::cli
