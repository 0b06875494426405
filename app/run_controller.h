// The start of a filter run's worker thread, replaceable so that a test can make it fail.
#pragma once

#include <cstdint>

namespace tavrel::app {

// Starts `procedure` with `argument` on a new thread as _beginthreadex does (default stack, no
// flags) and returns the thread's handle, 0 when the thread cannot be started.
using worker_starter = uintptr_t (*)(unsigned(__stdcall* procedure)(void*), void* argument);

// _beginthreadex unless replaced; null puts it back.
void set_worker_starter(worker_starter starter);

}  // namespace tavrel::app
