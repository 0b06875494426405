// One memory budget for every call of the process: calls that run at the same time (a batch
// filtering several workbooks at once) share it instead of each taking a budget of its own.
#pragma once

#include <cstdint>

namespace tavrel::workbook {

// A share of the process's budget, held until the lease is destroyed.
class memory_lease {
  public:
    memory_lease() = default;
    ~memory_lease();
    memory_lease(const memory_lease&) = delete;
    memory_lease& operator=(const memory_lease&) = delete;

    // Takes `bytes` of `budget` (the process's, the same for every call), waiting while other
    // calls hold what is missing. False at once when `bytes` exceed the whole budget or this
    // lease already holds a share: a call takes what it needs in one step, so that no two calls
    // can each wait for the other's share.
    bool acquire(uint64_t bytes, uint64_t budget);
    // Adds `bytes` to what the lease holds, for memory a call finds it needs once it has read
    // its input; false when the lease would then hold more than the whole budget. It never
    // waits (a call that holds a share must not wait for another's), so for a while the calls
    // may hold more than the budget together; those that wait for a share then wait longer.
    bool grow(uint64_t bytes, uint64_t budget);
    uint64_t held() const { return held_; }

  private:
    uint64_t held_ = 0;
};

}  // namespace tavrel::workbook
