// Memory for secrets (a password, the keys made from it): every copy is wiped when its memory
// is given back, so that no key lingers in freed heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavrel::crypto {

// Overwrites `size` bytes in a way the compiler may not drop as a dead store.
void wipe(void* data, size_t size);

template <class T>
struct wiping_allocator {
    using value_type = T;
    wiping_allocator() = default;
    template <class U>
    wiping_allocator(const wiping_allocator<U>&) noexcept {}
    T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, size_t n) noexcept {
        wipe(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const wiping_allocator<U>&) const noexcept {
        return true;
    }
};

// A vector, never a string: a short string keeps its bytes inside the object, where no
// allocator sees them.
using secret_bytes = std::vector<uint8_t, wiping_allocator<uint8_t>>;

}  // namespace tavrel::crypto
