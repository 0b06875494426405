// The cells a rewrite changed in one worksheet: a style, a shared-string value or both per cell.
// Patches of a row are chained, newest first, from the row's head, so that the rows can be
// written in one pass; a row that gathers many patches (merged ranges can send cells of many
// rows to one row) is indexed by cell as well, so that finding one does not walk its chain.
// A million rewritten rows make a million patches: each is packed into 24 bytes, its row being
// the one whose chain holds it. Cells that a walk gives one same rewrite down a column, in rows
// the source has no element for, are held as one run of rows instead: a small sheet whose last
// row is far down, walked in many columns, then holds a few runs, not a patch per cell.
#pragma once

#include <algorithm>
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
    bool empty() const { return patches_.empty() && run_cells_ == 0; }
    // The cells patched, runs' cells included.
    size_t size() const { return patches_.size() + run_cells_; }
    // Room for `patches` patches in rows numbered below `rows`, made before the first is added so
    // that the store is not copied as it grows.
    void reserve(size_t patches, size_t rows);

    // The cell's patch; a cell of a run gives the run's, which stands for each of its cells.
    const cell_patch* find(cell_position cell) const;
    // The same for changing it: a cell of a run leaves the run first, as a patch of its own.
    cell_patch* find(cell_position cell);
    // A new patch of a cell that has none, its element lying at `source_offset` in its row
    // (cell_patch::kNoSourceCell for none, and so for an element too far in or too long to note).
    cell_patch& add(cell_position cell, size_t source_offset, size_t source_length);
    // The patch `patch` (no source element, no inline string dropped) for a cell that has none,
    // in a row the source has no element for: it joins the run of its column that ends in the row
    // above when that run's patch is the same, else starts a run. False, nothing added, for a cell
    // above the last run of its column, which then takes a patch of its own.
    bool add_to_run(cell_position cell, const cell_patch& patch) {
        return add_to_run(cell.column, {cell.row, cell.row}, patch);
    }
    // The same for the cells of rows `rows` of `column` at once, none of which has a patch.
    bool add_to_run(uint32_t column, row_span rows, const cell_patch& patch);
    // Whether a cell of `column` in `rows` has a patch, its own or a run's.
    bool column_patched(uint32_t column, row_span rows) const;

    // Whether the row (by number) has a patch.
    bool row_patched(int64_t row) const {
        if (row < 0) return false;
        const auto at = static_cast<uint64_t>(row);
        return (at < row_head_.size() && row_head_[static_cast<size_t>(at)] >= 0) ||
               (at < run_rows_.size() && run_rows_[static_cast<size_t>(at)]);
    }
    // One past the highest row number that may have a patch.
    size_t row_count() const { return std::max(row_head_.size(), run_rows_.size()); }
    // The numbers of the rows with a patch, ascending.
    std::vector<int64_t> patched_rows() const;
    // How many columns hold runs: no row has more cells of runs than that.
    size_t run_columns() const { return runs_.size(); }

    // Calls visit(patch) for each patch of the row, newest first and then each run's that covers
    // the row, until it returns false.
    template <typename Visit>
    void for_each_patch(int64_t row, Visit&& visit) const {
        if (!row_patched(row)) return;
        if (!for_each_own_patch(row, visit)) return;
        if (run_cells_ == 0 || static_cast<uint64_t>(row) >= run_rows_.size() ||
            !run_rows_[static_cast<size_t>(row)]) {
            return;
        }
        const auto number = static_cast<uint32_t>(row);
        for (const column_runs& column : runs_) {
            if (const patch_run* run = column.covering(number)) {
                if (!visit(run->patch)) return;
            }
        }
    }

  private:
    static constexpr uint32_t kShortRowPatches = 8;
    static uint64_t key(cell_position cell) { return uint64_t{cell.row} << 32 | cell.column; }

    // The row's own patches, newest first; false when visit() stopped them.
    template <typename Visit>
    bool for_each_own_patch(int64_t row, Visit& visit) const {
        if (row < 0 || static_cast<uint64_t>(row) >= row_head_.size()) return true;
        for (int32_t i = row_head_[static_cast<size_t>(row)]; i >= 0;
             i = patches_[static_cast<size_t>(i)].next) {
            if (!visit(patches_[static_cast<size_t>(i)])) return false;
        }
        return true;
    }
    const cell_patch* find_own(cell_position cell) const;

    // Rows first..last of one column, each with `patch` (whose column is theirs).
    struct patch_run {
        uint32_t first, last;
        cell_patch patch;
    };
    struct column_runs {
        uint32_t column;
        std::vector<patch_run> runs;  // ascending, apart
        const patch_run* covering(uint32_t row) const;
    };
    const column_runs* runs_of(uint32_t column) const;

    std::vector<cell_patch> patches_;
    std::vector<int32_t> row_head_;  // by row number
    uint32_t newest_row_ = 0;        // the row of the newest patch, which find() asks first
    std::unordered_map<uint64_t, int32_t> crowded_;
    std::vector<column_runs> runs_;                     // in the order their columns were first met
    std::unordered_map<uint32_t, size_t> run_columns_;  // where each column's are in runs_
    std::vector<bool> run_rows_;                        // by row number: whether a run covers it
    size_t run_cells_ = 0;
};

}  // namespace tavrel::workbook
