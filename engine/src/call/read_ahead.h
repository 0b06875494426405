// Reading the filtered column ahead of the walk, on another core. A helper thread works out, for
// rows ahead of the walk, the text the walk would keep from the cell as the source holds it; the
// walk takes that text when the cell still reads from the source and otherwise reads the cell
// itself. Each row is claimed once, by the helper or by the walk, so no cell is read twice: the
// helper claims rows a little ahead of the walk, and the walk claims the rows the helper has not
// reached, so the work splits by itself however reading and rewriting compare in cost. The
// helper stays a bounded number of rows ahead, so the texts waiting cost little memory.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "call/item_lengths_memo.h"
#include "filter/cell_modes.h"
#include "platform/parallel.h"
#include "workbook/workbook.h"

namespace tavrel::filter {

// Items whose XML is at least this long are read, joined and stored once per call, however many
// cells refer to them (the walk remembers what it wrote for each); a shorter one costs no more
// to read again than a few cells' own bytes.
inline constexpr size_t kRememberedItemBytes = 1024;

// Columns shorter than this are read by the walk alone: starting and stopping the helper costs
// more than it saves there, and a pass over many sheets or columns of a few rows each would
// spend its time handing the helper over from thread to thread.
inline constexpr int32_t kReadAheadMinRows = 256;

// The text the walk keeps of a source item of the table, read from its XML, into `kept`. With
// `lengths`, also the lengths of the item's text and of the kept text, the item's text read into
// `shown` to be measured.
void item_kept_text(const workbook::SharedStringTable& table, size_t index, double min_size,
                    std::string& kept, kept_lengths* lengths = nullptr,
                    std::string* shown = nullptr);
// The same with the item's whole text, what a cell that refers to it shows, into `shown`.
void item_kept_and_shown_text(const workbook::SharedStringTable& table, size_t index,
                              double min_size, std::string& kept, std::string& shown);

// What the walk reports of each cell it changes: nothing, the lengths of its texts, or its texts.
enum class walk_report { none, lengths, texts };

class read_ahead {
  public:
    // For the walk in the modes: each row read gives the cell's content and what the modes
    // decide for it. `column_style` is the column's style (worksheet_part::column_style).
    struct modes_reading {
        cell_modes modes;
        const workbook::style_sizes* sizes;
        uint32_t column_style;
        bool texts_before = false;  // the decisions carry the texts cells show before
        bool lengths = false;       // a kept run comes with the lengths of the cell's change
        // Without keep_format or the texts, a shared string's cell becomes one run of its kept
        // text, as under the window's rule: only that text is read (read_row::text).
        bool writes_one_run() const { return !modes.keep_format && !texts_before; }
    };
    // What the helper works out for each row: under the window's rule, the text kept at
    // `min_size`, with walk_report::texts also the text the cell shows, with
    // walk_report::lengths the lengths of both; with `modes`, what the modes decide instead.
    struct reading {
        double min_size = 0;
        walk_report report = walk_report::none;
        std::optional<modes_reading> modes = std::nullopt;
    };
    // Starts reading rows 1..rows of the column but those of `written_at_once` (ascending,
    // apart), which the walk writes without taking them and passes with pass(); reads nothing
    // when the helper cannot start. `written_at_once` must outlive the helper.
    read_ahead(workbook::worksheet_part& sheet, const workbook::SharedStringTable& table,
               uint32_t column, int32_t rows, const reading& what,
               std::span<const workbook::row_span> written_at_once = {});
    ~read_ahead();  // stops the helper and waits for it
    read_ahead(const read_ahead&) = delete;
    read_ahead& operator=(const read_ahead&) = delete;

    struct read_row {
        // the text the cell keeps (in the modes, only where modes_reading::writes_one_run());
        // nothing: the walk must read the cell's runs itself, or, with an item, the item was read
        // for an earlier row (the walk wrote it then, or reads it with item_kept_text())
        std::optional<std::string> text;
        std::string shown;     // with a text and walk_report::texts: what the cell shows
                               // (shown_text.h)
        kept_lengths lengths;  // with a text and walk_report::lengths: the texts' lengths
        // the source shared-string item the text was selected from, -1 when none: the walk
        // writes the same item for every cell that refers to one
        int64_t item = -1;
        // in the modes: the cell's content and decision; nothing when the walk reads the cell
        struct decided_cell {
            workbook::cell_content content;
            cell_decision decision;
        };
        std::optional<decided_cell> decided;
        // the same for a shared string read fast, when `item_decided`; its buffers are kept from
        // row to row, so that the walk reads the decision where the helper wrote it
        item_decision decided_item;
        bool item_decided = false;
        // with an item in the modes: the size the cell shows; without a decision, the item was
        // decided at that size for an earlier row (the walk wrote it then, or decides it again)
        double shown_size = 0;
        // in the modes, with a text: the item holds no text at all, and the cell stays as it is
        bool no_text = false;
        // the buffer `text` gives back when it holds nothing, taken up again for a later row
        std::string spare_text;
    };
    // What the helper read of the row, waiting for it if it claimed the row, or else what the
    // walk reads of it the same way; null when the cell no longer reads as the source holds it
    // (a merged range sends it elsewhere, or the walk wrote into it). Called once per row, in
    // order, on the walk's thread. The row stays the walk's until the next call. Its buffers
    // are used again for later rows, so that handing a row over allocates nothing: the walk
    // reads them in place, since what it moves out it frees, and the two threads then contend
    // for the allocator over memory the other allocated.
    read_row* take(int32_t row);

    // The walk has passed rows up to `row` without taking them (rows written at once).
    void pass(int32_t row);

    // Called by the helper before it claims each row, when set: lets a test hold the helper up
    // at a chosen row while the walk goes on.
    static inline void (*before_claim_for_tests)(int32_t row) = nullptr;

  private:
    static constexpr int32_t kSlots = 4096;  // rows the helper may be ahead
    static constexpr int32_t kLead = 8;      // how far ahead of the walk the helper starts
    struct slot {
        // the row the slot was last claimed for: positive by the helper, negative by the walk
        std::atomic<int32_t> claim{0};
        std::atomic<int32_t> row{0};  // set, with release, once the helper wrote `read`
        read_row read;
        workbook::worksheet_part::source_cell cell;  // the cell's source element, for the walk
    };

    // rows are positive: the slot is found by a mask, not a signed division
    slot& slot_of(int32_t row) { return slots_[static_cast<uint32_t>(row) % kSlots]; }
    // A short column needs a slot per row only (row % kSlots is then the row): a walk over many
    // columns of a few rows would otherwise make and free all the slots for each column.
    static size_t slots_for(int32_t rows) {
        return static_cast<size_t>(std::clamp(rows, 0, kSlots - 1)) + 1;
    }
    void run();
    // What the walk takes of row `row`'s cell as the source holds it (nothing when the walk
    // must read the cell itself), into `read`.
    // What the helper remembers of the items it read: those read for an earlier row, and in the
    // modes the one size at which a decided item counts as read.
    struct items_seen {
        std::vector<bool> read;
        std::optional<double> shown_size;
    };
    // `seen`, on the helper's thread: an item read for an earlier row is not read again.
    void read_cell(int32_t row, const workbook::worksheet_part::source_cell& cell, read_row& read,
                   items_seen* seen = nullptr) const;
    void read_cell_in_modes(int32_t row, const workbook::worksheet_part::source_cell& cell,
                            read_row& read, items_seen* seen) const;
    // Under the window's rule, the kept text with the text the cell shows (or the lengths of
    // both).
    void read_with_shown_text(const workbook::worksheet_part::source_cell& cell,
                              read_row& read) const;
    // The text kept of source item `item` for a cell shown at `shown_size`, into read.text, with
    // the lengths when the modes want them.
    void read_kept_run(size_t item, double shown_size, read_row& read) const;
    void wait_for_room(int32_t row);

    workbook::worksheet_part& sheet_;  // read by the helper only through find_source_cell()
    const workbook::SharedStringTable& table_;
    uint32_t column_;
    int32_t rows_;
    double min_size_;
    walk_report report_;
    std::optional<modes_reading> modes_;
    std::span<const workbook::row_span> written_at_once_;  // rows the helper does not read
    std::vector<slot> slots_;
    std::atomic<int32_t> taken_{0};  // the last row the walk has passed
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable room_;
    platform::background_job helper_;  // last, so that it starts once the rest exists
};

}  // namespace tavrel::filter
