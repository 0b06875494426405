// Reading the filtered column ahead of the walk, on another core. A helper thread reads every
// second row: it works out the text the walk would keep from the cell as the source holds it,
// and the walk takes that text when the cell still reads from the source, reading every other
// cell itself. Reading a cell costs more than rewriting it, so the helper, which only reads,
// keeps ahead of the walk, which rewrites every row; it stays a bounded number of rows ahead, so
// the texts waiting cost little memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "workbook/workbook.h"

namespace tavrel::filter {

class read_ahead {
  public:
    // Starts reading rows 1..rows of the column; reads nothing when the helper cannot start.
    read_ahead(const workbook::Worksheet& sheet, const workbook::SharedStringTable& table,
               uint32_t column, int32_t rows, double min_size);
    ~read_ahead();  // stops the helper and waits for it
    read_ahead(const read_ahead&) = delete;
    read_ahead& operator=(const read_ahead&) = delete;

    // The text read ahead for the row, waiting for the helper if needed; nothing when the walk
    // must read the cell itself. Called once per row, in order, whether or not the text is used.
    std::optional<std::string> take(int32_t row);

  private:
    static constexpr int32_t kSlots = 4096;  // rows the helper may be ahead
    static bool helps_with(int32_t row) { return row % 2 == 0; }
    struct slot {
        std::atomic<int32_t> row{0};      // set, with release, once `text` is written
        std::optional<std::string> text;  // nothing: the walk must read the cell itself
    };

    void run();
    void wait_for_room(int32_t row);

    const workbook::Worksheet& sheet_;
    const workbook::SharedStringTable& table_;
    uint32_t column_;
    int32_t rows_;
    double min_size_;
    std::vector<slot> slots_;
    std::atomic<int32_t> taken_{0};  // the last row the walk has passed
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable room_;
    std::thread thread_;  // last, so that it starts once the rest exists
};

}  // namespace tavrel::filter
