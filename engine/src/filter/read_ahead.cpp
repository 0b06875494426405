#include "filter/read_ahead.h"

#include <system_error>

#include "filter/run_selection.h"

namespace tavrel::filter {

read_ahead::read_ahead(const workbook::Worksheet& sheet, const workbook::SharedStringTable& table,
                       uint32_t column, int32_t rows, double min_size)
    : sheet_(sheet),
      table_(table),
      column_(column),
      rows_(rows),
      min_size_(min_size),
      slots_(static_cast<size_t>(kSlots)) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // no thread to spare: the walk reads every cell itself
    }
}

read_ahead::~read_ahead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::optional<std::string> read_ahead::take(int32_t row) {
    std::optional<std::string> text;
    if (helps_with(row) && thread_.joinable()) {
        slot& s = slots_[static_cast<size_t>(row % kSlots)];
        while (s.row.load(std::memory_order_acquire) != row) std::this_thread::yield();
        text = std::move(s.text);
    }
    taken_.store(row, std::memory_order_release);
    // the helper waits for half the slots to free up, so a wake-up now and then is enough
    if (row % (kSlots / 8) == 0) {
        const std::lock_guard lock(mutex_);
        room_.notify_all();
    }
    return text;
}

void read_ahead::wait_for_room(int32_t row) {
    if (row - taken_.load(std::memory_order_acquire) < kSlots) return;
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] {
        return stopping_ || row - taken_.load(std::memory_order_acquire) <= kSlots / 2;
    });
}

void read_ahead::run() {
    for (int32_t row = 1; row <= rows_ && !stopping_; ++row) {
        if (!helps_with(row)) continue;
        wait_for_room(row);
        if (stopping_) break;
        // the walk waits for this row, so it is always published
        slot& s = slots_[static_cast<size_t>(row % kSlots)];
        try {
            const auto runs =
                workbook::ReadSourceCellRuns(sheet_, table_, {static_cast<uint32_t>(row), column_});
            s.text = runs ? std::optional(selected_text(*runs, min_size_)) : std::nullopt;
        } catch (...) {
            s.text.reset();  // the walk reads this cell itself
        }
        s.row.store(row, std::memory_order_release);
    }
}

}  // namespace tavrel::filter
