// The merged ranges of a worksheet and where they send a cell: walked in document order, each
// range that holds the current cell replaces it by the range's top-left cell. An index over the
// ranges finds the next range holding a cell without testing every range, so that a sheet with
// many ranges and many rows costs about a logarithm per cell rather than the number of ranges.
#pragma once

#include <cstddef>
#include <optional>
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
    // The first range at or after `from` that holds the cell, or kNone.
    size_t first_holding(cell_position cell, size_t from) const;
    void build_index() const;

    std::vector<cell_range> ranges_;
    // A complete binary tree over the ranges in document order; node k holds the bounding box
    // of its leaves (node 1 is the root, leaves start at leaves_). Built at the first lookup.
    mutable std::vector<cell_range> boxes_;
    mutable size_t leaves_ = 0;
    // Once range j has redirected a cell, the rest of the walk depends only on j: where it
    // ends is kept per range.
    mutable std::vector<std::optional<cell_position>> walk_end_;
};

}  // namespace tavrel::workbook
