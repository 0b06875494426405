// One workbook through the engine: the call of exFilterEx with its two counters, timed.
#pragma once

#include <tavrel/engine.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrel::cli {

// The two counters the engine writes while another thread may poll them. Every access from
// this side is a relaxed 32-bit atomic, matching the engine's stores.
class filter_counters {
  public:
    static constexpr int32_t kNotWritten = -1;

    void preset() {
        store(progress_, kNotWritten);
        store(total_, kNotWritten);
    }
    int32_t progress() const { return load(progress_); }
    int32_t total() const { return load(total_); }
    int32_t* progress_address() { return &progress_; }
    int32_t* total_address() { return &total_; }

  private:
    static constexpr size_t kAlignment = std::atomic_ref<int32_t>::required_alignment;
    static void store(int32_t& counter, int32_t value) {
        std::atomic_ref<int32_t>(counter).store(value, std::memory_order_relaxed);
    }
    static int32_t load(const int32_t& counter) {
        // atomic_ref needs a mutable object even for loads
        return std::atomic_ref<int32_t>(const_cast<int32_t&>(counter))
            .load(std::memory_order_relaxed);
    }

    alignas(kAlignment) int32_t progress_ = kNotWritten;
    alignas(kAlignment) int32_t total_ = kNotWritten;
};

struct filter_request {
    std::string path;
    int32_t sheet_index = 0;
    std::string column;
    double min_size = 0;
    std::string output_path;  // empty: the engine's filtered name; its folders are created
    std::string problem;      // set: the file fails with this detail, unopened
    int32_t problem_reason = TavrelReasonUnreadable;
    bool skip = false;                        // passed over: nothing is called
    std::vector<int32_t> sheet_indexes = {};  // several sheets; used when not empty
    bool all_sheets = false;
    std::vector<std::string> columns = {};  // several columns; used when not empty
    bool dry_run = false;                   // nothing written, no folder made
    bool as_shown = false;                  // --as-shown
    bool keep_format = false;               // --keep-format
    bool list_changes = false;              // collect each changed cell
    const char* password = nullptr;         // for encrypted workbooks; owned by the caller
};

// One cell the call changed (or, in a dry run, would change).
struct cell_change {
    std::string sheet, cell, before, after;
};

// One cell the call left as it was: a table's header or totals cell.
struct kept_cell {
    std::string sheet, cell;
    int32_t why;  // TavrelKept*
    std::string table;
};

// One sheet --sheet all passed over, not being a worksheet.
struct skipped_sheet {
    std::string sheet;
    int32_t why;  // TavrelSkipped*
};

struct filter_outcome {
    FilterResult result = FilterOpenFailed;
    TavrelFilterStats stats{};
    int64_t cells_emptied = 0;         // changed cells that showed text and show none after
    int64_t cells_skipped = 0;         // cells left as they were: their text could not be read
                                       // or written
    std::vector<cell_change> changes;  // with list_changes
    std::vector<kept_cell> kept;       // with list_changes
    std::vector<skipped_sheet> skipped_sheets;
    int32_t progress = filter_counters::kNotWritten;
    int32_t total = filter_counters::kNotWritten;
    std::string output_path;  // where the copy of this path is saved
    int32_t reason = TavrelReasonNone;
    std::string detail;  // the engine's detail of the reason
    double seconds = 0;
};

// Presets the counters to "not written", calls exFilterEx and reads them back afterwards.
filter_outcome run_filter(const filter_request& request, filter_counters& counters);

// The path the engine saves the filtered copy of `path` to.
std::string filtered_path(const std::string& path);

}  // namespace tavrel::cli
