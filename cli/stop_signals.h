// How tavrel-filter ends when it is asked to stop (Ctrl-C, kill, a closed terminal): at once,
// with the shell's status for the signal, leaving no temporary file (the engine's temporary
// files end with the process or are removed by the engine's own handlers before this one).
#pragma once

#include <string_view>

namespace tavrel::cli {

// SIGINT, SIGTERM and SIGHUP end the process with status 128 + the signal (130, 143, 129).
// SIGPIPE is ignored: writing to a pipe whose reader went away fails instead (console.h).
void exit_on_stop_signals();

// The line a stop leaves on a terminal, where the progress bar was (cut to a fixed length);
// set once the language is known, before any work.
void set_stop_note(std::string_view note);

}  // namespace tavrel::cli
