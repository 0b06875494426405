// A one-line progress bar on stderr, redrawn from a thread of its own by polling the batch,
// the way the window's timer polls the two counters.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "batch_runner.h"
#include "language.h"

namespace tavrel::cli {

// What the bar says besides the snapshot.
struct bar_labels {
    language lang = language::en;
    size_t columns = 1;  // columns walked per sheet: the rows are shown as rows × columns
};

class progress_bar {
  public:
    using sampler = std::function<batch_snapshot()>;

    progress_bar(sampler sample, bar_labels labels);  // starts drawing
    ~progress_bar();                                  // stops and erases the bar
    progress_bar(const progress_bar&) = delete;
    progress_bar& operator=(const progress_bar&) = delete;

    // Runs `print` with the bar erased, so that other terminal output does not mix into it.
    void without_bar(const std::function<void()>& print);

  private:
    void draw_loop();
    void erase();  // needs mutex_

    sampler sample_;
    bar_labels labels_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    size_t drawn_width_ = 0;
    std::thread thread_;
};

// The text of the bar for one snapshot (no carriage return), at most `width` - 1 columns of a
// terminal wide (so that it never wraps); `width` 0 when unknown.
std::string progress_line(const batch_snapshot& snap, const bar_labels& labels, unsigned width);

// How many columns of a terminal a UTF-8 text takes: East Asian wide characters take two.
size_t display_width(std::string_view utf8);

}  // namespace tavrel::cli
