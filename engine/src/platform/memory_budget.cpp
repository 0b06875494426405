#include "platform/memory_budget.h"

#include <algorithm>
#include <mutex>

#include "platform/file_io.h"

namespace tavrel::platform {
namespace {

uint64_t measure() {
    if constexpr (sizeof(void*) == 4) {
        // any 32-bit build, whatever its system: its address space bounds it
        return budget_for_address_space(address_space_bytes());
    } else {
        const uint64_t physical = physical_memory_bytes();
        const uint64_t cap = uint64_t{8} << 30;
        return physical == 0 ? cap : std::min(cap, physical / 3);
    }
}

}  // namespace

uint64_t budget_for_address_space(uint64_t space) {
    // A call's peak grows with what it declares (the source file and its inflated parts, then
    // the models built from them and the output beside them): about 1.15 to 1.3 bytes of address
    // space per declared byte. Measured as 32-bit code under qemu-i386 on the bench's workbooks
    // of a million rows (bench/i686_limits.sh): in 2 GiB, 1471 MiB declared (11 columns)
    // succeeds at a peak of 1827 MiB and 1525 MiB (12 columns) fails at open, on an allocation
    // of its inflated parts; in 4 GiB, 2963 MiB (24 columns) succeeds at a peak of 3396 MiB.
    // Beyond these budgets a call is refused before anything is inflated.
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    constexpr uint64_t kBudgetIn2GiB = 1472 * kMiB;
    constexpr uint64_t kBudgetIn4GiB = 2976 * kMiB;
    // unknown reads as the least a 32-bit Windows gives; between the two, in proportion
    space = std::clamp(space, 2 * kGiB, 4 * kGiB);
    return kBudgetIn2GiB + (kBudgetIn4GiB - kBudgetIn2GiB) * (space - 2 * kGiB) / (2 * kGiB);
}

uint64_t uncompressed_budget() {
    // asking the system once is enough: every call then shares the one budget
    static std::once_flag measured;
    static uint64_t budget = 0;
    std::call_once(measured, [] { budget = measure(); });
    return budget;
}

}  // namespace tavrel::platform
