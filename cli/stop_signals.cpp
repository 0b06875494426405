#include "stop_signals.h"

#ifndef _WIN32
#include <unistd.h>

#include <csignal>
#include <initializer_list>
#endif

namespace tavrel::cli {

#ifndef _WIN32
namespace {

bool progress_on_terminal = false;  // set before the handlers exist, only read by them

void stop(int stop_signal) {
    // a progress bar is left on its own line; write() and _exit() are async-signal-safe
    if (progress_on_terminal) (void)!::write(STDERR_FILENO, "\n", 1);
    ::_exit(128 + stop_signal);
}

}  // namespace

void exit_on_stop_signals() {
    progress_on_terminal = ::isatty(STDERR_FILENO) == 1;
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
#else
// A console's Ctrl-C ends the process; the engine's temporary files are marked for deletion on
// close, so nothing is left behind.
void exit_on_stop_signals() {}
#endif

}  // namespace tavrel::cli
