// The name the filtered copy is saved under.
// Fixed names: FilteredPath keeps the design's spelling (the window program shows its
// result too); the rest is snake_case.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::filter {

// Only the file name changes, never a folder: a name ending in ".xlsx", ".xlsm", ".xltx" or
// ".xltm" in any case gets "_已过滤" before that extension, which it keeps; any other name gets
// "_已过滤.xlsx" appended. The result is never the source path itself.
std::string FilteredPath(std::string_view path);

}  // namespace tavrel::filter
