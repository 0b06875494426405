// What a walk down a column made of the cells that refer to each source item of the table, so
// that an item that repeats down the column is decided and written once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "call/item_lengths_memo.h"
#include "workbook/workbook.h"

namespace tavrel::filter {

// What became of the cells of one item: not known yet, left as they were, or made to refer to
// an item written for them.
class item_outcome {
  public:
    bool known() const { return code_ != kUnknown; }
    std::optional<uint32_t> written() const {
        if (code_ < kFirstItem) return std::nullopt;
        return code_ - kFirstItem;
    }
    void leave_alone() { code_ = kLeftAlone; }
    void write(uint32_t item) { code_ = item + kFirstItem; }

  private:
    static constexpr uint32_t kUnknown = 0, kLeftAlone = 1, kFirstItem = 2;
    uint32_t code_ = kUnknown;
};

// The outcomes by source item, and the lengths of their changes when the log counts them. A cell
// is decided at the size it shows, so outcomes are remembered at one size only: the first asked
// for (the window's rule asks at one size for all).
class written_items {
  public:
    // The outcome of the source item `item` of `table` for cells shown at `shown_size`; null at
    // another size than the one remembered.
    item_outcome* find(const workbook::SharedStringTable& table, size_t item, double shown_size) {
        if (!size_) size_ = shown_size;
        if (*size_ != shown_size) return nullptr;
        if (outcomes_.empty()) outcomes_.assign(table.source_size(), item_outcome{});
        return &outcomes_[item];
    }
    // The lengths of the source items' changes.
    item_lengths_memo& lengths(const workbook::SharedStringTable& table) {
        if (!lengths_) lengths_.emplace(table.source_size());
        return *lengths_;
    }

  private:
    std::optional<double> size_;
    std::vector<item_outcome> outcomes_;
    std::optional<item_lengths_memo> lengths_;
};

}  // namespace tavrel::filter
