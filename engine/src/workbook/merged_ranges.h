// The merged ranges of a worksheet and where they send a cell: walked in document order, each
// range that holds the current cell replaces it by the range's top-left cell. The ranges that
// reach into a column are indexed per column at its first lookup, so that a lookup costs about
// a logarithm (for the column the walk visits, a table look-up) however the ranges lie: a
// sheet with many ranges and many rows is never walked range by range for every cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "workbook/cell_ref.h"

namespace tavrel::workbook {

class merged_ranges {
  public:
    void add(const cell_range& range);  // in document order
    bool empty() const { return ranges_.empty(); }

    // The cell the walk over every range, in document order, ends at.
    cell_position resolve(cell_position cell) const;

  private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    static constexpr uint32_t kNoRange = UINT32_MAX;

    // The ranges that reach into one column, in document order, and two ways to find the
    // first of them that holds a row.
    struct column_index {
        std::vector<uint32_t> ranges;  // positions in ranges_, ascending
        // A merge-sort tree over `ranges`: level k holds, for each block of 2^k of them, their
        // first rows in ascending order with the largest last row among each prefix, so that
        // whether a block holds a row is one binary search.
        struct entry {
            uint32_t first_row, last_row, most_last_row;
        };
        std::vector<std::vector<entry>> levels;
        // The first range holding each row from `base_row` on, made at the first lookup from
        // the first range (the walk's own lookups); kNoRange where none does.
        std::vector<uint32_t> first_by_row;
        uint32_t base_row = 0;
        bool first_by_row_made = false;
    };
    column_index& index_of(uint32_t column) const;
    static void make_first_by_row(column_index& index, const std::vector<cell_range>& ranges);
    // The first position in `index.ranges` at or after `start` whose range holds the row.
    static size_t first_position_holding(const column_index& index, size_t start, uint32_t row);
    // The first range at or after `from` that holds the cell, or kNone.
    size_t first_holding(cell_position cell, size_t from) const;

    std::vector<cell_range> ranges_;
    mutable std::unordered_map<uint32_t, column_index> columns_;
    // Once range j has redirected a cell, the rest of the walk depends only on j: where it
    // ends is kept per range.
    mutable std::vector<std::optional<cell_position>> walk_end_;
};

}  // namespace tavrel::workbook
