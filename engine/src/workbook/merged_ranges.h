// The merged ranges of a worksheet and where they send a cell: walked in document order, each
// range that holds the current cell replaces it by the range's top-left cell. However the
// ranges lie, a lookup never tests them one by one: the first range holding a cell of a column
// is found in a table made for that column at its first lookup, and where the walk goes from a
// range (the first later range holding its top-left cell) is worked out for every range at
// once, when first needed.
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
    static constexpr uint32_t kNone = UINT32_MAX;

    // For the rows of one column, the first range holding each, from `base_row` on.
    struct column_table {
        std::vector<uint32_t> first_by_row;  // kNone where no range holds the row
        uint32_t base_row = 0;
    };
    const column_table& table_of(uint32_t column) const;
    // next_[j]: the first range after j that holds range j's top-left cell, or kNone.
    void find_next_ranges() const;

    std::vector<cell_range> ranges_;
    mutable std::unordered_map<uint32_t, column_table> columns_;
    // The table looked up last, as a walk asks for one column row after row; the map's
    // elements stay where they are as it grows. A copy starts without one, since it points into
    // the map it was taken from.
    struct last_lookup {
        const column_table* table = nullptr;
        uint32_t column = 0;
        last_lookup() = default;
        last_lookup(const last_lookup&) {}
        last_lookup& operator=(const last_lookup&) {
            table = nullptr;
            return *this;
        }
    };
    mutable last_lookup last_;
    mutable std::vector<uint32_t> next_;
    // Once range j has redirected a cell, the rest of the walk depends only on j: where it
    // ends is kept per range.
    mutable std::vector<std::optional<cell_position>> walk_end_;
};

}  // namespace tavrel::workbook
