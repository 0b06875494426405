// JSON output: string escaping that accepts any bytes, since a path may hold anything.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::cli {

// Appends `text` as a quoted JSON string. Quotes, backslashes and control characters are
// escaped; bytes that are not valid UTF-8 become U+FFFD, so that the line stays valid JSON.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tavrel::cli
