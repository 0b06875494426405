// The cells a rewrite changed in one worksheet: a style, a shared-string value or both per cell.
// Patches of a row are chained, newest first, from the row's head, so that the rows can be
// written in one pass; a row that gathers many patches (merged ranges can send cells of many
// rows to one row) is indexed by cell as well, so that finding one does not walk its chain.
// A million rewritten rows make a million patches: each is packed into 24 bytes, its row being
// the one whose chain holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "cells/cell_ref.h"

namespace tavrel::workbook {

struct cell_patch {
    static constexpr uint32_t kNoSourceCell = UINT32_MAX;
    static constexpr uint32_t kMaxSourceLength = (uint32_t{1} << 28) - 1;
    uint32_t column = 0;
    uint32_t style = 0;
    uint32_t shared_string = 0;
    // where the cell's element lies in the one row element of its number, if it has one
    uint32_t source_offset = kNoSourceCell;
    uint32_t source_length : 28 = 0;
    uint32_t style_set : 1 = false;
    uint32_t value_set : 1 = false;
    uint32_t drop_inline_string : 1 = false;  // the shared string stands for the cell's inline one
    uint32_t row_indexed : 1 = false;         // in a row's newest patch: its row is indexed by cell
    int32_t next = -1;                        // next patch of the same row
};

class cell_patches {
  public:
    bool empty() const { return patches_.empty(); }
    size_t size() const { return patches_.size(); }
    // Room for `patches` patches in rows numbered below `rows`, made before the first is added so
    // that the store is not copied as it grows.
    void reserve(size_t patches, size_t rows);

    const cell_patch* find(cell_position cell) const;
    cell_patch* find(cell_position cell) {
        return const_cast<cell_patch*>(static_cast<const cell_patches&>(*this).find(cell));
    }
    // A new patch of a cell that has none, its element lying at `source_offset` in its row
    // (cell_patch::kNoSourceCell for none, and so for an element too far in or too long to note).
    cell_patch& add(cell_position cell, size_t source_offset, size_t source_length);

    // Whether the row (by number) has a patch.
    bool row_patched(int64_t row) const {
        return row >= 0 && static_cast<uint64_t>(row) < row_head_.size() &&
               row_head_[static_cast<size_t>(row)] >= 0;
    }
    // One past the highest row number that may have a patch.
    size_t row_count() const { return row_head_.size(); }
    // The numbers of the rows with a patch, ascending.
    std::vector<int64_t> patched_rows() const;

    // Calls visit(patch) for each patch of the row, newest first, until it returns false.
    template <typename Visit>
    void for_each_patch(int64_t row, Visit&& visit) const {
        if (!row_patched(row)) return;
        for (int32_t i = row_head_[static_cast<size_t>(row)]; i >= 0;
             i = patches_[static_cast<size_t>(i)].next) {
            if (!visit(patches_[static_cast<size_t>(i)])) return;
        }
    }

  private:
    static constexpr uint32_t kShortRowPatches = 8;
    static uint64_t key(cell_position cell) { return uint64_t{cell.row} << 32 | cell.column; }

    std::vector<cell_patch> patches_;
    std::vector<int32_t> row_head_;  // by row number
    uint32_t newest_row_ = 0;        // the row of the newest patch, which find() asks first
    std::unordered_map<uint64_t, int32_t> crowded_;
};

}  // namespace tavrel::workbook
