#include "workbook/cell_patches.h"

namespace tavrel::workbook {

const cell_patch* cell_patches::find(cell_position cell) const {
    if (!row_patched(cell.row)) return nullptr;
    const int32_t head = row_head_[cell.row];
    if (patches_[static_cast<size_t>(head)].row_patches > kShortRowPatches) {
        const auto found = crowded_.find(key(cell));
        return found == crowded_.end() ? nullptr : &patches_[static_cast<size_t>(found->second)];
    }
    const cell_patch* found = nullptr;
    for_each_patch(cell.row, [&](const cell_patch& patch) {
        if (patch.cell.column == cell.column) found = &patch;
        return !found;
    });
    return found;
}

cell_patch& cell_patches::add(cell_position cell, uint32_t source_offset, uint32_t source_length) {
    if (cell.row >= row_head_.size()) row_head_.resize(cell.row + 1, -1);
    cell_patch patch;
    patch.cell = cell;
    patch.source_offset = source_offset;
    patch.source_length = source_length;
    patch.next = row_head_[cell.row];
    if (patch.next >= 0) {
        patch.row_patches = patches_[static_cast<size_t>(patch.next)].row_patches + 1;
    }
    const auto position = static_cast<int32_t>(patches_.size());
    row_head_[cell.row] = position;
    patches_.push_back(patch);
    if (patch.row_patches == kShortRowPatches + 1) {
        // the row has become crowded: its patches are indexed from now on
        for_each_patch(cell.row, [&](const cell_patch& p) {
            crowded_.emplace(key(p.cell), static_cast<int32_t>(&p - patches_.data()));
            return true;
        });
    } else if (patch.row_patches > kShortRowPatches) {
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
