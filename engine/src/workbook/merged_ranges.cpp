#include "workbook/merged_ranges.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tavrel::workbook {
namespace {

// A box no cell lies in; the union with it leaves any other box as it is.
constexpr cell_range kNoBox{
    {std::numeric_limits<uint32_t>::max(), std::numeric_limits<uint32_t>::max()}, {0, 0}};

cell_range bounding_box(const cell_range& a, const cell_range& b) {
    return {{std::min(a.first.row, b.first.row), std::min(a.first.column, b.first.column)},
            {std::max(a.last.row, b.last.row), std::max(a.last.column, b.last.column)}};
}

}  // namespace

void merged_ranges::add(const cell_range& range) {
    ranges_.push_back(range);
    boxes_.clear();
    walk_end_.clear();
}

void merged_ranges::build_index() const {
    leaves_ = 1;
    while (leaves_ < ranges_.size()) leaves_ *= 2;
    boxes_.assign(2 * leaves_, kNoBox);
    std::copy(ranges_.begin(), ranges_.end(), boxes_.begin() + static_cast<ptrdiff_t>(leaves_));
    for (size_t node = leaves_ - 1; node >= 1; --node) {
        boxes_[node] = bounding_box(boxes_[2 * node], boxes_[2 * node + 1]);
    }
    walk_end_.assign(ranges_.size(), std::nullopt);
}

size_t merged_ranges::first_holding(cell_position cell, size_t from) const {
    // depth-first, left subtree first, so the first leaf reached is the first in document
    // order; the pending right subtrees never outnumber the tree's levels
    struct pending {
        size_t node, first_leaf, width;
    };
    pending stack[2 * std::numeric_limits<size_t>::digits + 2];
    size_t top = 0;
    stack[top++] = {1, 0, leaves_};
    while (top > 0) {
        const pending p = stack[--top];
        if (p.first_leaf + p.width <= from || !boxes_[p.node].contains(cell)) continue;
        if (p.width == 1) return p.first_leaf;
        const size_t half = p.width / 2;
        stack[top++] = {2 * p.node + 1, p.first_leaf + half, half};
        stack[top++] = {2 * p.node, p.first_leaf, half};
    }
    return kNone;
}

cell_position merged_ranges::resolve(cell_position cell) const {
    if (ranges_.empty()) return cell;
    if (boxes_.empty()) build_index();
    size_t hit = first_holding(cell, 0);
    if (hit == kNone) return cell;

    std::vector<size_t> walked;
    cell_position end;
    while (true) {
        if (walk_end_[hit]) {
            end = *walk_end_[hit];
            break;
        }
        walked.push_back(hit);
        const size_t next = first_holding(ranges_[hit].first, hit + 1);
        if (next == kNone) {
            end = ranges_[hit].first;
            break;
        }
        hit = next;
    }
    for (size_t j : walked) walk_end_[j] = end;
    return end;
}

}  // namespace tavrel::workbook
