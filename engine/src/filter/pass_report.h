// What a pass over several columns and sheets tells its caller as it goes: the window's two
// counters over the whole pass, and the stats and changed cells of exFilterEx.
#pragma once

#include <tavrel/engine.h>

#include <cstdint>
#include <string>

namespace tavrel::filter {

// The `progress` and `total` counters of a pass. `total` is written once, with the rows the
// pass walks; `progress` then counts rows walked. A pass of more rows than 32 bits hold counts
// in steps of several rows, so that both stay in range and keep their ratio.
class pass_progress {
  public:
    pass_progress(int32_t* progress, int32_t* total) : progress_(progress), total_(total) {}
    void set_total(int64_t rows);
    void rows_done(int64_t rows) const;  // rows walked so far over the whole pass

  private:
    int32_t* progress_;
    int32_t* total_;
    int64_t step_ = 1;
};

// The stats of a call and the caller's callback for each changed cell. A cell changes when the
// text it shows differs after the rewrite; a rewrite that only sets its font does not count.
class change_log {
  public:
    change_log(TavrelChangeCallback on_change, void* context)
        : on_change_(on_change), context_(context) {}

    void rows_walked(int64_t rows) { stats_.rowsWalked += rows; }
    // The cell `cell` of `sheet` (its reference, as "B2") went from `before` to `after`.
    void cell_rewritten(const std::string& sheet, const std::string& cell,
                        const std::string& before, const std::string& after);
    const TavrelFilterStats& stats() const { return stats_; }

  private:
    TavrelChangeCallback on_change_;
    void* context_;
    TavrelFilterStats stats_{};
};

}  // namespace tavrel::filter
