#include "engine_startup.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "workbook/package.h"

namespace tavrel {
namespace {

class engine_startup {
  public:
    engine_startup() : thread_([this] { run(); }) {}
    ~engine_startup() {
        if (thread_.joinable()) thread_.join();
    }
    engine_startup(const engine_startup&) = delete;
    engine_startup& operator=(const engine_startup&) = delete;

    void wait() {
        std::unique_lock lock(mutex_);
        done_changed_.wait(lock, [this] { return done_; });
    }
    uint64_t budget() {
        wait();
        return budget_;
    }

  private:
    void run() {
        // sizing the memory budget asks the system once; every call then reuses it
        uint64_t budget = workbook::measure_uncompressed_budget();
        std::lock_guard lock(mutex_);
        budget_ = budget;
        done_ = true;
        done_changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    uint64_t budget_ = 0;
    std::thread thread_;  // last, so that it starts once the rest exists
};

engine_startup& startup() {
    static engine_startup instance;
    return instance;
}

// Starts the thread during static initialisation, before the program's own start-up code.
[[maybe_unused]] const bool started_at_load = (startup(), true);

}  // namespace

void wait_for_engine_startup() {
    startup().wait();
}

uint64_t startup_uncompressed_budget() {
    return startup().budget();
}

}  // namespace tavrel
