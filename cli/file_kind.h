// Files people hand over by mistake: a spreadsheet of another program, or a text table. The
// engine tells only that a file is no workbook it can open; this says what it is instead, so
// that the advice can name the way to an .xlsx.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel::cli {

// The reason to report for a file the engine refused with `engine_reason`: a cli_reason when
// the file is an OpenDocument or WPS spreadsheet, a Numbers document or a text table, else
// `engine_reason` itself. Only reads the file when the engine's reason leaves room for it.
int32_t recognised_reason(const std::string& path, int32_t engine_reason);

// Whether a folder is a Numbers document (an older Numbers saves one as a folder).
bool is_numbers_package_name(const std::string& path);

}  // namespace tavrel::cli
