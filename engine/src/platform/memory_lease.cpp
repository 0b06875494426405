#include "platform/memory_lease.h"

#include <condition_variable>
#include <mutex>

namespace tavrel::workbook {
namespace {

struct shared_budget {
    std::mutex mutex;
    std::condition_variable released;
    uint64_t in_use = 0;
};

shared_budget& process_budget() {
    static shared_budget budget;
    return budget;
}

}  // namespace

bool memory_lease::acquire(uint64_t bytes, uint64_t budget) {
    if (held_ != 0 || bytes > budget) return false;
    if (bytes == 0) return true;
    shared_budget& shared = process_budget();
    std::unique_lock lock(shared.mutex);
    shared.released.wait(lock, [&] { return shared.in_use <= budget - bytes; });
    shared.in_use += bytes;
    held_ = bytes;
    return true;
}

bool memory_lease::grow(uint64_t bytes, uint64_t budget) {
    if (bytes > budget || held_ > budget - bytes) return false;
    if (bytes == 0) return true;
    shared_budget& shared = process_budget();
    std::lock_guard lock(shared.mutex);
    shared.in_use += bytes;
    held_ += bytes;
    return true;
}

memory_lease::~memory_lease() {
    if (held_ == 0) return;
    shared_budget& shared = process_budget();
    {
        std::lock_guard lock(shared.mutex);
        shared.in_use -= held_;
    }
    shared.released.notify_all();
}

}  // namespace tavrel::workbook
