// Looking up cells in the source bytes and recording the patches a rewrite makes.
#include <algorithm>
#include <cstring>
#include <memory>

#include "sheet/worksheet.h"
#include "sheet/worksheet_children.h"
#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace tavrel::workbook {

using xml::token;
using xml::token_kind;

cell_position worksheet_part::resolve_merged(cell_position cell) const {
    return merged_.resolve(cell);
}

std::pair<size_t, size_t> worksheet_part::rows_range_searched(int64_t number) const {
    const size_t count = rows_.size();
    size_t first = count;
    // most sheets number their rows without gaps from their first: the row is then where its
    // number says, found without a search
    if (count != 0 && number >= ordered_row(0).number) {
        const uint64_t guess =  // the difference fits, though it may not in int64_t
            static_cast<uint64_t>(number) - static_cast<uint64_t>(ordered_row(0).number);
        if (guess < count) {
            const auto at = static_cast<size_t>(guess);  // below a size: fits in 32 bits too
            if (ordered_row(at).number == number &&
                (at == 0 || ordered_row(at - 1).number < number)) {
                first = at;
            }
        }
    }
    if (first == count) {
        // else the first row of the number, or the first beyond it, by halving
        size_t low = 0, high = count;
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (ordered_row(middle).number < number) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        first = low;
    }
    size_t last = first;
    while (last < count && ordered_row(last).number == number) ++last;
    return {first, last};
}

std::vector<worksheet_part::child_span> worksheet_part::row_children(const row_record& row) const {
    std::vector<child_span> children;
    visit_children(row, [&](const child_span& child) {
        children.push_back(child);
        return true;
    });
    return children;
}

const std::optional<worksheet_part::child_span>& worksheet_part::find_cell(
    cell_position cell) const {
    // a rewrite asks for the same cell several times in a row: its value, then its style
    if (!found_cell_ || found_cell_->first != cell) {
        // kept only once found, so that a lookup that fails leaves nothing wrong behind
        std::optional<child_span> found;
        find_source_span(cell, found);
        found_cell_.emplace(cell, found);
    }
    return found_cell_->second;
}

bool worksheet_part::child_span::style_attribute(std::string_view& value,
                                                 std::string& storage) const {
    if (!attributes_read) return xml::find_attribute_value(attributes, "s", value, storage);
    if (has_style) value = xml::attribute_value(style, storage);
    return has_style;
}

bool worksheet_part::child_span::type_attribute(std::string_view& value,
                                                std::string& storage) const {
    if (!attributes_read) return xml::find_attribute_value(attributes, "t", value, storage);
    if (has_type) value = xml::attribute_value(type, storage);
    return has_type;
}

std::string_view worksheet_part::source_cell::element() const {
    return span_ ? xml_.substr(span_->begin, span_->end - span_->begin) : std::string_view();
}

std::optional<int64_t> worksheet_part::source_cell::plain_shared_string_index() const {
    std::string_view type;
    std::string storage;
    if (!span_ || !span_->value_alone || !span_->type_attribute(type, storage) || type != "s") {
        return std::nullopt;
    }
    // the value's text lies between `<v>` and `</v></c>`, read as its digits are stepped over
    const char* p = xml_.data() + span_->start_end + 3;
    const char* const end = xml_.data() + span_->end - 8;
    const auto count = static_cast<size_t>(end - p);
    if (count == 0) return std::nullopt;
    uint64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    if (p != end) return std::nullopt;
    // up to 18 digits always fit; more are read as parse_decimal() reads them
    if (count <= 18) return static_cast<int64_t>(value);
    int64_t index = 0;
    if (!parse_decimal(std::string_view(end - count, count), index)) return std::nullopt;
    return index;
}

worksheet_part::source_cell worksheet_part::find_source_cell(cell_position cell) const {
    source_cell found;
    find_source_cell(cell, found);
    return found;
}

void worksheet_part::find_source_cell(cell_position cell, source_cell& found) const {
    found.sheet_ = this;
    found.xml_ = xml_;
    find_source_span(cell, found.span_);
}

worksheet_part::~worksheet_part() {
    delete[] resume_points_.load();
    if (std::atomic<const row_cells*>* cells = row_cells_.load()) {
        for (size_t i = 0; i < rows_.size(); ++i) delete cells[i].load();
        delete[] cells;
    }
}

// Installs `fresh` in `slot` unless another thread was first; the one installed either way.
template <typename T>
T* install_once(std::atomic<T*>& slot, T* fresh, void (*discard)(T*)) {
    T* installed = nullptr;
    if (slot.compare_exchange_strong(installed, fresh, std::memory_order_acq_rel)) return fresh;
    discard(fresh);
    return installed;
}

const worksheet_part::row_cells& worksheet_part::cells_of_row(size_t row_index) const {
    std::atomic<const row_cells*>* table = row_cells_.load(std::memory_order_acquire);
    if (!table) {
        table = install_once(
            row_cells_, new std::atomic<const row_cells*>[rows_.size()](),
            +[](std::atomic<const row_cells*>* t) { delete[] t; });
    }
    if (const row_cells* known = table[row_index].load(std::memory_order_acquire)) return *known;
    const row_record& row = rows_[row_index];
    auto cells = std::make_unique<row_cells>();
    uint32_t before = 0;
    visit_children(row, [&](const child_span& child) {
        if (!child.is_cell) return true;
        cells->by_column.push_back(
            {child.column, static_cast<uint32_t>(child.begin - row.begin), before});
        before = child.column;
        return true;
    });
    // by column, the first of each in the row's order kept: it is the one a look-up finds
    auto& by_column = cells->by_column;
    std::stable_sort(by_column.begin(), by_column.end(),
                     [](const auto& a, const auto& b) { return a.column < b.column; });
    by_column.erase(std::unique(by_column.begin(), by_column.end(),
                                [](const auto& a, const auto& b) { return a.column == b.column; }),
                    by_column.end());
    by_column.shrink_to_fit();
    return *install_once<const row_cells>(
        table[row_index], cells.release(), +[](const row_cells* c) { delete c; });
}

worksheet_part::row_resume worksheet_part::resume_point(size_t row_index, uint32_t column) const {
    const row_record& row = rows_[row_index];
    row_resume start{row.begin + row.start_length, 0, row.cells_ascending != 0};
    if (!start.ascending) return start;
    const std::atomic<uint64_t>* points = resume_points_.load(std::memory_order_acquire);
    if (!points) return start;
    const uint64_t point = points[row_index].load(std::memory_order_relaxed);
    const auto noted_column = static_cast<uint32_t>(point >> 32);
    // a cell of a column at or before the one asked for: the lookup may start there
    if (noted_column != 0 && noted_column <= column) {
        start.pos = row.begin + static_cast<uint32_t>(point);
        start.column_before = noted_column - 1;
    }
    return start;
}

void worksheet_part::note_cell_position(size_t row_index, uint32_t column, size_t pos) const {
    const row_record& row = rows_[row_index];
    if (!row.cells_ascending || column == 0) return;
    std::atomic<uint64_t>* points = resume_points_.load(std::memory_order_acquire);
    if (!points) {
        // only lookups that read far into a row make the table; whichever thread makes it
        // first installs it, the other gives its own back
        if (pos - row.begin < kFarIntoRow) return;
        auto* fresh = new std::atomic<uint64_t>[rows_.size()]();
        if (resume_points_.compare_exchange_strong(points, fresh, std::memory_order_acq_rel)) {
            points = fresh;
        } else {
            delete[] fresh;
        }
    }
    points[row_index].store(uint64_t{column} << 32 | static_cast<uint32_t>(pos - row.begin),
                            std::memory_order_relaxed);
}

void worksheet_part::find_source_span(cell_position cell, std::optional<child_span>& found) const {
    found.reset();
    auto [first, last] = rows_range(cell.row);
    for (size_t i = first; i < last && !found; ++i) {
        const size_t row_index = ordered_index(i);
        const row_record& row = rows_[row_index];
        row_resume from = resume_point(row_index, cell.column);
        if (!from.ascending && row.length >= kFarIntoRow && !row.self_closing) {
            // a long row out of order: its cells by column say where the cell is, if anywhere
            const auto& by_column = cells_of_row(row_index).by_column;
            auto at = std::lower_bound(
                by_column.begin(), by_column.end(), cell.column,
                [](const row_cells::cell_at& c, uint32_t column) { return c.column < column; });
            if (at == by_column.end() || at->column != cell.column) continue;
            from = {row.begin + at->offset, at->column_before, false};
        }
        // the first cell of that column wins, so the scan of a row stops there, or, where the
        // cells ascend, at the first beyond it; the last cell before it is noted
        uint32_t before_column = 0;
        size_t before_pos = 0;
        visit_children_from(row, from.pos, from.column_before, [&](const child_span& child) {
            if (!child.is_cell) return true;
            if (child.column == cell.column) {
                found = child;
                return false;
            }
            if (from.ascending && child.column > cell.column) return false;
            before_column = child.column;
            before_pos = child.begin;
            return true;
        });
        if (found) {
            note_cell_position(row_index, cell.column, found->begin);
        } else if (before_column != 0) {
            note_cell_position(row_index, before_column, before_pos);
        }
    }
}

cell_context worksheet_part::cells_context() const {
    cell_context context{&names_, default_is_main_, true, {}};
    // the sheet data's prefix binds SpreadsheetML's namespace, and no row declares another
    if (!prefix_.empty()) context.prefix = prefix_;
    return context;
}

worksheet_part::child_span worksheet_part::cell_span(const cell_element& cell, uint32_t column) {
    child_span span{};
    span.begin = cell.begin;
    span.start_end = cell.start_end;
    span.end = cell.end;
    span.name = cell.name;
    span.attributes = cell.attributes;
    span.column = column;
    span.is_cell = true;
    span.self_closing = cell.self_closing;
    span.attributes_read = true;
    span.has_style = cell.has_style;
    span.has_type = cell.has_type;
    span.style = cell.style;
    span.type = cell.type;
    span.value_alone = cell.value_alone;
    return span;
}

uint64_t worksheet_part::walk_bytes(int64_t rows, uint64_t columns) const {
    constexpr uint64_t kBytesPerPatchedCell = 128;  // its patch and its share of the save
    // A cell of a row without an element costs nothing held but the few bytes it compresses to
    // in the copy (about two: runs of them repeat but for their numbers), which an encrypted
    // copy holds in memory; its row a mark and a row number while its stretch is written.
    constexpr uint64_t kBytesPerNewCell = 2;
    constexpr uint64_t kBytesPerNewRow = 16;
    if (rows <= 0 || columns == 0) return 0;
    uint64_t element_rows = 0;
    int64_t previous = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const int64_t number = ordered_row(i).number;
        if (number > rows) break;
        if (number >= 1 && number != previous) ++element_rows;
        previous = number;
    }
    const auto total = static_cast<uint64_t>(rows);
    const uint64_t new_rows = total - std::min(total, element_rows);
    const auto times = [](uint64_t a, uint64_t b) {
        return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
    };
    const auto plus = [](uint64_t a, uint64_t b) {
        return a > UINT64_MAX - b ? UINT64_MAX : a + b;
    };
    return plus(plus(times(times(element_rows, columns), kBytesPerPatchedCell),
                     times(times(new_rows, columns), kBytesPerNewCell)),
                times(new_rows, kBytesPerNewRow));
}

bool worksheet_part::take_source_cell(cell_position cell, const source_cell& found) {
    found_cell_.emplace(cell, found.span_);
    return resolve_merged(cell) == cell && !patches_.find(cell);
}

std::optional<int64_t> worksheet_part::shared_string_index(cell_position cell) const {
    if (const cell_patch* patch = patches_.find(cell); patch && patch->value_set) {
        return patch->shared_string;
    }
    return shared_string_index(source_cell(this, find_cell(cell)));
}

std::optional<int64_t> worksheet_part::shared_string_index(const source_cell& cell) const {
    const std::optional<child_span>& found = cell.span_;
    if (!found) return std::nullopt;
    std::string_view type;
    std::string storage;
    if (!found->type_attribute(type, storage) || type != "s" || found->self_closing) {
        return std::nullopt;
    }
    // the first value the cell holds, as XML reads it
    cell_element element;
    size_t damage = 0;
    if (read_cell(xml_.substr(0, found->end), found->begin, cells_context(), element, damage) !=
            cell_read::cell ||
        element.value_count() == 0) {
        return std::nullopt;
    }
    const std::optional<std::string_view> text = element.value(0);
    int64_t index;
    if (text && parse_decimal(*text, index)) return index;
    return std::nullopt;
}

uint32_t worksheet_part::cell_style(cell_position cell) const {
    if (const cell_patch* patch = patches_.find(cell); patch && patch->style_set) {
        return patch->style;
    }
    return source_style(find_cell(cell));
}

uint32_t worksheet_part::source_style(const std::optional<child_span>& found) {
    std::string_view raw;
    std::string storage;
    uint32_t style = 0;
    if (found && found->style_attribute(raw, storage) && parse_unsigned(raw, style)) return style;
    return 0;
}

uint32_t worksheet_part::column_style(uint32_t column) const {
    auto [known, added] = column_styles_.try_emplace(column, 0);
    if (!added) return known->second;
    for (const column_definition& def : columns_) {
        if (column >= def.min && column <= def.max) known->second = def.style;
    }
    return known->second;
}

bool worksheet_part::patched(cell_position cell) const {
    return patches_.find(cell) != nullptr;
}

cell_patch& worksheet_part::patch_for(cell_position cell) {
    if (cell_patch* found = patches_.find(cell)) return *found;
    return add_patch(cell);
}

cell_patch& worksheet_part::add_patch(cell_position cell, const std::optional<child_span>* source) {
    if (patches_.empty()) reserve_patches();
    // a cell of a row that has one element is patched in place by the writer, so where its
    // element lies is noted now
    size_t source_offset = cell_patch::kNoSourceCell, source_length = 0;
    auto [first, last] = rows_range(cell.row);
    if (last - first == 1) {
        if (const auto& found = source ? *source : find_cell(cell)) {
            const row_record& row = ordered_row(first);
            source_offset = found->begin - row.begin;
            source_length = found->end - found->begin;
        }
    }
    return patches_.add(cell, source_offset, source_length);
}

void worksheet_part::reserve_patches() {
    // a rewrite of one column patches about one cell per row, up to the last row it visits
    const size_t visited = visited_rows();
    if (visited == 0) return;
    const int64_t last_number = ordered_row(visited - 1).number;
    if (last_number < 1 || last_number > kMaxRow) return;
    patches_.reserve(visited, static_cast<size_t>(last_number) + 1);
}

void worksheet_part::set_style(cell_position cell, uint32_t style) {
    cell_patch& patch = patch_for(cell);
    patch.style = style;
    patch.style_set = true;
}

void worksheet_part::set_shared_string(cell_position cell, uint32_t index,
                                       bool drop_inline_string) {
    cell_patch& patch = patch_for(cell);
    patch.shared_string = index;
    patch.value_set = true;
    patch.drop_inline_string = drop_inline_string;
}

void worksheet_part::rewrite_shared_string(cell_position cell, uint32_t index,
                                           uint32_t column_style) {
    cell_patch* patch = patches_.find(cell);
    const auto& found = find_cell(cell);
    uint32_t style = 0;
    if (patch && patch->style_set) {
        style = patch->style;
    } else {
        style = source_style(found);
    }
    if (!patch && !found && rows_range(cell.row).first == rows_range(cell.row).second) {
        // a cell of a row the source lacks: down a column such cells mostly take one same
        // rewrite, held as a run of rows
        cell_patch run_patch;
        run_patch.style = style == 0 ? column_style : style;
        run_patch.style_set = true;
        run_patch.shared_string = index;
        run_patch.value_set = true;
        if (patches_.add_to_run(cell, run_patch)) return;
    }
    // making the patch looks up no other cell, so `found` is still this cell's
    if (!patch) patch = &add_patch(cell, &found);
    if (style == 0) {
        patch->style = column_style;
        patch->style_set = true;
    }
    patch->shared_string = index;
    patch->value_set = true;
    patch->drop_inline_string = false;
}

std::vector<row_span> worksheet_part::rows_without_element(uint32_t last) const {
    std::vector<row_span> gaps;
    int64_t covered = 0;  // rows up to this one have an element, or lie before row 1
    for (size_t i = 0; i < rows_.size() && covered < last; ++i) {
        const int64_t number = ordered_row(i).number;
        if (number > covered + 1) {
            gaps.push_back({static_cast<uint32_t>(covered + 1),
                            static_cast<uint32_t>(std::min<int64_t>(number - 1, last))});
        }
        covered = std::max(covered, number);
    }
    if (covered < last) gaps.push_back({static_cast<uint32_t>(covered + 1), last});
    return gaps;
}

bool worksheet_part::rewrite_rows_without_element(uint32_t column, row_span rows, uint32_t index,
                                                  uint32_t column_style) {
    // as rewrite_shared_string() writes a cell of a row the source lacks: no element gives it a
    // style of its own
    cell_patch run_patch;
    run_patch.style = column_style;
    run_patch.style_set = true;
    run_patch.shared_string = index;
    run_patch.value_set = true;
    return patches_.add_to_run(column, rows, run_patch);
}

std::optional<uint32_t> worksheet_part::row_style(uint32_t row) const {
    const auto [first, last] = rows_range(row);
    if (first == last) return std::nullopt;
    // the first element of that number, as a spreadsheet reads the row's attributes
    const row_record& record = ordered_row(first);
    const std::string_view start_tag = xml_.substr(record.begin, record.start_length);
    std::string_view custom, style;
    std::string custom_storage, style_storage;
    bool has_custom = false, has_style = false;
    // a plain tag, as most are, is read without a token: the modes ask once per cell
    if (xml::plain_tag tag; xml::read_plain_tag(start_tag, 0, "customFormat", "s", tag)) {
        has_custom = tag.has_first;
        custom = tag.first;
        has_style = tag.has_second;
        style = tag.second;
    } else {
        xml::scanner s(start_tag);
        const xml::token start = s.next();
        has_custom =
            xml::find_attribute_value(start.attributes, "customFormat", custom, custom_storage);
        has_style = xml::find_attribute_value(start.attributes, "s", style, style_storage);
    }
    if (!has_custom || !xml::read_boolean(custom).value_or(false) || !has_style) {
        return std::nullopt;
    }
    uint32_t value = 0;
    if (!parse_unsigned(style, value)) return std::nullopt;
    return value;
}

}  // namespace tavrel::workbook
