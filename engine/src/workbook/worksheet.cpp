/*
 * Scans a worksheet's XML once into a table of rows with their byte offsets, and keeps later
 * changes as patches beside the unchanged text. load() has to run first, as the offsets it stores
 * index xml_ and the other methods rely on them and on the sorted order_. A lookup of a value or
 * style asks the patches first, then rescans just the row elements of that number. The setters go
 * through patch_for(), which chains the patches of a row together. Serializing walks the rows in
 * order_, copies source bytes around the patched cells and adds the rows and cells that exist only
 * as patches.
 */
#include "workbook/worksheet.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <numeric>
#include <system_error>
#include <thread>

#include "platform/large_buffer.h"
#include "workbook/shared_strings.h"
#include "workbook/xml_declaration.h"
#include "xml/xml_encoding.h"
#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace tavrel::workbook {
namespace {

using xml::token;
using xml::token_kind;

// Empty text counts as blank too, since the search then finds nothing.
bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Leaves `value` as it was on failure. The detour through 64 bits makes 4294967296 a failure
// instead of a wrap to 0.
bool parse_unsigned(std::string_view raw, uint32_t& value) {
    int64_t v;
    if (!parse_decimal(raw, v) || v < 0 || v > std::numeric_limits<uint32_t>::max()) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// State of the cell being scanned while the rows are evaluated.
struct cell_scan {
    // Empty when the cell has no t attribute; such a cell is judged like any other plain value, by
    // whether its text is empty.
    std::string_view type;
    bool has_value = false;
    // Where the cell's is element starts, kept until its end tag so that the whole element can be
    // parsed in one go.
    size_t inline_begin = 0;
    bool in_value = false;
    bool value_seen_text = false;
    // Gathers the pieces of one v element, as its text may arrive as several text and CDATA
    // tokens.
    std::string value_text;
};

}  // namespace

// Works in one pass over the tokens, telling elements apart by depth and local name, so a
// namespace prefix makes no difference. Damage ends the scan but keeps the rows met so far;
// whether they can still be counted or read is settled after the loop.
void Worksheet::load(std::string_view xml, shared_string_probe& probe) {
    const auto utf8 = xml::utf8_view(xml, decoded_);
    if (!utf8) {
        // rows that cannot be read cannot be counted
        damaged_before_rows_end_ = true;
        return;
    }
    // From here on parameter and member are the same decoded text. Offsets taken from the bytes
    // passed in would not fit it when the source had another encoding.
    xml = xml_ = *utf8;
    body_begin_ = skip_xml_declaration(xml);
    xml::scanner s(xml, body_begin_);
    // Names of the elements still open. Its size is the depth of the next token: 0 for the root, 1
    // for sheetData, 2 for a row, 3 for a cell, 4 for a cell's children.
    std::vector<std::string_view> open;
    bool is_worksheet = false, sheet_data_closed = false, damaged = false, rows_announced = false;
    bool references_valid = true, merges_valid = true, in_sheet_data = false;
    // Number of the latest row. A row without a usable r attribute counts on from it: a row marked
    // 5 followed by an unmarked one gives 5 and 6.
    int64_t running = 0;
    uint32_t last_column = 0;  // of the cell before, in the current row
    row_record* row = nullptr;
    cell_scan cell;
    // shared-string cells of rows not yet known to hold a value, evaluated after the scan
    std::vector<pending_string> pending;

    while (true) {
        token t = s.next();
        if (t.kind == token_kind::error) {
            damaged = true;
            damage_offset_ = t.begin;
            break;
        }
        if (t.kind == token_kind::end_of_input) {
            // Input that stops while elements are still open was cut short, even if each token in
            // it was well formed.
            damaged = !open.empty();
            damage_offset_ = xml.size();
            break;
        }
        size_t depth = open.size();
        if (t.kind == token_kind::start_tag || t.kind == token_kind::empty_tag) {
            std::string_view local = t.local_name();
            bool empty = t.kind == token_kind::empty_tag;
            if (depth == 0) {
                is_worksheet = local == "worksheet";
            } else if (depth == 1 && local == "sheetData" && !has_sheet_data_) {
                // The first sheetData element is the one that counts. A second one does not set
                // in_sheet_data, so its rows are passed over.
                has_sheet_data_ = true;
                in_sheet_data = !empty;
                sheet_data_closed = empty;
                data_content_begin_ = data_content_end_ = t.end;
                // Kept with its colon, so that new elements can be written by plain concatenation
                // whether or not there is a prefix.
                if (!t.prefix().empty()) prefix_ = std::string(t.prefix()) + ":";
            } else if (depth == 2 && in_sheet_data && local == "row") {
                rows_announced = true;
                std::string_view raw;
                if (xml::find_attribute(t.attributes, "r", raw)) {
                    int64_t number;
                    if (parse_decimal(raw, number)) {
                        running = number;
                    } else {
                        // The row stays in the table under the previous number, but count_rows()
                        // will refuse to give a count.
                        bad_row_number_ = true;
                    }
                } else if (running < std::numeric_limits<int64_t>::max()) {
                    ++running;
                }
                // The length starts out as that of the start tag, which is already right for a
                // self-closing row; the end tag of any other row extends it. Columns count as
                // ascending until a cell proves otherwise.
                rows_.push_back({running, t.begin, static_cast<uint32_t>(t.end - t.begin),
                                 static_cast<uint32_t>(t.end - t.begin), empty, false, false,
                                 true});
                last_column = 0;
                // A pointer into the growing vector is sound here because it is cleared at the
                // row's end tag, before the next row can be appended.
                row = empty ? nullptr : &rows_.back();
            } else if (depth == 3 && row && local == "c") {
                std::string_view raw;
                std::optional<cell_position> position;
                if (xml::find_attribute(t.attributes, "r", raw)) {
                    position = parse_cell_name(raw);
                    // One bad reference ends the visit of rows at this row and makes the whole
                    // sheet unreadable.
                    if (!position) row->invalid_reference = true;
                }
                // a cell without a reference follows the one before it, as in visit_children
                const uint32_t column = position ? position->column : last_column + 1;
                // For example B2, a cell without a reference, then A2 give columns 2, 3 and 1: the
                // last is not above 3, so the row loses the in-place path of write_row_in_place().
                // A repeated column does the same.
                if (column <= last_column) row->cells_ascending = false;
                last_column = column;
                cell = cell_scan{};
                xml::find_attribute(t.attributes, "t", cell.type);
            } else if (depth == 4 && row && !row->has_value) {
                if (local == "f") {
                    // A formula makes the row count as filled, whatever its stored result is.
                    row->has_value = true;
                } else if (local == "v" && !empty) {
                    cell.in_value = true;
                    cell.value_text.clear();
                } else if (local == "is" && !empty) {
                    cell.inline_begin = t.begin;
                }
            } else if (depth == 2 && local == "mergeCell" && open[1].ends_with("mergeCells")) {
                // The parent is matched by the end of its name, which also accepts a prefixed one
                // such as x:mergeCells.
                std::string_view raw;
                std::string ref;
                if (xml::find_attribute(t.attributes, "ref", raw)) xml::append_unescaped(raw, ref);
                auto range = parse_range(ref);
                if (range) {
                    merged_.add(*range);
                } else {
                    // Without this range a write could land on a covered cell, so the sheet is
                    // treated as unreadable.
                    merges_valid = false;
                }
            } else if (depth == 2 && local == "col" && open[1].ends_with("cols")) {
                std::string_view raw;
                // A definition lacking a valid min or max is dropped, while a bad style merely
                // falls back to 0.
                column_definition def{0, 0, 0};
                bool ok =
                    xml::find_attribute(t.attributes, "min", raw) && parse_unsigned(raw, def.min) &&
                    xml::find_attribute(t.attributes, "max", raw) && parse_unsigned(raw, def.max);
                if (xml::find_attribute(t.attributes, "style", raw) &&
                    !parse_unsigned(raw, def.style)) {
                    def.style = 0;
                }
                if (ok) columns_.push_back(def);
            } else if (depth == 1 && local == "row") {
                // rows outside the sheet data cannot be visited
                damaged = true;
                damage_offset_ = t.begin;
                break;
            }
            if (!empty) open.push_back(t.name);
            continue;
        }
        if (t.kind == token_kind::end_tag) {
            // Names are compared with their prefixes, so an end tag must repeat its start tag
            // exactly.
            if (open.empty() || open.back() != t.name) {
                damaged = true;
                damage_offset_ = t.begin;
                break;
            }
            open.pop_back();
            // Once its name is popped, the depth is the one the element was opened at, so the
            // tests below use the same numbers as those for start tags.
            depth = open.size();
            if (depth == 4 && row && !row->has_value) {
                std::string_view local = t.local_name();
                if (local == "v" && cell.in_value) {
                    cell.in_value = false;
                    if (cell.type == "s") {
                        int64_t index;
                        if (parse_decimal(cell.value_text, index)) {
                            // Holds the row as an index, since rows_ may move as it grows. An
                            // index that is not a number adds nothing, and the cell then counts as
                            // empty.
                            pending.push_back({static_cast<uint32_t>(row - rows_.data()), index});
                        }
                    } else if (cell.type != "inlineStr") {
                        // What matters is whether there is text, not what it says: a value of 0
                        // fills the row.
                        row->has_value = !cell.value_text.empty();
                    }
                } else if (local == "is" && cell.type == "inlineStr") {
                    std::string text;
                    parse_string_item(xml.substr(cell.inline_begin, t.end - cell.inline_begin),
                                      nullptr, &text);
                    // An inline string without text leaves the row as empty as before.
                    row->has_value = !text.empty();
                }
            } else if (depth == 2 && row) {
                // The record now spans from the start tag to the end of the end tag, which is the
                // range copied when the row is written.
                row->length = static_cast<uint32_t>(t.end - row->begin);
                row = nullptr;
            } else if (depth == 1 && in_sheet_data && t.local_name() == "sheetData") {
                in_sheet_data = false;
                sheet_data_closed = true;
                data_content_end_ = t.begin;
            }
            continue;
        }
        // Entities are decoded in text but not in CDATA, where an ampersand stands for itself.
        if (cell.in_value && (t.kind == token_kind::text || t.kind == token_kind::cdata)) {
            if (t.kind == token_kind::text) {
                xml::append_unescaped(t.value, cell.value_text);
            } else {
                cell.value_text.append(t.value);
            }
        } else if (depth == 0 && t.kind == token_kind::text && !is_blank(t.value)) {
            damaged = true;
            damage_offset_ = t.begin;
            break;
        }
    }

    for (const row_record& r : rows_) {
        if (r.invalid_reference) references_valid = false;
    }
    // This is the number of the last row in document order, not the highest: rows 1, 9 and 4 give
    // 4, and visited_rows() then stops before row 9.
    declared_rows_ = running;
    // Damage after the sheet data has closed still allows counting the rows, though it makes the
    // sheet unreadable.
    damaged_before_rows_end_ = damaged && !sheet_data_closed;
    if (damaged && !rows_.empty() && !sheet_data_closed) damaged_before_rows_end_ = true;
    // A sheet passes only if the scan reached the end of a worksheet root with sheet data, and
    // each cell reference and merged range could be parsed.
    readable_ = !damaged && is_worksheet && has_sheet_data_ && references_valid && merges_valid;

    // order_ lists indexes into rows_ by ascending row number, while rows_ itself stays in
    // document order, as the pending cells refer to it by index.
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0u);
    for (size_t i = 1; i < rows_.size(); ++i) {
        // Equal numbers count as out of order as well, so true here means strictly ascending.
        if (rows_[i].number <= rows_[i - 1].number) rows_in_order_ = false;
    }
    if (!rows_in_order_) {
        // The sort must be stable: rows sharing a number keep their document order, on which the
        // rule that the first matching cell wins depends.
        std::stable_sort(order_.begin(), order_.end(),
                         [&](uint32_t a, uint32_t b) { return rows_[a].number < rows_[b].number; });
    }

    if (rows_announced) {
        // The probe hears of rows before it is asked about a string, and hears nothing of a sheet
        // without any.
        probe.rows_met();
        find_last_shared_string_value(pending, probe);
    }
}

void Worksheet::find_last_shared_string_value(std::span<const pending_string> pending,
                                              shared_string_probe& probe) {
    // Only the last visited row holding a value counts, so rows are evaluated from the end of
    // the visit and the first that holds one ends the search; the rows before it may be left
    // marked as holding none. The pending cells are grouped by row, in document order.
    for (size_t i = visited_rows(); i-- > 0;) {
        // Starting from visited_rows() keeps rows beyond the end of the visit from deciding the
        // count.
        row_record& row = rows_[order_[i]];
        if (row.number < 1) continue;
        if (row.has_value) return;
        // A binary search works because the cells were collected during the scan, with row indexes
        // that never decrease. The index 0 in the key is not compared.
        auto cells = std::equal_range(
            pending.begin(), pending.end(), pending_string{order_[i], 0},
            [](const pending_string& a, const pending_string& b) { return a.row < b.row; });
        // One string with text settles the row, so the rest of its cells are not looked up.
        for (auto cell = cells.first; cell != cells.second && !row.has_value; ++cell) {
            row.has_value = !probe.shared_string_is_empty(cell->index);
        }
        if (row.has_value) return;
    }
}

// Returns a position in order_, one past the last row to visit. Rows numbered below 1 do not end
// the visit but are skipped by its users: for rows 0, 1 and 2 with a bad reference in row 2, the
// result is 2.
size_t Worksheet::visited_rows() const {
    for (size_t i = 0; i < order_.size(); ++i) {
        const row_record& row = rows_[order_[i]];
        if (row.number < 1) continue;
        // a sheet has no rows past 1048576, so the visit ends there as at a bad reference
        if (row.number > declared_rows_ || row.number > kMaxRow || row.invalid_reference) return i;
    }
    return order_.size();
}

// Leaves `rows` untouched unless the status is ok. Damage is reported ahead of a bad row number
// when both apply.
row_count_status Worksheet::count_rows(int32_t& rows) const {
    if (damaged_before_rows_end_) return row_count_status::damaged;
    if (bad_row_number_) return row_count_status::bad_row_number;
    int64_t last = 0;
    const size_t visited = visited_rows();
    for (size_t i = 0; i < visited; ++i) {
        const row_record& row = rows_[order_[i]];
        // The result is the number of the last filled row, not how many are filled: values in rows
        // 1 and 7 alone give 7.
        if (row.number >= 1 && row.has_value) last = row.number;
    }
    // The cast cannot lose anything, as visited_rows() stops before a number above kMaxRow.
    rows = static_cast<int32_t>(last);
    return row_count_status::ok;
}

cell_position Worksheet::resolve_merged(cell_position cell) const {
    return merged_.resolve(cell);
}

// Gives a half-open range of positions in order_, found by binary search. It is empty when no row
// element has the number and longer than one when several share it.
std::pair<size_t, size_t> Worksheet::rows_range(int64_t number) const {
    auto less = [&](uint32_t index, int64_t n) { return rows_[index].number < n; };
    auto first = std::lower_bound(order_.begin(), order_.end(), number, less);
    auto last = first;
    while (last != order_.end() && rows_[*last].number == number) ++last;
    return {static_cast<size_t>(first - order_.begin()),
            static_cast<size_t>(last - order_.begin())};
}

// Calls `visit` with each direct child of the row until it returns false. A child is handed over
// with its full extent, nested content included; text and comments between children are not
// reported.
template <typename Visit>
void Worksheet::visit_children(const row_record& row, Visit&& visit) const {
    if (row.self_closing) return;
    size_t row_end = row.begin + row.length;
    // The view is cut at the row's end, so a scan cannot run on into the next row, and offsets
    // still count from the start of xml_.
    xml::scanner s(xml_.substr(0, row_end), row.begin + row.start_length);
    uint32_t column = 0;
    while (true) {
        token t = s.next();
        if (t.kind != token_kind::start_tag && t.kind != token_kind::empty_tag) {
            // The first end tag met here is the row's own, because skip_element() consumes those
            // of the children.
            if (t.kind == token_kind::end_tag || t.kind == token_kind::end_of_input ||
                t.kind == token_kind::error) {
                break;
            }
            continue;
        }
        // The end is provisional until the element has been skipped. A child that is no cell keeps
        // column 0.
        child_span child{t.begin,
                         t.end,
                         t.end,
                         t.name,
                         t.attributes,
                         0,
                         t.local_name() == "c",
                         t.kind == token_kind::empty_tag};
        if (child.is_cell) {
            std::string_view raw;
            auto position =
                xml::find_attribute(t.attributes, "r", raw) ? parse_cell_name(raw) : std::nullopt;
            // A cell without a usable reference stands one column after the cell before it, so
            // after B2 it is column 3.
            column = position ? position->column : column + 1;
            child.column = column;
        }
        // A child that cannot be skipped has no known end, so it is not passed on and the visit
        // stops.
        if (!xml::skip_element(s, t)) break;
        child.end = s.position();
        if (!visit(child)) break;
    }
}

std::vector<Worksheet::child_span> Worksheet::row_children(const row_record& row) const {
    std::vector<child_span> children;
    visit_children(row, [&](const child_span& child) {
        children.push_back(child);
        return true;
    });
    return children;
}

// Remembers the last answer, a missing cell included. Patches do not outdate it, as it describes
// the source alone. The cache is written even though the method is const, so threads sharing a
// sheet need find_source_cell() instead.
std::optional<Worksheet::child_span> Worksheet::find_cell(cell_position cell) const {
    // a rewrite asks for the same cell several times in a row: its value, then its style
    if (found_cell_ && found_cell_->first == cell) return found_cell_->second;
    std::optional<child_span> found = find_source_cell(cell);
    found_cell_.emplace(cell, found);
    return found;
}

// Row elements that share the number are searched in document order. Patches are ignored and the
// cache of find_cell() is neither read nor written.
std::optional<Worksheet::child_span> Worksheet::find_source_cell(cell_position cell) const {
    std::optional<child_span> found;
    auto [first, last] = rows_range(cell.row);
    for (size_t i = first; i < last && !found; ++i) {
        // the first cell of that column wins, so the scan of a row stops there
        visit_children(rows_[order_[i]], [&](const child_span& child) {
            if (child.is_cell && child.column == cell.column) found = child;
            return !found;
        });
    }
    return found;
}

// row_patch_head_ is indexed by row number and holds the position of the row's newest patch, or
// -1; `next` leads on to older ones. A short chain is walked, a longer one is looked up in
// crowded_patches_, which keeps wide rows from costing a full walk for each cell.
const Worksheet::cell_patch* Worksheet::find_patch(cell_position cell) const {
    if (cell.row >= row_patch_head_.size()) return nullptr;
    const int32_t head = row_patch_head_[cell.row];
    if (head >= 0 && patches_[static_cast<size_t>(head)].row_patches > kShortRowPatches) {
        const auto found = crowded_patches_.find(patch_key(cell));
        return found == crowded_patches_.end() ? nullptr
                                               : &patches_[static_cast<size_t>(found->second)];
    }
    for (int32_t i = head; i >= 0; i = patches_[static_cast<size_t>(i)].next) {
        if (patches_[static_cast<size_t>(i)].cell.column == cell.column) {
            return &patches_[static_cast<size_t>(i)];
        }
    }
    return nullptr;
}

// Returns the cell's patch, appending an empty one if there is none, so a cell has at most one and
// its style and value share it. Links are positions in patches_, which stay right as it grows.
Worksheet::cell_patch& Worksheet::patch_for(cell_position cell) {
    if (const cell_patch* found = find_patch(cell)) return const_cast<cell_patch&>(*found);
    // The row number is used directly as index: a first patch in row 10 makes 11 slots, those
    // unused at -1.
    if (cell.row >= row_patch_head_.size()) row_patch_head_.resize(cell.row + 1, -1);
    cell_patch patch;
    patch.cell = cell;
    auto [first, last] = rows_range(cell.row);
    // The offset is relative to one row element, so it is noted only when a single element has
    // this number. It lets write_row_in_place() reach the cell without scanning the row.
    if (last - first == 1) {
        if (const auto source = find_cell(cell)) {
            const row_record& row = rows_[order_[first]];
            patch.source_offset = static_cast<uint32_t>(source->begin - row.begin);
            patch.source_length = static_cast<uint32_t>(source->end - source->begin);
        }
    }
    // The new patch goes to the front of the chain and counts one more than the former head, so
    // the head alone tells how crowded the row is.
    patch.next = row_patch_head_[cell.row];
    if (patch.next >= 0)
        patch.row_patches = patches_[static_cast<size_t>(patch.next)].row_patches + 1;
    const auto position = static_cast<int32_t>(patches_.size());
    row_patch_head_[cell.row] = position;
    patches_.push_back(patch);
    // This threshold has to agree with the one in find_patch(). At the crossing the whole chain
    // enters the index, later patches one at a time; a patch left out would no longer be found.
    if (patch.row_patches == kShortRowPatches + 1) {
        // the row has become crowded: its patches are indexed from now on
        for (int32_t i = position; i >= 0; i = patches_[static_cast<size_t>(i)].next) {
            crowded_patches_.emplace(patch_key(patches_[static_cast<size_t>(i)].cell), i);
        }
    } else if (patch.row_patches > kShortRowPatches) {
        crowded_patches_.emplace(patch_key(cell), position);
    }
    return patches_.back();
}

std::optional<int64_t> Worksheet::shared_string_index(cell_position cell) const {
    // A patch that sets just a style does not hide the value in the source.
    if (const cell_patch* patch = find_patch(cell); patch && patch->value_set) {
        return patch->shared_string;
    }
    return shared_string_index_in(find_cell(cell));
}

// Stores a lookup made elsewhere, so that the next find_cell() for this cell needs no scan.
// `found` must belong to `cell`, as that is not checked.
void Worksheet::remember_found_cell(cell_position cell, const std::optional<child_span>& found) {
    found_cell_.emplace(cell, found);
}

// True for a patch of the style alone as well.
bool Worksheet::patched(cell_position cell) const {
    return find_patch(cell) != nullptr;
}

// Reads the source cell only, without regard to patches. Cells of another type, without a v
// element or with a value that is no number give nothing.
std::optional<int64_t> Worksheet::shared_string_index_in(
    const std::optional<child_span>& found) const {
    if (!found) return std::nullopt;
    std::string_view type;
    if (!xml::find_attribute(found->attributes, "t", type) || type != "s" || found->self_closing) {
        return std::nullopt;
    }
    xml::scanner s(xml_.substr(0, found->end), found->start_end);
    while (true) {
        token t = s.next();
        if (t.kind == token_kind::start_tag && t.local_name() == "v") {
            std::string text;
            // Pieces are joined before parsing, so text 1 followed by CDATA 2 reads as 12. Any
            // other token ends the value.
            for (token v = s.next(); v.kind == token_kind::text || v.kind == token_kind::cdata;
                 v = s.next()) {
                if (v.kind == token_kind::text) {
                    xml::append_unescaped(v.value, text);
                } else {
                    text.append(v.value);
                }
            }
            int64_t index;
            if (parse_decimal(text, index)) return index;
            return std::nullopt;
        }
        if (t.kind == token_kind::start_tag || t.kind == token_kind::empty_tag) {
            // Other children, such as a formula, are skipped whole, so nothing nested in them is
            // mistaken for the value.
            if (!xml::skip_element(s, t)) return std::nullopt;
            continue;
        }
        if (t.kind != token_kind::text && t.kind != token_kind::comment) return std::nullopt;
    }
}

// Gives 0 when the cell is missing or its s attribute is absent or unusable. The column's style is
// not consulted here.
uint32_t Worksheet::cell_style(cell_position cell) const {
    if (const cell_patch* patch = find_patch(cell); patch && patch->style_set) return patch->style;
    auto found = find_cell(cell);
    std::string_view raw;
    uint32_t style = 0;
    if (found && xml::find_attribute(found->attributes, "s", raw) && parse_unsigned(raw, style)) {
        return style;
    }
    return 0;
}

// The answer for a column is kept after the first request, 0 included.
uint32_t Worksheet::column_style(uint32_t column) const {
    auto [known, added] = column_styles_.try_emplace(column, 0);
    if (!added) return known->second;
    for (const column_definition& def : columns_) {
        // There is no early exit, so the last matching definition wins: with 1 to 5 in style 3
        // followed by 4 to 4 in style 7, column 4 gets 7 and column 5 gets 3.
        if (column >= def.min && column <= def.max) known->second = def.style;
    }
    return known->second;
}

// Changes the style half of the patch and leaves a value already set in it alone.
void Worksheet::set_style(cell_position cell, uint32_t style) {
    cell_patch& patch = patch_for(cell);
    patch.style = style;
    patch.style_set = true;
}

// A later call for the same cell replaces the earlier index. `drop_inline_string` takes effect in
// write_patched_cell(), where it removes the cell's is element.
void Worksheet::set_shared_string(cell_position cell, uint32_t index, bool drop_inline_string) {
    cell_patch& patch = patch_for(cell);
    patch.shared_string = index;
    patch.value_set = true;
    patch.drop_inline_string = drop_inline_string;
}

// Writes a cell that has no element in the source. Style 0 is left unwritten, since a missing s
// attribute means the same.
void Worksheet::write_new_cell(const cell_patch& patch, std::string& out) const {
    bool styled = patch.style_set && patch.style != 0;
    if (!patch.value_set && !styled) return;  // nothing would distinguish it from no cell
    out += '<';
    out += prefix_;
    out += "c r=\"";
    out += CellName(patch.cell.column, patch.cell.row);
    out += '"';
    if (styled) out += " s=\"" + std::to_string(patch.style) + "\"";
    if (!patch.value_set) {
        out += "/>";
        return;
    }
    out += " t=\"s\"><" + prefix_ + "v>" + std::to_string(patch.shared_string) + "</" + prefix_ +
           "v></" + prefix_ + "c>";
}

// Rewrites a source cell with as little change as possible: attributes and children keep their
// order, and only style, type and value are replaced.
void Worksheet::write_patched_cell(const child_span& cell, const cell_patch& patch,
                                   std::string& out) const {
    out += '<';
    out += cell.name;
    bool has_style = false, has_type = false;
    xml::attribute_reader reader(cell.attributes);
    std::string_view name, raw;
    while (reader.next(name, raw)) {
        if (name == "s" && patch.style_set) {
            has_style = true;
            out += " s=\"" + std::to_string(patch.style) + "\"";
        } else if (name == "t" && patch.value_set) {
            has_type = true;
            out += " t=\"s\"";
        } else {
            xml::append_raw_attribute(name, raw, out);
        }
    }
    // An existing s attribute is overwritten even with 0, but a 0 is not added where there was
    // none.
    if (patch.style_set && !has_style && patch.style != 0) {
        out += " s=\"" + std::to_string(patch.style) + "\"";
    }
    if (patch.value_set && !has_type) out += " t=\"s\"";
    // The prefix comes from the cell itself, not from prefix_, so that the value matches the
    // element around it.
    std::string value_prefix(
        cell.name.substr(0, cell.name.size() - 1));  // "c" -> "", "x:c" -> "x:"
    std::string value = "<" + value_prefix + "v>" + std::to_string(patch.shared_string) + "</" +
                        value_prefix + "v>";
    // A self-closing cell has to be opened to hold a value; if only its style changed, it stays
    // closed.
    if (cell.self_closing) {
        if (!patch.value_set) {
            out += "/>";
            return;
        }
        out += '>';
        out += value;
        out += "</";
        out += cell.name;
        out += '>';
        return;
    }
    out += '>';
    // children in order: the value replaces the old one or goes after the formula
    xml::scanner s(xml_.substr(0, cell.end), cell.start_end);
    // Source bytes before the cursor are dealt with. A branch that writes something first copies
    // up to the child, then moves the cursor past what it replaced.
    size_t cursor = cell.start_end;
    // With no new value this starts out true, so a cell changed in style alone keeps its children
    // as they are.
    bool value_written = !patch.value_set;
    while (true) {
        token t = s.next();
        if (t.kind == token_kind::end_tag || t.kind == token_kind::error ||
            t.kind == token_kind::end_of_input) {
            // Reached with the value unwritten when the cell holds nothing but a formula or is
            // empty; the value then goes right before the end tag.
            out.append(xml_.substr(cursor, t.begin - cursor));
            if (!value_written) out += value;
            out.append(xml_.substr(t.begin, cell.end - t.begin));
            return;
        }
        if (t.kind != token_kind::start_tag && t.kind != token_kind::empty_tag) continue;
        std::string_view local = t.local_name();
        size_t child_begin = t.begin;
        if (!xml::skip_element(s, t)) {
            out.append(xml_.substr(cursor, cell.end - cursor));
            return;
        }
        size_t child_end = s.position();
        if (local == "is" && patch.drop_inline_string) {
            out.append(xml_.substr(cursor, child_begin - cursor));
            // The value takes the place of the inline string, unless it has already been written
            // further up.
            if (!value_written) out += value;
            value_written = true;
            cursor = child_end;
        } else if (local == "v" && patch.value_set) {
            out.append(xml_.substr(cursor, child_begin - cursor));
            out += value;
            value_written = true;
            cursor = child_end;
        } else if (local != "f" && !value_written) {
            // A child other than a formula has to follow the value. The cursor stops at its
            // beginning, so the child itself is copied later.
            out.append(xml_.substr(cursor, child_begin - cursor));
            out += value;
            value_written = true;
            cursor = child_begin;
        }
    }
}

// Writes a row that has no element in the source. The number must have a slot in row_patch_head_,
// as the chain is read without a check.
void Worksheet::write_synthesized_row(int64_t number, std::string& out) const {
    std::string cells;
    // patches are chained newest first; cells go out in column order
    std::vector<const cell_patch*> row_patches;
    for (int32_t i = row_patch_head_[static_cast<size_t>(number)]; i >= 0;
         i = patches_[static_cast<size_t>(i)].next) {
        row_patches.push_back(&patches_[static_cast<size_t>(i)]);
    }
    std::sort(row_patches.begin(), row_patches.end(), [](const cell_patch* a, const cell_patch* b) {
        return a->cell.column < b->cell.column;
    });
    for (const cell_patch* patch : row_patches) write_new_cell(*patch, cells);
    // Cells go to a separate string first, so a row whose patches amount to nothing leaves no
    // empty element behind.
    if (cells.empty()) return;
    out += "<" + prefix_ + "row r=\"" + std::to_string(number) + "\">" + cells + "</" + prefix_ +
           "row>";
}

// The quick path for a row whose patches all change cells present in the source: it scans just
// those cells and copies the bytes between them. False is returned before anything is appended, so
// write_row() can start over with the same output.
bool Worksheet::write_row_in_place(const row_record& row, std::string& out) const {
    // with columns ascending no column repeats, so the cell found is the only one to patch
    if (!row.cells_ascending) return false;
    std::vector<const cell_patch*> row_patches;
    for (int32_t i = row_patch_head_[static_cast<size_t>(row.number)]; i >= 0;
         i = patches_[static_cast<size_t>(i)].next) {
        const cell_patch& patch = patches_[static_cast<size_t>(i)];
        // A patch without a source cell needs a new cell inserted at the right column, which
        // write_row() does.
        if (patch.source_offset == kNoSourceCell) return false;
        row_patches.push_back(&patch);
    }
    // Bytes are copied front to back, so the patches must follow the order of their cells in the
    // source.
    std::sort(row_patches.begin(), row_patches.end(), [](const cell_patch* a, const cell_patch* b) {
        return a->source_offset < b->source_offset;
    });
    const size_t row_end = row.begin + row.length;
    size_t cursor = row.begin;
    for (const cell_patch* patch : row_patches) {
        const size_t begin = row.begin + patch->source_offset;
        // The patch stores only where the cell lies; its name and attributes are read again from
        // the start tag.
        xml::scanner s(xml_.substr(0, row_end), begin);
        const token start = s.next();
        const child_span cell{begin,
                              start.end,
                              begin + patch->source_length,
                              start.name,
                              start.attributes,
                              patch->cell.column,
                              true,
                              start.kind == token_kind::empty_tag};
        out.append(xml_.substr(cursor, begin - cursor));
        write_patched_cell(cell, *patch, out);
        cursor = cell.end;
    }
    out.append(xml_.substr(cursor, row_end - cursor));
    return true;
}

// `first_of_number` marks the first of the row elements sharing a number. New cells are added to
// that one alone, so that none is written twice.
void Worksheet::write_row(const row_record& row, bool first_of_number, std::string& out) const {
    std::string_view bytes = xml_.substr(row.begin, row.length);
    // Numbers come from the source and may be below 1 or past the patched rows, so both bounds are
    // checked before indexing.
    bool has_patches = row.number >= 1 &&
                       static_cast<uint64_t>(row.number) < row_patch_head_.size() &&
                       row_patch_head_[static_cast<size_t>(row.number)] >= 0;
    if (!has_patches) {
        out.append(bytes);
        return;
    }
    if (write_row_in_place(row, out)) return;
    auto children = row_children(row);
    // the columns of the cells this row element holds, and those the other row elements of its
    // number hold (a cell that one of them holds is patched there), sorted for looking up
    const auto cell_columns = [&](const row_record& r, std::vector<uint32_t>& columns) {
        visit_children(r, [&](const child_span& c) {
            if (c.is_cell) columns.push_back(c.column);
            return true;
        });
    };
    std::vector<uint32_t> held, held_elsewhere;
    for (const child_span& c : children) {
        if (c.is_cell) held.push_back(c.column);
    }
    // Suppose row 5 occurs twice, holding A5 and then C5. A patch for C5 is left to the second
    // element, which has that cell, while one for B5 is fresh and goes into the first.
    if (first_of_number) {
        auto [first, last] = rows_range(row.number);
        for (size_t k = first; k < last; ++k) {
            if (&rows_[order_[k]] != &row) cell_columns(rows_[order_[k]], held_elsewhere);
        }
    }
    std::sort(held.begin(), held.end());
    std::sort(held_elsewhere.begin(), held_elsewhere.end());
    std::vector<const cell_patch*> fresh;  // patches whose cell no row element of it holds
    for (int32_t i = row_patch_head_[static_cast<size_t>(row.number)]; i >= 0;
         i = patches_[static_cast<size_t>(i)].next) {
        const cell_patch& patch = patches_[static_cast<size_t>(i)];
        const uint32_t column = patch.cell.column;
        if (first_of_number && !std::binary_search(held.begin(), held.end(), column) &&
            !std::binary_search(held_elsewhere.begin(), held_elsewhere.end(), column)) {
            fresh.push_back(&patch);
        }
    }
    std::sort(fresh.begin(), fresh.end(), [](const cell_patch* a, const cell_patch* b) {
        return a->cell.column < b->cell.column;
    });
    auto next_fresh = fresh.begin();

    std::string_view start = xml_.substr(row.begin, row.start_length);
    if (row.self_closing) {
        // Drops the slash and bracket that close the tag, since the row now needs content and an
        // end tag of its own.
        start.remove_suffix(2);
        out.append(start);
        out += '>';
    } else {
        out.append(start);
    }
    size_t cursor = row.begin + row.start_length;
    for (const child_span& child : children) {
        out.append(xml_.substr(cursor, child.begin - cursor));
        // Fresh cells go in before the first cell of a higher column. A child that is no cell lets
        // out all that remain, as cells have to precede it.
        while (next_fresh != fresh.end() &&
               (!child.is_cell || (*next_fresh)->cell.column < child.column)) {
            write_new_cell(**next_fresh++, out);
        }
        // Looks up by the column worked out during the visit, so a cell without a reference gets
        // its patch too.
        const cell_patch* patch =
            child.is_cell ? find_patch({static_cast<uint32_t>(row.number), child.column}) : nullptr;
        if (patch) {
            write_patched_cell(child, *patch, out);
        } else {
            out.append(xml_.substr(child.begin, child.end - child.begin));
        }
        cursor = child.end;
    }
    size_t row_end = row.begin + row.length;
    if (row.self_closing) {
        while (next_fresh != fresh.end()) write_new_cell(**next_fresh++, out);
        // The end tag must repeat the name as written, prefix included, so it is cut from the
        // start tag.
        std::string_view name = start.substr(1);
        name = name.substr(0, name.find_first_of(" \t\r\n/>"));
        out += "</";
        out += name;
        out += '>';
        return;
    }
    // The last opening bracket in the row belongs to its end tag. The remaining fresh cells go in
    // front of it, after any text that follows the last child.
    size_t end_tag = xml_.rfind('<', row_end - 1);
    out.append(xml_.substr(cursor, end_tag - cursor));
    while (next_fresh != fresh.end()) write_new_cell(**next_fresh++, out);
    out.append(xml_.substr(end_tag, row_end - end_tag));
}

// Writes the rows at positions `first` up to but excluding `last`, and the patch-only rows that
// fall before each. Stretches that adjoin give the whole body when joined. Several threads run
// this at once, so it must stay clear of find_cell() and its cache.
void Worksheet::write_rows(size_t first, size_t last, std::span<const int64_t> patched_rows,
                           std::string& out) const {
    const bool at_start = first == 0, at_end = last == order_.size();
    // where the rows before this stretch left off
    size_t cursor = data_content_begin_;
    int64_t previous = std::numeric_limits<int64_t>::min();
    if (!at_start) {
        const row_record& before = rows_[order_[first - 1]];
        // Text between two stretches belongs to the later one, which starts copying at the end of
        // the row before it.
        cursor = before.begin + before.length;
        previous = before.number;
    }
    // Patched rows up to the previous number are the earlier stretch's work. With source rows 1,
    // 2, 5 and 6 cut after 2, a patched row 3 is written by the second stretch, ahead of row 5.
    auto next_patched = std::upper_bound(patched_rows.begin(), patched_rows.end(), previous);
    auto synthesize_before = [&](int64_t number) {
        // rows that only this call gave a cell
        while (next_patched != patched_rows.end() && *next_patched < number) {
            auto [begin, end] = rows_range(*next_patched);
            // A patched number that has a row element is passed over here, because write_row()
            // applies its patches.
            if (begin == end) write_synthesized_row(*next_patched, out);
            ++next_patched;
        }
    };

    for (size_t i = first; i < last; ++i) {
        const row_record& row = rows_[order_[i]];
        // Once rows are sorted, the bytes between two neighbours may hold other rows, so the text
        // between rows is copied only when the source order is kept.
        if (rows_in_order_) out.append(xml_.substr(cursor, row.begin - cursor));
        synthesize_before(row.number);
        // Rows of one number are adjacent in order_, and `previous` is taken over from the stretch
        // before, so a number split between two stretches still has a single first row.
        write_row(row, row.number != previous, out);
        previous = row.number;
        cursor = row.begin + row.length;
    }
    if (!at_end) return;
    // The last stretch also writes the patched rows beyond the final source row; the maximum as
    // limit lets all of them through.
    synthesize_before(std::numeric_limits<int64_t>::max());
    if (rows_in_order_) out.append(xml_.substr(cursor, data_content_end_ - cursor));
}

// Joins a new declaration, the source up to the rows, the rewritten rows and the source after
// them. Head and tail are views into xml_, so the result must not outlive that text. Passing 0 for
// `stretches` lets the size and the number of cores decide.
byte_segments Worksheet::serialize_segments(size_t stretches) const {
    byte_segments out;
    out.append_new(std::string(kXmlDeclaration));
    out.append_view(xml_.substr(body_begin_, data_content_begin_ - body_begin_));

    // Comes out in ascending order, which the binary search in write_rows() needs.
    std::vector<int64_t> patched_rows;
    for (size_t number = 0; number < row_patch_head_.size(); ++number) {
        if (row_patch_head_[number] >= 0) patched_rows.push_back(static_cast<int64_t>(number));
    }

    // A large sheet's rows are written in stretches on several threads; each stretch becomes a
    // segment of its own.
    constexpr size_t kBytesPerStretch = size_t{4} << 20;
    constexpr unsigned kMaxStretches = 8;
    if (stretches == 0) {
        // hardware_concurrency() may report 0 when the number is unknown; the lower bound turns
        // that into 1.
        const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxStretches);
        // One stretch for each full 4 MiB: 10 MiB gives 2 if there are two cores, and 100 MiB on
        // four cores is held to 4.
        stretches = std::clamp<size_t>(xml_.size() / kBytesPerStretch, 1, cores);
    }
    // No more stretches than rows, but at least one even without rows, as patched rows may still
    // have to be written.
    stretches = std::min(stretches, std::max<size_t>(order_.size(), 1));
    std::vector<std::string> bodies(stretches);
    std::vector<std::exception_ptr> failures(stretches);
    const auto write_stretch = [&](size_t k) {
        try {
            // Neighbouring stretches compute the same bound, so no row is lost or repeated: 10
            // rows in 3 stretches split into 0 to 3, 3 to 6 and 6 to 10.
            const size_t first = order_.size() * k / stretches;
            const size_t last = order_.size() * (k + 1) / stretches;
            // An estimate that spares most regrowth: an even share of the source rows plus room
            // for the patches. The string can still grow beyond it.
            bodies[k].reserve(
                (data_content_end_ - data_content_begin_ + patches_.size() * 48) / stretches + 64);
            platform::advise_large_buffer(bodies[k].data(), bodies[k].capacity());
            write_rows(first, last, patched_rows, bodies[k]);
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it is kept and
            // thrown again on the calling thread.
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (size_t k = 1; k < stretches; ++k) {
        try {
            helpers.emplace_back(write_stretch, k);
        } catch (const std::system_error&) {
            write_stretch(k);  // no thread to spare
        }
    }
    // The calling thread does the first stretch itself, so one helper fewer than there are
    // stretches is started.
    write_stretch(0);
    // All helpers are joined before a failure is rethrown, since they use this function's locals
    // and destroying a joinable thread ends the process.
    for (std::thread& helper : helpers) helper.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    // Appended by stretch number, whichever finished first, which keeps the rows in order.
    for (std::string& body : bodies) out.append_new(std::move(body));
    out.append_view(xml_.substr(data_content_end_));
    return out;
}

std::string Worksheet::serialize() const {
    return serialize_segments().joined();
}

}  // namespace tavrel::workbook
