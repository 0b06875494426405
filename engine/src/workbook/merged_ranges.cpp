#include "workbook/merged_ranges.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace tavrel::workbook {
namespace {

// A k-d tree over the top-left cells of the ranges, which a range marks in a few of its nodes:
// a node marked with range i stands for every cell below it lying in range i. Ranges are marked
// from the last to the first, so the smallest mark on the way from a cell's node to the root
// is the first range holding it among those marked so far.
class corner_tree {
  public:
    explicit corner_tree(const std::vector<cell_range>& ranges) : ranges_(ranges) {
        const size_t count = ranges.size();
        order_.resize(count);
        std::iota(order_.begin(), order_.end(), uint32_t{0});
        node_of_.resize(count);
        parent_.assign(count, kRoot);
        boxes_.resize(count);
        below_.assign(count, kUnmarked);
        own_.assign(count, kUnmarked);
        build();
    }

    // The first range among those marked that holds range j's top-left cell.
    uint32_t first_marked_holding_corner(uint32_t j) const {
        uint32_t node = node_of_[j], best = own_[node];
        for (; node != kRoot; node = parent_[node]) best = std::min(best, below_[node]);
        return best;
    }

    void mark(uint32_t i) {
        const cell_range& range = ranges_[i];
        struct pending {
            uint32_t begin, end;
        };
        std::vector<pending> stack{{0, static_cast<uint32_t>(order_.size())}};
        while (!stack.empty()) {
            const pending p = stack.back();
            stack.pop_back();
            if (p.begin >= p.end) continue;
            const uint32_t node = p.begin + (p.end - p.begin) / 2;
            const cell_range& box = boxes_[node];
            if (box.last.row < range.first.row || box.first.row > range.last.row ||
                box.last.column < range.first.column || box.first.column > range.last.column) {
                continue;
            }
            if (range.contains(box.first) && range.contains(box.last)) {
                below_[node] = i;
                continue;
            }
            if (range.contains(corner(node))) own_[node] = i;
            stack.push_back({p.begin, node});
            stack.push_back({node + 1, p.end});
        }
    }

  private:
    static constexpr uint32_t kRoot = UINT32_MAX;
    static constexpr uint32_t kUnmarked = UINT32_MAX;

    cell_position corner(uint32_t node) const { return ranges_[order_[node]].first; }

    // Each node is the median of its stretch of order_ along rows or columns, by depth; its
    // box bounds the corners of the stretch.
    void build() {
        struct pending {
            uint32_t begin, end, parent;
            bool by_row;
        };
        std::vector<pending> stack{{0, static_cast<uint32_t>(order_.size()), kRoot, true}};
        while (!stack.empty()) {
            const pending p = stack.back();
            stack.pop_back();
            if (p.begin >= p.end) continue;
            const uint32_t node = p.begin + (p.end - p.begin) / 2;
            const auto first = order_.begin() + p.begin, last = order_.begin() + p.end;
            std::nth_element(first, order_.begin() + node, last, [&](uint32_t a, uint32_t b) {
                const cell_position x = ranges_[a].first, y = ranges_[b].first;
                return p.by_row ? x.row < y.row : x.column < y.column;
            });
            cell_range box{corner(node), corner(node)};
            for (auto k = first; k != last; ++k) {
                const cell_position c = ranges_[*k].first;
                box.first = {std::min(box.first.row, c.row), std::min(box.first.column, c.column)};
                box.last = {std::max(box.last.row, c.row), std::max(box.last.column, c.column)};
            }
            boxes_[node] = box;
            parent_[node] = p.parent;
            node_of_[order_[node]] = node;
            stack.push_back({p.begin, node, node, !p.by_row});
            stack.push_back({node + 1, p.end, node, !p.by_row});
        }
    }

    const std::vector<cell_range>& ranges_;
    std::vector<uint32_t> order_;    // range of each node
    std::vector<uint32_t> node_of_;  // node of each range
    std::vector<uint32_t> parent_;
    std::vector<cell_range> boxes_;
    std::vector<uint32_t> below_, own_;  // marks for the whole stretch, for the node's own corner
};

}  // namespace

void merged_ranges::add(const cell_range& range) {
    ranges_.push_back(range);
    columns_.clear();
    last_.table = nullptr;
    next_.clear();
    walk_end_.clear();
}

const merged_ranges::column_table& merged_ranges::table_of(uint32_t column) const {
    auto [found, added] = columns_.try_emplace(column);
    column_table& table = found->second;
    if (!added) return table;
    std::vector<uint32_t> holding;
    uint32_t low = kMaxRow, high = 0;
    for (size_t i = 0; i < ranges_.size(); ++i) {
        if (ranges_[i].first.column <= column && column <= ranges_[i].last.column) {
            holding.push_back(static_cast<uint32_t>(i));
            low = std::min(low, ranges_[i].first.row);
            high = std::max(high, ranges_[i].last.row);
        }
    }
    if (holding.empty()) return table;
    table.base_row = low;
    const size_t rows = static_cast<size_t>(high - low) + 1;
    table.first_by_row.assign(rows, kNone);
    // the ranges in document order give each row no earlier range holds to themselves; rows
    // already given are skipped through a chain to the next free one, so each is visited once
    std::vector<uint32_t> next_free(rows + 1);
    std::iota(next_free.begin(), next_free.end(), uint32_t{0});
    const auto free_from = [&](uint32_t r) {
        uint32_t root = r;
        while (next_free[root] != root) root = next_free[root];
        while (next_free[r] != root) r = std::exchange(next_free[r], root);
        return root;
    };
    for (uint32_t i : holding) {
        const uint32_t last = ranges_[i].last.row - low;
        for (uint32_t r = free_from(ranges_[i].first.row - low); r <= last; r = free_from(r)) {
            table.first_by_row[r] = i;
            next_free[r] = r + 1;
        }
    }
    return table;
}

void merged_ranges::find_next_ranges() const {
    next_.assign(ranges_.size(), kNone);
    corner_tree corners(ranges_);
    for (size_t j = ranges_.size(); j-- > 0;) {
        next_[j] = corners.first_marked_holding_corner(static_cast<uint32_t>(j));
        corners.mark(static_cast<uint32_t>(j));
    }
}

cell_position merged_ranges::resolve(cell_position cell) const {
    if (ranges_.empty()) return cell;
    if (!last_.table || last_.column != cell.column) {
        last_.table = &table_of(cell.column);
        last_.column = cell.column;
    }
    const column_table& table = *last_.table;
    if (cell.row < table.base_row || cell.row - table.base_row >= table.first_by_row.size()) {
        return cell;
    }
    uint32_t hit = table.first_by_row[cell.row - table.base_row];
    if (hit == kNone) return cell;

    if (walk_end_.empty()) walk_end_.assign(ranges_.size(), std::nullopt);
    if (next_.empty()) find_next_ranges();
    std::vector<uint32_t> walked;
    cell_position end;
    while (true) {
        if (walk_end_[hit]) {
            end = *walk_end_[hit];
            break;
        }
        walked.push_back(hit);
        if (next_[hit] == kNone) {
            end = ranges_[hit].first;
            break;
        }
        hit = next_[hit];
    }
    for (uint32_t j : walked) walk_end_[j] = end;
    return end;
}

}  // namespace tavrel::workbook
