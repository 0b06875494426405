#include "sheet/cell_patches.h"

#include <cstddef>

namespace tavrel::workbook {

static_assert(sizeof(cell_patch) == 24, "a patch stays packed: there is one per rewritten cell");

void cell_patches::reserve(size_t patches, size_t rows) {
    patches_.reserve(patches);
    row_head_.reserve(rows);
}

const cell_patch* cell_patches::find_own(cell_position cell) const {
    // a rewrite sets a cell's style, then its value: the newest patch is asked for again
    if (!patches_.empty() && newest_row_ == cell.row && patches_.back().column == cell.column) {
        return &patches_.back();
    }
    if (cell.row >= row_head_.size() || row_head_[cell.row] < 0) return nullptr;
    const int32_t head = row_head_[cell.row];
    if (patches_[static_cast<size_t>(head)].row_indexed) {
        const auto found = crowded_.find(key(cell));
        return found == crowded_.end() ? nullptr : &patches_[static_cast<size_t>(found->second)];
    }
    const cell_patch* found = nullptr;
    const auto visit = [&](const cell_patch& patch) {
        if (patch.column == cell.column) found = &patch;
        return !found;
    };
    for_each_own_patch(cell.row, visit);
    return found;
}

const cell_patch* cell_patches::find(cell_position cell) const {
    if (const cell_patch* own = find_own(cell)) return own;
    if (run_cells_ == 0 || cell.row >= run_rows_.size() || !run_rows_[cell.row]) return nullptr;
    const column_runs* column = runs_of(cell.column);
    if (!column) return nullptr;
    const patch_run* run = column->covering(cell.row);
    return run ? &run->patch : nullptr;
}

cell_patch* cell_patches::find(cell_position cell) {
    if (const cell_patch* own = find_own(cell)) return const_cast<cell_patch*>(own);
    if (run_cells_ == 0 || cell.row >= run_rows_.size() || !run_rows_[cell.row]) return nullptr;
    auto* column = const_cast<column_runs*>(runs_of(cell.column));
    if (!column) return nullptr;
    const patch_run* found = column->covering(cell.row);
    if (!found) return nullptr;
    // the cell leaves its run, which splits around it, and takes the run's patch as its own
    const auto at = static_cast<size_t>(found - column->runs.data());
    const patch_run run = *found;
    cell_patch& own = add(cell, cell_patch::kNoSourceCell, 0);
    own.style = run.patch.style;
    own.shared_string = run.patch.shared_string;
    own.style_set = run.patch.style_set;
    own.value_set = run.patch.value_set;
    std::vector<patch_run>& runs = column->runs;
    if (run.first == cell.row && run.last == cell.row) {
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (run.first == cell.row) {
        runs[at].first = cell.row + 1;
    } else if (run.last == cell.row) {
        runs[at].last = cell.row - 1;
    } else {
        runs[at].last = cell.row - 1;
        patch_run after = run;
        after.first = cell.row + 1;
        runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(at) + 1, after);
    }
    --run_cells_;
    return &own;
}

const cell_patches::column_runs* cell_patches::runs_of(uint32_t column) const {
    const auto found = run_columns_.find(column);
    return found == run_columns_.end() ? nullptr : &runs_[found->second];
}

const cell_patches::patch_run* cell_patches::column_runs::covering(uint32_t row) const {
    // the first run that ends at or after the row
    auto at = std::lower_bound(runs.begin(), runs.end(), row,
                               [](const patch_run& run, uint32_t r) { return run.last < r; });
    return at != runs.end() && at->first <= row ? &*at : nullptr;
}

bool cell_patches::add_to_run(uint32_t column, row_span rows, const cell_patch& patch) {
    auto [known, added] = run_columns_.try_emplace(column, runs_.size());
    if (added) {
        try {
            runs_.push_back({column, {}});
        } catch (...) {
            run_columns_.erase(known);
            throw;
        }
    }
    std::vector<patch_run>& runs = runs_[known->second].runs;
    if (!runs.empty() && runs.back().last >= rows.first) return false;
    if (rows.last >= run_rows_.size()) run_rows_.resize(size_t{rows.last} + 1, false);
    const cell_patch& last = runs.empty() ? patch : runs.back().patch;
    if (!runs.empty() && runs.back().last + 1 == rows.first && last.style == patch.style &&
        last.shared_string == patch.shared_string && last.style_set == patch.style_set &&
        last.value_set == patch.value_set) {
        runs.back().last = rows.last;
    } else {
        patch_run run{rows.first, rows.last, patch};
        run.patch.column = column;
        run.patch.source_offset = cell_patch::kNoSourceCell;
        run.patch.source_length = 0;
        run.patch.drop_inline_string = false;
        run.patch.row_indexed = false;
        run.patch.next = -1;
        runs.push_back(run);
    }
    std::fill(run_rows_.begin() + rows.first, run_rows_.begin() + rows.last + 1, true);
    run_cells_ += size_t{rows.last} - rows.first + 1;
    return true;
}

bool cell_patches::column_patched(uint32_t column, row_span rows) const {
    if (const column_runs* runs = runs_of(column)) {
        // the first run that ends at or after the first row
        auto at = std::lower_bound(runs->runs.begin(), runs->runs.end(), rows.first,
                                   [](const patch_run& run, uint32_t r) { return run.last < r; });
        if (at != runs->runs.end() && at->first <= rows.last) return true;
    }
    // the rows' own patches: most rows of a stretch have none, a mark each tells
    const size_t end = std::min<size_t>(size_t{rows.last} + 1, row_head_.size());
    for (size_t row = rows.first; row < end; ++row) {
        if (row_head_[row] >= 0 && find_own({static_cast<uint32_t>(row), column}) != nullptr) {
            return true;
        }
    }
    return false;
}

cell_patch& cell_patches::add(cell_position cell, size_t source_offset, size_t source_length) {
    if (cell.row >= row_head_.size()) row_head_.resize(cell.row + 1, -1);
    cell_patch patch;
    patch.column = cell.column;
    if (source_offset < cell_patch::kNoSourceCell &&
        source_length <= cell_patch::kMaxSourceLength) {
        patch.source_offset = static_cast<uint32_t>(source_offset);
        patch.source_length = static_cast<uint32_t>(source_length) & cell_patch::kMaxSourceLength;
    }
    patch.next = row_head_[cell.row];
    const auto position = static_cast<int32_t>(patches_.size());
    // a row is indexed once it has more patches than a short walk of its chain should visit
    bool indexed = patch.next >= 0 && patches_[static_cast<size_t>(patch.next)].row_indexed;
    bool becomes_indexed = false;
    if (!indexed) {
        uint32_t row_patches = 1;
        for (int32_t i = patch.next; i >= 0 && row_patches <= kShortRowPatches;
             i = patches_[static_cast<size_t>(i)].next) {
            ++row_patches;
        }
        becomes_indexed = row_patches > kShortRowPatches;
    }
    patch.row_indexed = indexed || becomes_indexed;
    // pushed first: a store that cannot grow leaves the row's chain as it was
    patches_.push_back(patch);
    row_head_[cell.row] = position;
    newest_row_ = cell.row;
    if (becomes_indexed) {
        const auto index = [&](const cell_patch& p) {
            crowded_.emplace(key({cell.row, p.column}), static_cast<int32_t>(&p - patches_.data()));
            return true;
        };
        for_each_own_patch(cell.row, index);
    } else if (indexed) {
        crowded_.emplace(key(cell), position);
    }
    return patches_.back();
}

std::vector<int64_t> cell_patches::patched_rows() const {
    std::vector<int64_t> rows;
    for (size_t number = 0; number < row_count(); ++number) {
        if (row_patched(static_cast<int64_t>(number))) rows.push_back(static_cast<int64_t>(number));
    }
    return rows;
}

}  // namespace tavrel::workbook
