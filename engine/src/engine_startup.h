// The engine's one-time start-up: begun at static initialisation on a thread of its own, and
// awaited by every call before it does any work.
#pragma once

#include <cstdint>

namespace tavrel {

// Blocks until the start-up has completed.
void wait_for_engine_startup();

// What the start-up measured: the budget for the uncompressed bytes of one workbook.
uint64_t startup_uncompressed_budget();

}  // namespace tavrel
