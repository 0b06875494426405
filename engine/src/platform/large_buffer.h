// Hints for large buffers. One that is about to be filled is backed, on Linux, by huge pages
// where the system offers them, so that the first touch of hundreds of megabytes costs a few
// hundred page faults instead of a hundred thousand. One whose bytes are read no more can give
// its pages back before it is freed. Elsewhere, and for small buffers, nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tavrel::platform {

inline void advise_large_buffer([[maybe_unused]] void* data, [[maybe_unused]] size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    if (bytes < 2 * kHugePage) return;
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Whether release_pages() gives memory back here.
#if defined(__linux__) && defined(MADV_DONTNEED)
inline constexpr bool kPagesCanBeReleased = true;
#else
inline constexpr bool kPagesCanBeReleased = false;
#endif

// Gives the whole pages inside [data, data + bytes) back to the system: the buffer stays
// allocated, and what reading those bytes again gives is unspecified (zeros on Linux). For the
// bytes of a large part once their last reader is done, long before the part is freed.
inline void release_pages([[maybe_unused]] const void* data, [[maybe_unused]] size_t bytes) {
#if defined(__linux__) && defined(MADV_DONTNEED)
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (page_size <= 0) return;
    const auto page = static_cast<uintptr_t>(page_size);
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = (start + page - 1) & ~(page - 1);
    const uintptr_t end = (start + bytes) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#endif
}

}  // namespace tavrel::platform
