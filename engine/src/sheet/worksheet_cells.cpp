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
    if (!span_ || span_->self_closing || !span_->type_attribute(type, storage) ||
        type.size() != 1 || type[0] != 's') {
        return std::nullopt;
    }
    // the digits are read as they are stepped over
    const char* p = xml_.data() + span_->start_end;
    const char* const end = xml_.data() + span_->end;
    if (end - p < 3 || p[0] != '<' || p[1] != 'v' || p[2] != '>') return std::nullopt;
    p += 3;
    const char* const digits = p;
    uint64_t value = 0;
    while (p < end && *p >= '0' && *p <= '9')
        value = value * 10 + static_cast<unsigned>(*p++ - '0');
    // then the value's end tag and the start of the cell's
    const auto count = static_cast<size_t>(p - digits);
    if (count == 0 || end - p < 6 || p[0] != '<' || p[1] != '/' || p[2] != 'v' || p[3] != '>' ||
        p[4] != '<' || p[5] != '/') {
        return std::nullopt;
    }
    // up to 18 digits always fit; more are read as parse_decimal() reads them
    if (count <= 18) return static_cast<int64_t>(value);
    int64_t index = 0;
    if (!parse_decimal(std::string_view(digits, count), index)) return std::nullopt;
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
        if (find_common_cell(row, from, cell.column, found)) {
            if (found) note_cell_position(row_index, cell.column, found->begin);
            continue;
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

bool worksheet_part::find_common_cell(const row_record& row, const row_resume& from,
                                      uint32_t column, std::optional<child_span>& found) const {
    if (row.self_closing) return true;
    const std::string_view doc = xml_.substr(0, row.begin + row.length);
    if (doc.empty() || doc.back() != '>') return false;
    size_t pos = from.pos;
    // each cell is read where the found one is kept; it stays only when it is the one
    child_span& child = found.emplace(child_span{});
    while (true) {
        // an end tag ends the children wherever it stands, as it ends visit_children()
        if (pos + 1 < doc.size() && doc[pos] == '<' && doc[pos + 1] == '/') break;
        if (!read_common_cell(doc, pos, child)) {
            found.reset();
            return false;
        }
        if (child.column == column) return true;
        // where the cells ascend, none after one beyond the column can be it
        if (from.ascending && child.column > column) break;
        pos = child.end;
    }
    found.reset();
    return true;
}

bool worksheet_part::read_common_cell(std::string_view doc, size_t pos, child_span& cell) {
    const char* const text = doc.data();
    const size_t size = doc.size();
    constexpr char open[] = "<c r=\"";
    constexpr size_t open_size = sizeof open - 1;
    if (size - pos <= open_size || std::memcmp(text + pos, open, open_size) != 0) return false;
    // the reference as parse_cell_name() reads it, in the form sheets write: one to three
    // capitals, one to seven digits; any other leaves the cell to visit_children()
    size_t p = pos + open_size;
    uint32_t column = 0, row = 0;
    const size_t letters_begin = p;
    while (p - letters_begin < 3 && text[p] >= 'A' && text[p] <= 'Z') {
        column = column * 26 + static_cast<uint32_t>(text[p++] - 'A' + 1);
    }
    const size_t digits_begin = p;
    while (p - digits_begin < 7 && text[p] >= '0' && text[p] <= '9') {
        row = row * 10 + static_cast<uint32_t>(text[p++] - '0');
    }
    if (digits_begin == letters_begin || p == digits_begin || column > kMaxColumn || row < 1 ||
        row > kMaxRow || text[p] != '"') {
        return false;
    }
    ++p;
    // then attributes of plain values, one space before each, as read_plain_tag() reads them
    bool has_style = false, has_type = false;
    std::string_view style, type;
    size_t tag_end = 0;
    bool empty = false;
    while (true) {
        if (text[p] == '>') {
            tag_end = p + 1;
            break;
        }
        if (text[p] == '/') {
            if (text[p + 1] != '>') return false;
            empty = true;
            tag_end = p + 2;
            break;
        }
        if (text[p] != ' ' || !xml::is_name_start(text[++p])) return false;
        const size_t name_begin = p;
        while (xml::is_name_char(text[++p])) {
        }
        const size_t name_size = p - name_begin;
        if (text[p] != '=' || text[p + 1] != '"') return false;
        p += 2;
        const size_t value_begin = p;
        p = xml::find_markup(text, p, size, '"');
        if (p >= size || text[p] != '"') return false;
        const std::string_view value(text + value_begin, p - value_begin);
        ++p;
        // the first of each name counts; the reference came first
        if (name_size == 1 && text[name_begin] == 's' && !has_style) {
            has_style = true;
            style = value;
        } else if (name_size == 1 && text[name_begin] == 't' && !has_type) {
            has_type = true;
            type = value;
        }
    }
    size_t end = empty ? tag_end : common_value_end(doc, tag_end);
    if (end == 0) end = xml::skip_plain_element(doc, tag_end, "c");
    if (end == 0) return false;
    const size_t attributes_begin = pos + 2, attributes_end = tag_end - (empty ? 2 : 1);
    // set field by field: the span is read where it is kept
    cell.begin = pos;
    cell.start_end = tag_end;
    cell.end = end;
    cell.name = std::string_view(text + pos + 1, 1);
    cell.attributes = std::string_view(text + attributes_begin, attributes_end - attributes_begin);
    cell.column = column;
    cell.is_cell = true;
    cell.self_closing = empty;
    cell.attributes_read = true;
    cell.has_style = has_style;
    cell.has_type = has_type;
    cell.style = style;
    cell.type = type;
    return true;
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
    xml::scanner s(xml_.substr(0, found->end), found->start_end);
    while (true) {
        token t = s.next();
        if (t.kind == token_kind::start_tag && is_ours(t.name, "v")) {
            const std::optional<std::string> text = xml::read_element_text(s, t);
            int64_t index;
            if (text && parse_decimal(*text, index)) return index;
            return std::nullopt;
        }
        if (t.kind == token_kind::start_tag || t.kind == token_kind::empty_tag) {
            if (!xml::skip_element(s, t)) return std::nullopt;
            continue;
        }
        if (t.kind != token_kind::text && t.kind != token_kind::comment &&
            t.kind != token_kind::instruction) {
            return std::nullopt;
        }
    }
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
