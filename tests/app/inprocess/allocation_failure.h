// Makes one allocation of one thread fail, so that the window code can be watched running out
// of memory. The whole test program allocates through the operator new defined beside this.
#pragma once

#include <cstddef>

namespace tavrel::window_test {

// From now on the calling thread's allocation number `index` (counted from 0) throws
// std::bad_alloc; the others succeed.
void fail_allocation_of_this_thread(size_t index);

// Ends the failing; true when the allocation has failed by then.
bool stop_failing_allocations();

}  // namespace tavrel::window_test
