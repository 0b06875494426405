// The process's arguments and standard streams as UTF-8. The one place where platforms
// differ: on Windows the arguments come from the wide command line, and a console is
// written in UTF-16 so that Chinese texts show whatever its code page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::cli {

enum class std_stream { out, err };

// The arguments after the program name, in UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Writes UTF-8 text to the stream and flushes it; false when the stream no longer takes it (a
// pipe whose reader is gone, a closed descriptor).
bool write_text(std_stream stream, std::string_view utf8);

// Whether the stream is an interactive terminal (a console on Windows).
bool is_terminal(std_stream stream);

// The width of the terminal the stream is on, in columns; 0 when it cannot be told.
unsigned terminal_width(std_stream stream);

}  // namespace tavrel::cli
