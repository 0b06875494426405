// The name the filtered copy is saved under.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::filter {

// Every ".xlsx" in the path becomes "_已过滤.xlsx". A path without a lower-case ".xlsx" gets
// "_已过滤" before an extension that reads ".xlsx" in any case, or "_已过滤.xlsx" appended,
// so that the result never names the source itself.
std::string FilteredPath(std::string_view path);

}  // namespace tavrel::filter
