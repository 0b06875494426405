#include "platform/memory_budget.h"

#include <algorithm>
#include <mutex>

#include "platform/file_io.h"

namespace tavrel::platform {
namespace {

uint64_t measure() {
    if constexpr (sizeof(void*) == 4) {
        // Any 32-bit build, whatever its system. Measured in 32 bits, a call peaks at about 2
        // bytes of address space per declared byte (the file, the models and the output beside
        // the parts), so 1.5 GiB fits in the 4 GiB of a large-address-aware process with room
        // for fragmentation; in 2 GiB a larger package ends when an allocation fails.
        return uint64_t{1536} << 20;
    } else {
        const uint64_t physical = physical_memory_bytes();
        const uint64_t cap = uint64_t{8} << 30;
        return physical == 0 ? cap : std::min(cap, physical / 3);
    }
}

}  // namespace

uint64_t uncompressed_budget() {
    // asking the system once is enough: every call then shares the one budget
    static std::once_flag measured;
    static uint64_t budget = 0;
    std::call_once(measured, [] { budget = measure(); });
    return budget;
}

}  // namespace tavrel::platform
