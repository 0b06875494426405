#include "call/read_ahead.h"

#include <algorithm>
#include <cstdlib>

#include "cells/cell_ref.h"
#include "filter/run_selection.h"
#include "xml/xml_scanner.h"

namespace tavrel::filter {
namespace {

// Leaves `read` without a text, its buffer kept: most items' texts are longer than a string
// holds without one.
void drop_text(read_ahead::read_row& read) {
    if (!read.text) return;
    read.spare_text = std::move(*read.text);
    read.text.reset();
}

}  // namespace

read_ahead::read_ahead(workbook::worksheet_part& sheet, const workbook::SharedStringTable& table,
                       uint32_t column, int32_t rows, const reading& what,
                       std::span<const workbook::row_span> written_at_once)
    : sheet_(sheet),
      table_(table),
      column_(column),
      rows_(rows),
      min_size_(what.modes ? what.modes->modes.min_size : what.min_size),
      report_(what.modes ? walk_report::none : what.report),
      modes_(what.modes),
      written_at_once_(written_at_once),
      slots_(slots_for(rows)) {
    // when no thread takes the helper up, the walk reads every cell itself
    helper_ = platform::background_job([this] { run(); });
}

read_ahead::~read_ahead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    helper_ = {};  // waits for the helper if it started
}

read_ahead::read_row* read_ahead::take(int32_t row) {
    // the slot is not claimed for a later row before the walk has passed half the slots more
    // (wait_for_room), so the row handed over stays the walk's until it takes the next one
    read_row* read = nullptr;
    slot& s = slot_of(row);
    int32_t claim = s.claim.load(std::memory_order_acquire);
    if (claim == row || !s.claim.compare_exchange_strong(claim, -row)) {
        // the helper claimed the row: it is reading it or has read it
        while (s.row.load(std::memory_order_acquire) != row) std::this_thread::yield();
        // the found cell is handed back either way, so the walk's own read costs no lookup
        const bool still_source =
            sheet_.take_source_cell({static_cast<uint32_t>(row), column_}, s.cell);
        if (still_source) read = &s.read;
    } else {
        // the walk got here first: it reads the row itself, as the helper would have, into the
        // slot the helper no longer claims
        try {
            const workbook::cell_position cell{static_cast<uint32_t>(row), column_};
            const auto found = sheet_.find_source_cell(cell);
            if (sheet_.take_source_cell(cell, found)) {
                read_cell(row, found, s.read);
                read = &s.read;
            }
        } catch (...) {
            read = nullptr;  // the walk reads the cell its own way
        }
    }
    taken_.store(row, std::memory_order_release);
    // the helper waits for half the slots to free up, so a wake-up now and then is enough
    if (static_cast<uint32_t>(row) % (kSlots / 8) == 0) {
        const std::lock_guard lock(mutex_);
        room_.notify_all();
    }
    return read;
}

void read_ahead::pass(int32_t row) {
    taken_.store(row, std::memory_order_release);
    const std::lock_guard lock(mutex_);
    room_.notify_all();
}

void read_ahead::wait_for_room(int32_t row) {
    if (row - taken_.load(std::memory_order_acquire) < kSlots) return;
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] {
        return stopping_ || row - taken_.load(std::memory_order_acquire) <= kSlots / 2;
    });
}

void read_ahead::run() {
    // the texts worked out for the log are not remembered
    items_seen seen;
    if (report_ != walk_report::texts && !(modes_ && modes_->texts_before)) {
        seen.read.resize(table_.source_size());
    }
    int32_t row = 0;
    size_t next_at_once = 0;
    while (!stopping_) {
        // a few rows ahead of the walk, so that the walk rarely reaches a row being read
        row = std::max(row + 1, taken_.load(std::memory_order_acquire) + kLead);
        // rows the walk writes at once are never taken
        for (; next_at_once < written_at_once_.size(); ++next_at_once) {
            const workbook::row_span& stretch = written_at_once_[next_at_once];
            if (static_cast<int64_t>(stretch.last) < row) continue;
            if (static_cast<int64_t>(stretch.first) > row) break;
            row = static_cast<int32_t>(stretch.last) + 1;
        }
        if (row > rows_) break;
        wait_for_room(row);
        if (stopping_) break;
        if (before_claim_for_tests) before_claim_for_tests(row);
        slot& s = slot_of(row);
        // a slot is claimed for ever later rows; one claimed for this row or a later one means
        // the walk passed this row while the helper was held up, and may still be using the slot
        int32_t claim = s.claim.load(std::memory_order_acquire);
        if (std::abs(claim) >= row || !s.claim.compare_exchange_strong(claim, row)) continue;
        // claimed: the walk waits for this row, so it is always published
        try {
            sheet_.find_source_cell({static_cast<uint32_t>(row), column_}, s.cell);
            read_cell(row, s.cell, s.read, seen.read.empty() ? nullptr : &seen);
        } catch (...) {
            s.read = {};  // the walk reads this cell itself
            s.cell = {};
        }
        s.row.store(row, std::memory_order_release);
    }
}

void read_ahead::read_cell_in_modes(int32_t row, const workbook::worksheet_part::source_cell& cell,
                                    read_row& read, items_seen* seen) const {
    drop_text(read);
    read.decided.reset();
    read.item_decided = false;
    const workbook::cell_position position{static_cast<uint32_t>(row), column_};
    // the common cell, a shared string of a common shape, is decided from the item's XML
    if (const auto index = cell.plain_shared_string_index();
        index && static_cast<uint64_t>(*index) < table_.source_size()) {
        const auto item = static_cast<size_t>(*index);
        const double shown_size = modes_->sizes->of_style(
            workbook::source_display_style(sheet_, position, cell, modes_->column_style));
        read.item = *index;
        read.shown_size = shown_size;
        // an item decided before at the size remembered is not decided again
        bool remembered = false;
        if (seen) {
            if (!seen->shown_size) seen->shown_size = shown_size;
            if (*seen->shown_size == shown_size) {
                if (seen->read[item]) return;
                remembered = true;
            }
        }
        if (modes_->writes_one_run()) {
            read_kept_run(item, shown_size, read);
        } else {
            decide_item(table_.item_xml(item), table_, shown_size, modes_->modes,
                        modes_->texts_before, read.decided_item);
            read.item_decided = true;
        }
        if (remembered) seen->read[item] = true;
        return;
    }
    auto content =
        workbook::read_source_cell_content(sheet_, &table_, position, cell, modes_->column_style);
    if (!content) return;
    cell_decision decision =
        decide_cell(*content, modes_->sizes->of_style(content->display_style), modes_->modes);
    read.decided.emplace(read_row::decided_cell{std::move(*content), std::move(decision)});
}

void read_ahead::read_kept_run(size_t item, double shown_size, read_row& read) const {
    // the text's buffer is kept from row to row
    if (!read.text) read.text.emplace(std::move(read.spare_text));
    const piece_counting counting{modes_->modes.min_size, modes_->modes.as_shown, shown_size};
    bool holds_text = false;
    read_counted_text(table_.item_xml(item), table_.names(), counting, *read.text,
                      modes_->lengths ? &read.shown : nullptr, &holds_text);
    read.no_text = !holds_text;
    if (modes_->lengths) read.lengths = {text_length::of(read.shown), text_length::of(*read.text)};
}

void read_ahead::read_with_shown_text(const workbook::worksheet_part::source_cell& cell,
                                      read_row& read) const {
    read.shown.clear();
    const auto shared = sheet_.shared_string_index(cell);
    // a source item that is not large: its texts straight from its XML where its shape allows
    if (shared && *shared >= 0 && static_cast<uint64_t>(*shared) < table_.source_size() &&
        table_.item_bytes(static_cast<size_t>(*shared)) < kRememberedItemBytes) {
        if (!read.text) read.text.emplace(std::move(read.spare_text));
        item_kept_and_shown_text(table_, static_cast<size_t>(*shared), min_size_, *read.text,
                                 read.shown);
        read.item = *shared;
        return;
    }
    const auto runs =
        workbook::read_source_cell_runs(sheet_, table_, cell, kRememberedItemBytes, &read.shown);
    read.text = runs ? std::optional(selected_text(*runs, min_size_)) : std::nullopt;
    // the walk writes one item for all the cells that refer to one source item
    if (read.text && shared && *shared >= 0 &&
        static_cast<uint64_t>(*shared) < table_.source_size()) {
        read.item = *shared;
    }
    if (read.text && report_ == walk_report::lengths) {
        read.lengths = {text_length::of(read.shown), text_length::of(*read.text)};
    }
}

void read_ahead::read_cell(int32_t row, const workbook::worksheet_part::source_cell& cell,
                           read_row& read, items_seen* seen) const {
    read.item = -1;
    if (modes_) {
        read_cell_in_modes(row, cell, read, seen);
        return;
    }
    auto index = cell.plain_shared_string_index();
    if (!index) index = sheet_.shared_string_index(cell);
    const bool no_item = !index || *index < 0;
    // a cell without a shared string shows what the general reader reads of it
    if (report_ == walk_report::texts || (report_ == walk_report::lengths && no_item)) {
        read_with_shown_text(cell, read);
        return;
    }
    // read_source_cell_runs's reading, with the kept text taken straight from the item's XML where
    // its shape allows
    if (no_item) {
        // no shared string: no run is kept
        if (!read.text) read.text.emplace(std::move(read.spare_text));
        read.text->clear();
        return;
    }
    // an item added in this call is not read here; a large one the walk reads once for all
    const auto item = static_cast<size_t>(*index);
    if (static_cast<uint64_t>(*index) >= table_.source_size() ||
        table_.item_bytes(item) >= kRememberedItemBytes) {
        drop_text(read);
        return;
    }
    read.item = *index;
    if (seen) {
        // an item read before was written for its first cell; the walk reads it again only
        // when that cell could not take it
        if (seen->read[item]) {
            drop_text(read);
            return;
        }
        seen->read[item] = true;
    }
    // the text's buffer is kept from row to row
    if (!read.text) read.text.emplace(std::move(read.spare_text));
    item_kept_text(table_, item, min_size_, *read.text,
                   report_ == walk_report::lengths ? &read.lengths : nullptr, &read.shown);
}

void item_kept_text(const workbook::SharedStringTable& table, size_t index, double min_size,
                    std::string& kept, kept_lengths* lengths, std::string* shown) {
    if (lengths) {
        item_kept_and_shown_text(table, index, min_size, kept, *shown);
        *lengths = {text_length::of(*shown), text_length::of(kept)};
        return;
    }
    read_selected_text(table.item_xml(index), table.names(), min_size, kept);
}

void item_kept_and_shown_text(const workbook::SharedStringTable& table, size_t index,
                              double min_size, std::string& kept, std::string& shown) {
    read_selected_and_whole_text(table.item_xml(index), table.names(), min_size, kept, shown);
}

}  // namespace tavrel::filter
