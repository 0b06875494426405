// A one-line progress bar on stderr, redrawn from a thread of its own by polling the batch,
// the way the window's timer polls the two counters.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "batch_runner.h"

namespace tavrel::cli {

class progress_bar {
  public:
    using sampler = std::function<batch_snapshot()>;

    explicit progress_bar(sampler sample);  // starts drawing
    ~progress_bar();                        // stops and erases the bar
    progress_bar(const progress_bar&) = delete;
    progress_bar& operator=(const progress_bar&) = delete;

    // Runs `print` with the bar erased, so that other terminal output does not mix into it.
    void without_bar(const std::function<void()>& print);

  private:
    void draw_loop();
    void erase();  // needs mutex_

    sampler sample_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    size_t drawn_width_ = 0;
    std::thread thread_;
};

// The text of the bar for one snapshot (no carriage return).
std::string progress_line(const batch_snapshot& snap);

}  // namespace tavrel::cli
