// The merged ranges of a worksheet and where they send a cell: walked in document order, each
// range that holds the current cell replaces it by the range's top-left cell. However the
// ranges lie, a lookup never tests them one by one, and the index grows with the ranges, never
// with the cells they cover: the ranges holding a column are found through a tree over the
// columns, the first of them holding each row is kept as row stretches for the column looked up
// last, and where the walk goes from a range (the first later range holding its top-left cell)
// is worked out for every range at once, when first needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "cells/cell_ref.h"

namespace tavrel::workbook {

class merged_ranges {
  public:
    void add(const cell_range& range);  // in document order
    bool empty() const { return ranges_.empty(); }

    // The cell the walk over every range, in document order, ends at.
    cell_position resolve(cell_position cell) const;

    // The rows of `column` that lie in a range, as ascending stretches apart from each other.
    std::vector<row_span> rows_in_column(uint32_t column) const;

    // The memory the index holds beside the ranges themselves.
    size_t index_bytes() const;

  private:
    static constexpr uint32_t kNone = UINT32_MAX;

    // The rows of one column as stretches, each with the first range holding its rows; rows of
    // no stretch lie in no range.
    struct row_stretch {
        uint32_t first_row, last_row, range;
    };
    struct column_table {
        uint32_t column = 0;
        std::vector<row_stretch> stretches;  // ascending, disjoint
        size_t last_hit = 0;                 // a walk asks for row after row
    };
    void build_column_index() const;
    void build_table(uint32_t column) const;
    // The first range holding the row in the table's column, or kNone.
    uint32_t first_holding(uint32_t row) const;
    // next_[j]: the first range after j that holds range j's top-left cell, or kNone.
    void find_next_ranges() const;

    std::vector<cell_range> ranges_;
    // Each range sits in the few nodes of a tree over the columns that together cover its
    // columns, as (node, range) pairs sorted by node: the ranges holding a column are those of
    // the nodes on the way from the root to its leaf.
    mutable std::vector<std::pair<uint32_t, uint32_t>> by_column_node_;
    // Only the column looked up last has a table: a walk goes column after column, and tables
    // of every column at once could outgrow the sheet by far.
    mutable std::optional<column_table> table_;
    mutable std::vector<uint32_t> next_;
    // Once range j has redirected a cell, the rest of the walk depends only on j: where it
    // ends is kept per range.
    mutable std::vector<std::optional<cell_position>> walk_end_;
};

}  // namespace tavrel::workbook
