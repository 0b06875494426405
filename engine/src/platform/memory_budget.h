// How many uncompressed bytes the workbooks of one process may hold at once, from the machine's
// memory and the process's address space.
#pragma once

#include <cstdint>

namespace tavrel::platform {

// Measured at the first call, then the same for the life of the process.
uint64_t uncompressed_budget();

// The budget of a 32-bit process whose user address space is `space` bytes (2 to 4 GiB; 0
// when unknown, read as 2 GiB).
uint64_t budget_for_address_space(uint64_t space);

}  // namespace tavrel::platform
