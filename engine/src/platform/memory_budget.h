// How many uncompressed bytes the workbooks of one process may hold at once, from the machine's
// memory and the process's address space.
#pragma once

#include <cstdint>

namespace tavrel::platform {

// Measured at the first call, then the same for the life of the process.
uint64_t uncompressed_budget();

}  // namespace tavrel::platform
