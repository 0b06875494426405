// Filters a list of workbooks, one after another or several at a time. Each file is its own
// exFilter call with its own counters; the engine shares no state between calls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "filter_job.h"

namespace tavrel::cli {

// Where a file being filtered is: reading and counting its rows, walking them, or saving.
enum class file_stage { reading, walking, saving };

struct batch_snapshot {
    size_t files_total = 0;
    size_t files_done = 0;
    double running_fraction = 0;  // summed over the files being filtered, each 0 to 1
    int64_t rows_done = 0;        // rows of the files being filtered (times their columns)
    int64_t rows_total = 0;
    std::string current_path;                // the first file being filtered; empty when none is
    file_stage stage = file_stage::reading;  // of that file
};

class batch_runner {
  public:
    using report_fn = std::function<void(size_t index, const filter_outcome& outcome)>;

    explicit batch_runner(std::vector<filter_request> requests);

    // Filters every file on up to `jobs` threads. `report` is called once per file, in the
    // order of the requests, never by two threads at a time.
    void run(unsigned jobs, const report_fn& report);

    // Starts no further file; the files being filtered finish, and run() returns once they have.
    // Safe to call from any thread, the report callback's included.
    void stop() { stopping_.store(true); }

    // What is done so far; safe to call from any thread while run() works.
    batch_snapshot snapshot() const;

  private:
    struct slot {
        filter_request request;
        filter_counters counters;
        std::atomic<bool> running{false};
        bool finished = false;  // guarded by report_mutex_
        filter_outcome outcome;
    };

    void work(const report_fn& report);

    std::vector<slot> slots_;
    std::atomic<size_t> next_slot_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> files_done_{0};
    std::mutex report_mutex_;
    size_t next_report_ = 0;
};

}  // namespace tavrel::cli
