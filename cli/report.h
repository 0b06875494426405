// How one file's outcome is shown: the window's message as text, or one JSON line.
#pragma once

#include <string>

#include "command_line.h"
#include "filter_job.h"

namespace tavrel::cli {

// The message the window would show for this outcome, with line breaks as "\n"; the input
// path leads it when several files are filtered.
std::string text_report(const filter_options& options, const std::string& path,
                        const filter_outcome& outcome);

// {"path":…,"result":…,"result_name":…,"total":…,"progress":…,"output":…,"seconds":…} and a
// line feed. "output" is null unless the copy was saved.
std::string json_report(const std::string& path, const filter_outcome& outcome);

}  // namespace tavrel::cli
