// The two counters a caller polls from another thread while a call runs.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavrel::filter {

// Single 32-bit stores, no ordering: the reader may see a value late, never a torn one.
inline void store_counter(int32_t* counter, int32_t value) {
    if (counter) std::atomic_ref<int32_t>(*counter).store(value, std::memory_order_relaxed);
}

}  // namespace tavrel::filter
