#include "filter/read_ahead.h"

#include <algorithm>

#include "filter/run_selection.h"
#include "workbook/cell_ref.h"
#include "xml/xml_scanner.h"

namespace tavrel::filter {
namespace {

// The shared-string index of a cell whose element holds its value and nothing else
// (`<v>digits</v>`, with t="s"); nothing for any other cell.
std::optional<int64_t> plain_shared_string_index(
    const workbook::worksheet_part::source_cell& cell) {
    std::string_view type;
    if (!cell || cell.self_closing() || !xml::find_attribute(cell.attributes(), "t", type) ||
        type != "s") {
        return std::nullopt;
    }
    const std::string_view content = cell.element().substr(cell.content_offset());
    if (!content.starts_with("<v>")) return std::nullopt;
    size_t end = 3;
    while (end < content.size() && content[end] >= '0' && content[end] <= '9') ++end;
    int64_t index = 0;
    if (content.substr(end, 6) != "</v></" ||
        !workbook::parse_decimal(content.substr(3, end - 3), index)) {
        return std::nullopt;
    }
    return index;
}

}  // namespace

read_ahead::read_ahead(workbook::worksheet_part& sheet, const workbook::SharedStringTable& table,
                       uint32_t column, int32_t rows, double min_size, bool shown_texts)
    : sheet_(sheet),
      table_(table),
      column_(column),
      rows_(rows),
      min_size_(min_size),
      shown_texts_(shown_texts),
      slots_(static_cast<size_t>(kSlots)) {
    // when no thread takes the helper up, the walk reads every cell itself
    helper_ = platform::background_job([this] { run(); });
}

read_ahead::read_ahead(workbook::worksheet_part& sheet, const workbook::SharedStringTable& table,
                       uint32_t column, int32_t rows, const modes_reading& modes)
    : sheet_(sheet),
      table_(table),
      column_(column),
      rows_(rows),
      min_size_(modes.modes.min_size),
      shown_texts_(false),
      modes_(modes),
      slots_(static_cast<size_t>(kSlots)) {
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

std::optional<read_ahead::read_row> read_ahead::take(int32_t row) {
    std::optional<read_row> read;
    slot& s = slots_[static_cast<size_t>(row % kSlots)];
    int32_t claim = s.claim.load(std::memory_order_acquire);
    if (claim == row || !s.claim.compare_exchange_strong(claim, -row)) {
        // the helper claimed the row: it is reading it or has read it
        while (s.row.load(std::memory_order_acquire) != row) std::this_thread::yield();
        // the found cell is handed back either way, so the walk's own read costs no lookup
        const bool still_source =
            sheet_.take_source_cell({static_cast<uint32_t>(row), column_}, s.cell);
        if (still_source) read = std::move(s.read);
    } else {
        // the walk got here first: it reads the row itself, as the helper would have
        try {
            const workbook::cell_position cell{static_cast<uint32_t>(row), column_};
            const auto found = sheet_.find_source_cell(cell);
            if (sheet_.take_source_cell(cell, found)) read_cell(row, found, read.emplace());
        } catch (...) {
            read.reset();  // the walk reads the cell its own way
        }
    }
    taken_.store(row, std::memory_order_release);
    // the helper waits for half the slots to free up, so a wake-up now and then is enough
    if (row % (kSlots / 8) == 0) {
        const std::lock_guard lock(mutex_);
        room_.notify_all();
    }
    return read;
}

void read_ahead::wait_for_room(int32_t row) {
    if (row - taken_.load(std::memory_order_acquire) < kSlots) return;
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] {
        return stopping_ || row - taken_.load(std::memory_order_acquire) <= kSlots / 2;
    });
}

void read_ahead::run() {
    int32_t row = 0;
    while (!stopping_) {
        // a few rows ahead of the walk, so that the walk rarely reaches a row being read
        row = std::max(row + 1, taken_.load(std::memory_order_acquire) + kLead);
        if (row > rows_) break;
        wait_for_room(row);
        if (stopping_) break;
        slot& s = slots_[static_cast<size_t>(row % kSlots)];
        int32_t claim = s.claim.load(std::memory_order_acquire);
        if (claim == -row || !s.claim.compare_exchange_strong(claim, row)) continue;
        // claimed: the walk waits for this row, so it is always published
        try {
            s.cell = sheet_.find_source_cell({static_cast<uint32_t>(row), column_});
            read_cell(row, s.cell, s.read);
        } catch (...) {
            s.read = {};  // the walk reads this cell itself
            s.cell = {};
        }
        s.row.store(row, std::memory_order_release);
    }
}

void read_ahead::read_cell(int32_t row, const workbook::worksheet_part::source_cell& cell,
                           read_row& read) const {
    read.item = -1;
    if (modes_) {
        read.text.reset();
        read.decided.reset();
        read.decided_item.reset();
        const workbook::cell_position position{static_cast<uint32_t>(row), column_};
        // the common cell, a shared string of a common shape, is decided from the item's XML
        if (const auto index = plain_shared_string_index(cell);
            index && static_cast<uint64_t>(*index) < table_.source_size()) {
            const double shown_size = modes_->sizes->of_style(
                workbook::source_display_style(sheet_, position, cell, modes_->column_style));
            item_decision& decided = read.decided_item.emplace();
            if (decide_item(table_.item_xml(static_cast<size_t>(*index)), shown_size, modes_->modes,
                            table_.prefix(), modes_->texts_before, decided)) {
                return;
            }
            read.decided_item.reset();
        }
        auto content = workbook::read_source_cell_content(sheet_, &table_, position, cell,
                                                          modes_->column_style);
        if (!content) return;
        cell_decision decision =
            decide_cell(*content, modes_->sizes->of_style(content->display_style), modes_->modes);
        read.decided.emplace(read_row::decided_cell{std::move(*content), std::move(decision)});
        return;
    }
    if (shown_texts_) {
        const auto runs = workbook::read_source_cell_runs(sheet_, table_, cell,
                                                          kRememberedItemBytes, &read.shown);
        read.text = runs ? std::optional(selected_text(*runs, min_size_)) : std::nullopt;
        return;
    }
    // read_source_cell_runs's reading, with the kept text taken straight from the item's XML where
    // its shape allows
    auto index = plain_shared_string_index(cell);
    if (!index) index = sheet_.shared_string_index(cell);
    if (!index || *index < 0) {
        read.text.emplace();  // no shared string: no run is kept
        return;
    }
    // an item added in this call is not read here; a large one the walk reads once for all
    if (static_cast<uint64_t>(*index) >= table_.source_size() ||
        table_.item_bytes(static_cast<size_t>(*index)) >= kRememberedItemBytes) {
        read.text.reset();
        return;
    }
    read.item = *index;
    std::string& kept = read.text.emplace();
    if (!read_selected_text(table_.item_xml(static_cast<size_t>(*index)), min_size_, kept)) {
        kept = selected_text(*table_.source_runs(*index), min_size_);
    }
}

}  // namespace tavrel::filter
