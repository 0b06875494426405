// What a pass over several columns and sheets tells its caller as it goes: the window's two
// counters over the whole pass, and the stats and changed cells of exFilterEx.
#pragma once

#include <tavrel/engine.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "filter/text_length.h"

namespace tavrel::filter {

// The `progress` and `total` counters of a pass. `total` is written once, with the rows the
// pass walks; `progress` then counts rows walked. A pass of more rows than 32 bits hold counts
// in steps of several rows, so that both stay in range and keep their ratio.
class pass_progress {
  public:
    pass_progress(int32_t* progress, int32_t* total) : progress_(progress), total_(total) {}
    void set_total(int64_t rows);
    void rows_done(int64_t rows) const;  // rows walked so far over the whole pass
    // rows_done() with each of `first` to `last` in turn, as a walk row by row counts them.
    void rows_done_each(int64_t first, int64_t last) const;

  private:
    int32_t* progress_;
    int32_t* total_;
    int64_t step_ = 1;
};

// The caller's callbacks of exFilterEx, each with its context; any may be null.
struct pass_callbacks {
    TavrelChangeCallback on_change = nullptr;
    TavrelSizedChangeCallback on_sized_change = nullptr;  // instead of on_change when set
    void* on_change_context = nullptr;
    TavrelKeptCallback on_kept = nullptr;
    void* on_kept_context = nullptr;
    TavrelSkippedSheetCallback on_skipped_sheet = nullptr;
    void* on_skipped_sheet_context = nullptr;
};

// The stats of a call and the caller's callbacks for each changed or kept cell and each sheet
// passed over. A cell changes when the text it shows differs after the rewrite; a rewrite that
// only sets its font does not count. A cell rewritten by several rows in turn (the top-left cell
// of a merged range) is one change, from its text before the first rewrite to its text after the
// last.
class change_log {
  public:
    explicit change_log(const pass_callbacks& callbacks) : callbacks_(callbacks) {}

    // Ends a walk: rows more, and the change held back reported.
    void rows_walked(int64_t rows);
    // The cell `cell` of `sheet` (its reference, as "B2") went from `before` to `after`. Held back
    // until a rewrite of another cell, or the walk's end, so that rewrites of one cell in a row
    // make one change.
    void cell_rewritten(const std::string& sheet, const std::string& cell,
                        const std::string& before, const std::string& after);
    // Whether a change is wanted with its texts (a callback hears of it). Without, a walk may
    // report changes by their lengths alone (cell_counted()).
    bool wants_texts() const { return callbacks_.on_change || callbacks_.on_sized_change; }
    // cell_rewritten() for a walk that knows only the lengths of the texts. The texts are the
    // cell's shown text and a selection of its runs, so they differ exactly when their lengths
    // do. Only when !wants_texts().
    void cell_counted(const std::string& sheet, const std::string& cell, text_length before,
                      text_length after);
    // The cell was left as it was, for `why` (TavrelKept*), as part of the table `table`; a cell
    // that several rows or walks lead to counts once.
    void cell_kept(const std::string& sheet, const std::string& cell, int32_t why,
                   const std::string& table);
    // The sheet of that name was passed over, for `why` (TavrelSkipped*).
    void sheet_skipped(const std::string& sheet, int32_t why);
    // A walk left the cell of a row as it was because its text could not be read or written.
    // Each walk visits a cell once, so each counts once (each cell of a merged range too).
    void cell_skipped() { ++cells_skipped_; }
    // The cells left so.
    int64_t cells_skipped() const { return cells_skipped_; }
    const TavrelFilterStats& stats() const { return stats_; }
    // The changed cells whose text became empty.
    int64_t cells_emptied() const { return cells_emptied_; }

  private:
    void report_held();

    pass_callbacks callbacks_;
    TavrelFilterStats stats_{};
    int64_t cells_emptied_ = 0;
    std::unordered_set<std::string> kept_;  // sheet, NUL, cell
    int64_t cells_skipped_ = 0;
    // With `counted`, the texts are not known, only their lengths: the change is decided by them.
    struct change {
        std::string sheet, cell, before, after;
        bool counted = false;
        text_length before_length, after_length;
    };
    change held_;  // while `holding_`
    bool holding_ = false;
};

}  // namespace tavrel::filter
