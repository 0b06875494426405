// Where each item of a large part lies: its start and length in 8 bytes, where a pair of
// offsets would take 16. Starts only grow, so the bits above the low 32 are kept once for all
// the items that share them; an item of 4 GiB or more keeps its length aside.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/large_buffer.h"

namespace tavrel::workbook {

class item_index {
  public:
    struct span {
        size_t begin, end;
    };

    // Appends an item; `begin` is not before the last item's.
    void push_back(span item) {
        const auto begin = static_cast<uint64_t>(item.begin);
        while (high_starts_.size() < (begin >> 32)) high_starts_.push_back(items_.size());
        uint32_t length = kLongItem;
        if (item.end - item.begin < kLongItem) {
            length = static_cast<uint32_t>(item.end - item.begin);
        } else {
            long_items_.emplace_back(items_.size(), item.end - item.begin);
        }
        items_.push_back({static_cast<uint32_t>(begin), length});
    }

    // Appends the items of `other`, which begin after this one's last, at once where their
    // starts all lie below 4 GiB, as they mostly do.
    void append(const item_index& other) {
        if (!other.high_starts_.empty()) {
            for (size_t i = 0; i < other.size(); ++i) push_back(other[i]);
            return;
        }
        const size_t offset = items_.size();
        items_.insert(items_.end(), other.items_.begin(), other.items_.end());
        for (const auto& [index, length] : other.long_items_) {
            long_items_.emplace_back(offset + index, length);
        }
    }

    span operator[](size_t index) const {
        const entry& item = items_[index];
        uint64_t begin = item.begin_low;
        if (!high_starts_.empty()) {
            // the number of times the starts passed a multiple of 4 GiB by this item
            const auto passed = std::upper_bound(high_starts_.begin(), high_starts_.end(), index) -
                                high_starts_.begin();
            begin |= static_cast<uint64_t>(passed) << 32;
        }
        size_t length = item.length;
        if (length == kLongItem) {
            length = std::lower_bound(long_items_.begin(), long_items_.end(),
                                      std::pair<size_t, size_t>(index, 0))
                         ->second;
        }
        return {static_cast<size_t>(begin), static_cast<size_t>(begin) + length};
    }

    // Room for `items`, in huge pages where offered: a large index is filled at once.
    void reserve(size_t items) {
        items_.reserve(items);
        platform::advise_large_buffer(items_.data(), items_.capacity() * sizeof(entry));
    }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() {
        std::vector<entry>().swap(items_);
        std::vector<size_t>().swap(high_starts_);
        std::vector<std::pair<size_t, size_t>>().swap(long_items_);
    }

  private:
    static constexpr uint32_t kLongItem = UINT32_MAX;  // the length is in long_items_
    struct entry {
        uint32_t begin_low;  // the start's low 32 bits
        uint32_t length;
    };
    std::vector<entry> items_;
    // for each multiple of 4 GiB the starts passed, the first item past it
    std::vector<size_t> high_starts_;
    std::vector<std::pair<size_t, size_t>> long_items_;  // by item: lengths of kLongItem or more
};

}  // namespace tavrel::workbook
