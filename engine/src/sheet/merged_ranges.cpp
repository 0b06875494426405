#include "sheet/merged_ranges.h"

#include <algorithm>
#include <numeric>
#include <queue>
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

// The tree over the columns: node 1 covers every column, node n's children are 2n and 2n + 1,
// each covering half of n's columns; the leaves are the columns, 1 to kColumnLeaves.
constexpr uint32_t kColumnLeaves = kMaxColumn;
static_assert((kColumnLeaves & (kColumnLeaves - 1)) == 0, "the tree halves down to columns");

void merged_ranges::add(const cell_range& range) {
    ranges_.push_back(range);
    by_column_node_.clear();
    table_.reset();
    next_.clear();
    walk_end_.clear();
}

void merged_ranges::build_column_index() const {
    // built aside and kept only once whole: an index left half built by a failed allocation
    // would be taken for the whole one by the next look-up
    std::vector<std::pair<uint32_t, uint32_t>> index;
    // the nodes covering columns first to last, found from the leaves up: at most two a level
    for (uint32_t i = 0; i < ranges_.size(); ++i) {
        uint32_t low = ranges_[i].first.column - 1 + kColumnLeaves;
        uint32_t high = ranges_[i].last.column - 1 + kColumnLeaves + 1;
        for (; low < high; low /= 2, high /= 2) {
            if (low & 1) index.emplace_back(low++, i);
            if (high & 1) index.emplace_back(--high, i);
        }
    }
    std::sort(index.begin(), index.end());
    by_column_node_ = std::move(index);
}

void merged_ranges::build_table(uint32_t column) const {
    if (by_column_node_.empty()) build_column_index();
    std::vector<uint32_t> holding;
    for (uint32_t node = column - 1 + kColumnLeaves; node >= 1; node /= 2) {
        auto first = std::lower_bound(by_column_node_.begin(), by_column_node_.end(),
                                      std::pair<uint32_t, uint32_t>{node, 0});
        for (; first != by_column_node_.end() && first->first == node; ++first) {
            holding.push_back(first->second);
        }
    }
    // a sweep down the rows with the ranges open at each row: the first of them in document
    // order (the least index) holds the row; a range that has ended leaves when it comes up
    struct row_event {
        uint32_t row, range;
        bool operator<(const row_event& other) const { return row < other.row; }
    };
    std::vector<row_event> starts;
    starts.reserve(holding.size());
    for (uint32_t i : holding) starts.push_back({ranges_[i].first.row, i});
    std::sort(starts.begin(), starts.end());
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> open;
    column_table table;
    table.column = column;
    size_t next_start = 0;
    uint32_t row = starts.empty() ? kMaxRow + 1 : starts.front().row;
    while (row <= kMaxRow) {
        while (next_start < starts.size() && starts[next_start].row <= row) {
            open.push(starts[next_start++].range);
        }
        while (!open.empty() && ranges_[open.top()].last.row < row) open.pop();
        if (open.empty()) {
            if (next_start == starts.size()) break;
            row = starts[next_start].row;
            continue;
        }
        // the first range holds rows until it ends or a range that starts later comes first
        const uint32_t first = open.top();
        uint32_t last = ranges_[first].last.row;
        for (size_t k = next_start; k < starts.size() && starts[k].row <= last; ++k) {
            if (starts[k].range < first) {
                last = starts[k].row - 1;
                break;
            }
        }
        if (!table.stretches.empty() && table.stretches.back().range == first &&
            table.stretches.back().last_row + 1 == row) {
            table.stretches.back().last_row = last;
        } else {
            table.stretches.push_back({row, last, first});
        }
        row = last + 1;
    }
    table_ = std::move(table);
}

std::vector<row_span> merged_ranges::rows_in_column(uint32_t column) const {
    std::vector<row_span> rows;
    if (ranges_.empty()) return rows;
    if (!table_ || table_->column != column) build_table(column);
    for (const row_stretch& stretch : table_->stretches) {
        if (!rows.empty() && rows.back().last + 1 == stretch.first_row) {
            rows.back().last = stretch.last_row;
        } else {
            rows.push_back({stretch.first_row, stretch.last_row});
        }
    }
    return rows;
}

size_t merged_ranges::index_bytes() const {
    return by_column_node_.capacity() * sizeof by_column_node_[0] +
           (table_ ? table_->stretches.capacity() * sizeof(row_stretch) : 0) +
           next_.capacity() * sizeof next_[0] + walk_end_.capacity() * sizeof walk_end_[0];
}

uint32_t merged_ranges::first_holding(uint32_t row) const {
    column_table& table = *table_;
    const std::vector<row_stretch>& stretches = table.stretches;
    if (stretches.empty()) return kNone;
    // the stretch of the row before, or the one after it, as a walk goes down the rows
    for (size_t at = table.last_hit; at < stretches.size() && at <= table.last_hit + 1; ++at) {
        if (stretches[at].first_row <= row && row <= stretches[at].last_row) {
            table.last_hit = at;
            return stretches[at].range;
        }
    }
    auto after = std::upper_bound(stretches.begin(), stretches.end(), row,
                                  [](uint32_t r, const row_stretch& s) { return r < s.first_row; });
    if (after == stretches.begin()) return kNone;
    const auto at = static_cast<size_t>(after - stretches.begin()) - 1;
    table.last_hit = at;
    return row <= stretches[at].last_row ? stretches[at].range : kNone;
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
    if (!table_ || table_->column != cell.column) build_table(cell.column);
    uint32_t hit = first_holding(cell.row);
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
