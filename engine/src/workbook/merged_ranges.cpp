#include "workbook/merged_ranges.h"

#include <algorithm>
#include <utility>

namespace tavrel::workbook {

void merged_ranges::add(const cell_range& range) {
    ranges_.push_back(range);
    columns_.clear();
    walk_end_.clear();
}

merged_ranges::column_index& merged_ranges::index_of(uint32_t column) const {
    auto [found, added] = columns_.try_emplace(column);
    column_index& index = found->second;
    if (!added) return index;
    for (size_t i = 0; i < ranges_.size(); ++i) {
        if (ranges_[i].first.column <= column && column <= ranges_[i].last.column) {
            index.ranges.push_back(static_cast<uint32_t>(i));
        }
    }
    // level 0: one range per block; each next level merges pairs of blocks
    const size_t count = index.ranges.size();
    std::vector<column_index::entry> level(count);
    for (size_t i = 0; i < count; ++i) {
        const cell_range& range = ranges_[index.ranges[i]];
        level[i] = {range.first.row, range.last.row, range.last.row};
    }
    for (size_t width = 1;; width *= 2) {
        index.levels.push_back(level);
        if (width >= count) break;
        std::vector<column_index::entry> merged(count);
        for (size_t begin = 0; begin < count; begin += 2 * width) {
            const auto first = level.begin() + static_cast<ptrdiff_t>(begin);
            const auto middle =
                level.begin() + static_cast<ptrdiff_t>(std::min(begin + width, count));
            const auto last =
                level.begin() + static_cast<ptrdiff_t>(std::min(begin + 2 * width, count));
            auto out = merged.begin() + static_cast<ptrdiff_t>(begin);
            std::merge(first, middle, middle, last, out,
                       [](const column_index::entry& a, const column_index::entry& b) {
                           return a.first_row < b.first_row;
                       });
            // the prefix maxima are made again over the merged order
            uint32_t most = 0;
            for (auto e = out; e != out + (last - first); ++e) {
                most = std::max(most, e->last_row);
                e->most_last_row = most;
            }
        }
        level = std::move(merged);
    }
    return index;
}

void merged_ranges::make_first_by_row(column_index& index, const std::vector<cell_range>& ranges) {
    index.first_by_row_made = true;
    if (index.ranges.empty()) return;
    uint32_t low = kMaxRow, high = 0;
    for (uint32_t i : index.ranges) {
        low = std::min(low, ranges[i].first.row);
        high = std::max(high, ranges[i].last.row);
    }
    index.base_row = low;
    const size_t rows = static_cast<size_t>(high - low) + 1;
    index.first_by_row.assign(rows, kNoRange);
    // ranges in document order paint the rows no earlier range holds; each row is painted once,
    // the rows already painted skipped through a chain to the next unpainted one
    std::vector<uint32_t> next_unpainted(rows + 1);
    for (size_t r = 0; r <= rows; ++r) next_unpainted[r] = static_cast<uint32_t>(r);
    const auto find = [&](uint32_t r) {
        uint32_t root = r;
        while (next_unpainted[root] != root) root = next_unpainted[root];
        while (next_unpainted[r] != root) r = std::exchange(next_unpainted[r], root);
        return root;
    };
    for (uint32_t i : index.ranges) {
        const uint32_t last = ranges[i].last.row - low;
        for (uint32_t r = find(ranges[i].first.row - low); r <= last; r = find(r)) {
            index.first_by_row[r] = i;
            next_unpainted[r] = r + 1;
        }
    }
}

size_t merged_ranges::first_position_holding(const column_index& index, size_t start,
                                             uint32_t row) {
    const size_t count = index.ranges.size();
    // whether the block of 2^level ranges from `begin` holds the row
    const auto block_holds = [&](size_t level, size_t begin) {
        const auto& entries = index.levels[level];
        const auto first = entries.begin() + static_cast<ptrdiff_t>(begin);
        const auto last =
            entries.begin() + static_cast<ptrdiff_t>(std::min(begin + (size_t{1} << level), count));
        const auto past = std::upper_bound(
            first, last, row,
            [](uint32_t r, const column_index::entry& e) { return r < e.first_row; });
        return past != first && (past - 1)->most_last_row >= row;
    };
    // depth-first from the top block, left first; blocks wholly before `start` or holding no
    // such range are passed over whole
    struct pending {
        size_t level, begin;
    };
    std::vector<pending> stack{{index.levels.size() - 1, 0}};
    while (!stack.empty()) {
        const pending p = stack.back();
        stack.pop_back();
        const size_t width = size_t{1} << p.level;
        if (p.begin >= count || p.begin + width <= start) continue;
        if (p.begin >= start && !block_holds(p.level, p.begin)) continue;
        if (p.level == 0) {
            if (block_holds(0, p.begin)) return p.begin;
            continue;
        }
        stack.push_back({p.level - 1, p.begin + width / 2});
        stack.push_back({p.level - 1, p.begin});
    }
    return kNone;
}

size_t merged_ranges::first_holding(cell_position cell, size_t from) const {
    column_index& index = index_of(cell.column);
    if (index.ranges.empty()) return kNone;
    if (from == 0) {
        if (!index.first_by_row_made) make_first_by_row(index, ranges_);
        if (cell.row < index.base_row) return kNone;
        const size_t r = cell.row - index.base_row;
        if (r >= index.first_by_row.size() || index.first_by_row[r] == kNoRange) return kNone;
        return index.first_by_row[r];
    }
    const auto start = static_cast<size_t>(
        std::lower_bound(index.ranges.begin(), index.ranges.end(), from) - index.ranges.begin());
    const size_t position = first_position_holding(index, start, cell.row);
    return position == kNone ? kNone : index.ranges[position];
}

cell_position merged_ranges::resolve(cell_position cell) const {
    if (ranges_.empty()) return cell;
    if (walk_end_.empty()) walk_end_.assign(ranges_.size(), std::nullopt);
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
