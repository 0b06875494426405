#include "stop_signals.h"

#ifndef _WIN32
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <string_view>
#endif

namespace tavrel::cli {

#ifndef _WIN32
namespace {

bool progress_on_terminal = false;  // set before the handlers exist, only read by them
// written before any work, read by the handlers: a fixed buffer, no allocation in a handler
char stop_note[256] = "\n";
std::atomic<size_t> stop_note_length{1};

void stop(int stop_signal) {
    // the progress bar's line is taken by the note; write() and _exit() are async-signal-safe
    if (progress_on_terminal) {
        (void)!::write(STDERR_FILENO, stop_note, stop_note_length.load(std::memory_order_acquire));
    }
    ::_exit(128 + stop_signal);
}

}  // namespace

void exit_on_stop_signals() {
    progress_on_terminal = ::isatty(STDERR_FILENO) == 1;
    // a pipe whose reader went away fails the write instead, which ends the run in order
    ::signal(SIGPIPE, SIG_IGN);
    for (const int stop_signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        // a signal ignored by whoever started us (nohup) stays ignored
        if (::sigaction(stop_signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = &stop;
        sigemptyset(&action.sa_mask);
        ::sigaction(stop_signal, &action, nullptr);
    }
}
void set_stop_note(std::string_view note) {
    // back to the line's start and erase it (the bar, the terminal's "^C"), the note, a line
    // feed; cut to the buffer, the length published last
    constexpr std::string_view kEraseLine = "\r\033[K";
    const size_t length = std::min(note.size(), sizeof stop_note - kEraseLine.size() - 1);
    stop_note_length.store(0, std::memory_order_release);
    std::memcpy(stop_note, kEraseLine.data(), kEraseLine.size());
    std::memcpy(stop_note + kEraseLine.size(), note.data(), length);
    stop_note[kEraseLine.size() + length] = '\n';
    stop_note_length.store(kEraseLine.size() + length + 1, std::memory_order_release);
}
#else
void set_stop_note(std::string_view) {}
// A console's Ctrl-C ends the process; the engine's temporary files are marked for deletion on
// close, so nothing is left behind.
void exit_on_stop_signals() {}
#endif

}  // namespace tavrel::cli
