// JSON output: string escaping that accepts any bytes, since a path may hold anything.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::cli {

// Appends `text` as a quoted JSON string. Quotes, backslashes and control characters are
// escaped, and so are U+0085, U+2028 and U+2029, which some readers take for line breaks; bytes
// that are not valid UTF-8 become U+FFFD, so that the line stays valid JSON and one line.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tavrel::cli
