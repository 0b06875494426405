/*
 * Publishes a pass's progress through two counters the caller owns, and turns cell rewrites into
 * stats and callbacks. A rewrite is held back first, and rewrites of the same cell that follow
 * directly are merged into it. A rewrite of another cell, or the end of a walk, settles it: only
 * then is it decided whether the cell changed. Kept cells and skipped sheets are reported at once,
 * so their callbacks can come before that of an earlier rewrite still held.
 */
#include "call/pass_report.h"

#include <atomic>
#include <limits>

#include "code_points.h"

namespace tavrel::filter {
namespace {

// The caller polls the counters from another thread: single 32-bit stores, no ordering.
void store(int32_t* counter, int64_t value) {
    if (counter) {
        std::atomic_ref<int32_t>(*counter).store(static_cast<int32_t>(value),
                                                 std::memory_order_relaxed);
    }
}

}  // namespace

// Must run before rows are counted, since it sets the step they are divided by. The step is
// rounded up so that the total fits: 5,000,000,000 rows give step 3 and a total of 1,666,666,666.
void pass_progress::set_total(int64_t rows) {
    constexpr int64_t kMost = std::numeric_limits<int32_t>::max();
    step_ = rows > kMost ? (rows + kMost - 1) / kMost : 1;
    store(total_, rows / step_);
}

void pass_progress::rows_done(int64_t rows) const {
    store(progress_, rows / step_);
}

void pass_progress::rows_done_each(int64_t first, int64_t last) const {
    if (!progress_) return;
    for (int64_t rows = first; rows <= last; ++rows) store(progress_, rows / step_);
}

// Without this call after the last rewrite, the change still held would reach neither the stats
// nor the callbacks.
void change_log::rows_walked(int64_t rows) {
    stats_.rowsWalked += rows;
    report_held();
}

void change_log::cell_rewritten(const std::string& sheet, const std::string& cell,
                                const std::string& before, const std::string& after) {
    if (holding_ && held_.sheet == sheet && held_.cell == cell) {
        // the same cell again: it went from its first text to this one
        held_.after = after;
        held_.after_length = text_length::of(after);
        return;
    }
    report_held();
    // assigned, not made anew, so that a walk of many changes reuses the strings' buffers
    held_.sheet = sheet;
    held_.cell = cell;
    held_.before = before;
    held_.after = after;
    held_.counted = false;
    held_.before_length = text_length::of(before);
    held_.after_length = text_length::of(after);
    holding_ = true;
}

void change_log::cell_counted(const std::string& sheet, const std::string& cell, text_length before,
                              text_length after) {
    if (holding_ && held_.sheet == sheet && held_.cell == cell) {
        held_.counted = true;
        held_.after_length = after;
        return;
    }
    report_held();
    held_.sheet = sheet;
    held_.cell = cell;
    held_.before.clear();
    held_.after.clear();
    held_.counted = true;
    held_.before_length = before;
    held_.after_length = after;
    holding_ = true;
}

void change_log::report_held() {
    if (!holding_) return;
    holding_ = false;
    const change& c = held_;
    const text_length before = c.before_length, after = c.after_length;
    // Counted changes hold no usable texts, so their byte lengths decide. A cell that went from
    // "ab" to "a" and back to "ab" is no change.
    if (c.counted ? before.bytes == after.bytes : c.before == c.after) return;
    ++stats_.cellsChanged;
    stats_.charactersRemoved += before.points - after.points;
    if (before.bytes != 0 && after.bytes == 0) ++cells_emptied_;
    if (callbacks_.on_sized_change) {
        // The pointers lead into the held change, whose strings the next rewritten cell
        // overwrites, so they are good only during the callback.
        callbacks_.on_sized_change(callbacks_.on_change_context, c.sheet.c_str(), c.cell.c_str(),
                                   c.before.c_str(), c.before.size(), c.after.c_str(),
                                   c.after.size());
    } else if (callbacks_.on_change) {
        callbacks_.on_change(callbacks_.on_change_context, c.sheet.c_str(), c.cell.c_str(),
                             c.before.c_str(), c.after.c_str());
    }
}

void change_log::cell_kept(const std::string& sheet, const std::string& cell, int32_t why,
                           const std::string& table) {
    // The NUL keeps sheet "A" with cell "BC1" apart from sheet "AB" with cell "C1". For a repeated
    // cell, the first reason and table stand.
    if (!kept_.insert(sheet + '\0' + cell).second) return;
    ++stats_.cellsKept;
    if (callbacks_.on_kept) {
        callbacks_.on_kept(callbacks_.on_kept_context, sheet.c_str(), cell.c_str(), why,
                           table.c_str());
    }
}

void change_log::sheet_skipped(const std::string& sheet, int32_t why) {
    ++stats_.sheetsSkipped;
    if (callbacks_.on_skipped_sheet) {
        callbacks_.on_skipped_sheet(callbacks_.on_skipped_sheet_context, sheet.c_str(), why);
    }
}

}  // namespace tavrel::filter
