#include "allocation_failure.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace tavrel::window_test {
namespace {

std::atomic<DWORD> g_failing_thread{0};
std::atomic<long long> g_allocations_before_failure{0};
std::atomic<bool> g_failed{false};

bool this_allocation_fails() {
    if (g_failing_thread.load() != GetCurrentThreadId()) return false;
    if (g_allocations_before_failure.fetch_sub(1) != 0) return false;
    g_failed = true;
    return true;
}

}  // namespace

void fail_allocation_of_this_thread(size_t index) {
    g_failed = false;
    g_allocations_before_failure = static_cast<long long>(index);
    g_failing_thread = GetCurrentThreadId();
}

bool stop_failing_allocations() {
    g_failing_thread = 0;
    return g_failed;
}

}  // namespace tavrel::window_test

// The program's allocation, replaced as the language allows; the other forms of new and delete
// reach these.
void* operator new(size_t size) {
    if (tavrel::window_test::this_allocation_fails()) throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}
