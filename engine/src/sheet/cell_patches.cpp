#include "sheet/cell_patches.h"

namespace tavrel::workbook {

static_assert(sizeof(cell_patch) == 24, "a patch stays packed: there is one per rewritten cell");

void cell_patches::reserve(size_t patches, size_t rows) {
    patches_.reserve(patches);
    row_head_.reserve(rows);
}

const cell_patch* cell_patches::find(cell_position cell) const {
    // a rewrite sets a cell's style, then its value: the newest patch is asked for again
    if (!patches_.empty() && newest_row_ == cell.row && patches_.back().column == cell.column) {
        return &patches_.back();
    }
    if (!row_patched(cell.row)) return nullptr;
    const int32_t head = row_head_[cell.row];
    if (patches_[static_cast<size_t>(head)].row_indexed) {
        const auto found = crowded_.find(key(cell));
        return found == crowded_.end() ? nullptr : &patches_[static_cast<size_t>(found->second)];
    }
    const cell_patch* found = nullptr;
    for_each_patch(cell.row, [&](const cell_patch& patch) {
        if (patch.column == cell.column) found = &patch;
        return !found;
    });
    return found;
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
        for_each_patch(cell.row, [&](const cell_patch& p) {
            crowded_.emplace(key({cell.row, p.column}), static_cast<int32_t>(&p - patches_.data()));
            return true;
        });
    } else if (indexed) {
        crowded_.emplace(key(cell), position);
    }
    return patches_.back();
}

std::vector<int64_t> cell_patches::patched_rows() const {
    std::vector<int64_t> rows;
    for (size_t number = 0; number < row_head_.size(); ++number) {
        if (row_head_[number] >= 0) rows.push_back(static_cast<int64_t>(number));
    }
    return rows;
}

}  // namespace tavrel::workbook
