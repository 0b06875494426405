// Writing a patched worksheet's rows: each row element is its source bytes with its patched
// cells replaced, and rows that only the patches gave a cell are written new.
#include <algorithm>
#include <charconv>
#include <limits>

#include "sheet/worksheet.h"
#include "sheet/worksheet_children.h"
#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace tavrel::workbook {

using xml::token;
using xml::token_kind;

namespace {

void append_decimal(uint64_t value, std::string& out) {
    char digits[20];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

}  // namespace

void worksheet_part::write_new_cell(const cell_patch& patch, uint32_t row, std::string& out) const {
    bool styled = patch.style_set && patch.style != 0;
    if (!patch.value_set && !styled) return;  // nothing would distinguish it from no cell
    // appended piece by piece: a row far down can make millions of such cells
    out += '<';
    out += prefix_;
    out += "c r=\"";
    append_cell_name(patch.column, row, out);
    out += '"';
    if (styled) {
        out += " s=\"";
        append_decimal(patch.style, out);
        out += '"';
    }
    if (!patch.value_set) {
        out += "/>";
        return;
    }
    out += " t=\"s\"><";
    out += prefix_;
    out += "v>";
    append_decimal(patch.shared_string, out);
    out += "</";
    out += prefix_;
    out += "v></";
    out += prefix_;
    out += "c>";
}

void worksheet_part::write_patched_cell(const child_span& cell, const cell_patch& patch,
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
    if (patch.style_set && !has_style && patch.style != 0) {
        out += " s=\"" + std::to_string(patch.style) + "\"";
    }
    if (patch.value_set && !has_type) out += " t=\"s\"";
    std::string value_prefix(
        cell.name.substr(0, cell.name.size() - 1));  // "c" -> "", "x:c" -> "x:"
    std::string value = "<" + value_prefix + "v>" + std::to_string(patch.shared_string) + "</" +
                        value_prefix + "v>";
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
    size_t cursor = cell.start_end;
    bool value_written = !patch.value_set;
    while (true) {
        token t = s.next();
        if (t.kind == token_kind::end_tag || t.kind == token_kind::error ||
            t.kind == token_kind::end_of_input) {
            out.append(xml_.substr(cursor, t.begin - cursor));
            if (!value_written) out += value;
            out.append(xml_.substr(t.begin, cell.end - t.begin));
            return;
        }
        if (t.kind != token_kind::start_tag && t.kind != token_kind::empty_tag) continue;
        const bool is_inline = is_ours(t.name, "is"), is_value = is_ours(t.name, "v"),
                   is_formula = is_ours(t.name, "f");
        size_t child_begin = t.begin;
        if (!xml::skip_element(s, t)) {
            out.append(xml_.substr(cursor, cell.end - cursor));
            return;
        }
        size_t child_end = s.position();
        if (is_inline && patch.drop_inline_string) {
            out.append(xml_.substr(cursor, child_begin - cursor));
            if (!value_written) out += value;
            value_written = true;
            cursor = child_end;
        } else if (is_value && patch.value_set) {
            out.append(xml_.substr(cursor, child_begin - cursor));
            out += value;
            value_written = true;
            cursor = child_end;
        } else if (!is_formula && !value_written && is_ours(t.name)) {
            // the value goes before the first of the cell's own children that follow it;
            // another namespace's elements stay where they stood
            out.append(xml_.substr(cursor, child_begin - cursor));
            out += value;
            value_written = true;
            cursor = child_begin;
        }
    }
}

void worksheet_part::write_synthesized_row(int64_t number, std::string& out) const {
    // patches are chained newest first; cells go out in column order
    std::vector<const cell_patch*> row_patches;
    patches_.for_each_patch(number, [&](const cell_patch& patch) {
        row_patches.push_back(&patch);
        return true;
    });
    std::sort(row_patches.begin(), row_patches.end(),
              [](const cell_patch* a, const cell_patch* b) { return a->column < b->column; });
    // a row with a patch is numbered within the sheet's rows
    const auto row = static_cast<uint32_t>(number);
    const size_t row_begin = out.size();
    out += '<';
    out += prefix_;
    out += "row r=\"";
    append_decimal(row, out);
    out += "\">";
    const size_t cells_begin = out.size();
    for (const cell_patch* patch : row_patches) write_new_cell(*patch, row, out);
    if (out.size() == cells_begin) {
        out.resize(row_begin);  // no cell to write: no row either
        return;
    }
    out += "</";
    out += prefix_;
    out += "row>";
}

bool worksheet_part::write_row_in_place(const row_record& row, std::string& out) const {
    // with columns ascending no column repeats, so the cell found is the only one to patch
    if (!row.cells_ascending) return false;
    std::vector<const cell_patch*> row_patches;
    bool all_in_place = true;
    patches_.for_each_patch(row.number, [&](const cell_patch& patch) {
        all_in_place = patch.source_offset != cell_patch::kNoSourceCell;
        if (all_in_place) row_patches.push_back(&patch);
        return all_in_place;
    });
    if (!all_in_place) return false;
    std::sort(row_patches.begin(), row_patches.end(), [](const cell_patch* a, const cell_patch* b) {
        return a->source_offset < b->source_offset;
    });
    const size_t row_end = row.begin + row.length;
    const cell_context context = cells_context();
    cell_element element;
    const size_t out_before = out.size();
    size_t cursor = row.begin;
    for (const cell_patch* patch : row_patches) {
        const size_t begin = row.begin + patch->source_offset;
        // the cell is where its patch noted it, as the look-up read it
        size_t damage = 0;
        if (read_cell(xml_.substr(0, row_end), begin, context, element, damage) !=
            cell_read::cell) {
            out.resize(out_before);  // written whole by write_row() instead
            return false;
        }
        const child_span cell = cell_span(element, patch->column);
        out.append(xml_.substr(cursor, begin - cursor));
        write_patched_cell(cell, *patch, out);
        cursor = cell.end;
    }
    out.append(xml_.substr(cursor, row_end - cursor));
    return true;
}

void worksheet_part::write_row(const row_record& row, bool first_of_number,
                               std::string& out) const {
    std::string_view bytes = xml_.substr(row.begin, row.length);
    if (row.number < 1 || !patches_.row_patched(row.number)) {
        out.append(bytes);
        return;
    }
    if (write_row_in_place(row, out)) return;
    // a row with a patch is numbered within the sheet's rows
    const auto patched_row = static_cast<uint32_t>(row.number);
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
    if (first_of_number) {
        auto [first, last] = rows_range(row.number);
        for (size_t k = first; k < last; ++k) {
            if (&ordered_row(k) != &row) cell_columns(ordered_row(k), held_elsewhere);
        }
    }
    std::sort(held.begin(), held.end());
    std::sort(held_elsewhere.begin(), held_elsewhere.end());
    std::vector<const cell_patch*> fresh;  // patches whose cell no row element of it holds
    patches_.for_each_patch(row.number, [&](const cell_patch& patch) {
        const uint32_t column = patch.column;
        if (first_of_number && !std::binary_search(held.begin(), held.end(), column) &&
            !std::binary_search(held_elsewhere.begin(), held_elsewhere.end(), column)) {
            fresh.push_back(&patch);
        }
        return true;
    });
    std::sort(fresh.begin(), fresh.end(),
              [](const cell_patch* a, const cell_patch* b) { return a->column < b->column; });
    auto next_fresh = fresh.begin();

    std::string_view start = xml_.substr(row.begin, row.start_length);
    if (row.self_closing) {
        start.remove_suffix(2);
        out.append(start);
        out += '>';
    } else {
        out.append(start);
    }
    size_t cursor = row.begin + row.start_length;
    for (const child_span& child : children) {
        out.append(xml_.substr(cursor, child.begin - cursor));
        while (next_fresh != fresh.end() &&
               (!child.is_cell || (*next_fresh)->column < child.column)) {
            write_new_cell(**next_fresh++, patched_row, out);
        }
        const cell_patch* patch =
            child.is_cell ? patches_.find({static_cast<uint32_t>(row.number), child.column})
                          : nullptr;
        if (patch) {
            write_patched_cell(child, *patch, out);
        } else {
            out.append(xml_.substr(child.begin, child.end - child.begin));
        }
        cursor = child.end;
    }
    size_t row_end = row.begin + row.length;
    if (row.self_closing) {
        while (next_fresh != fresh.end()) write_new_cell(**next_fresh++, patched_row, out);
        std::string_view name = start.substr(1);
        name = name.substr(0, name.find_first_of(" \t\r\n/>"));
        out += "</";
        out += name;
        out += '>';
        return;
    }
    size_t end_tag = xml_.rfind('<', row_end - 1);
    out.append(xml_.substr(cursor, end_tag - cursor));
    while (next_fresh != fresh.end()) write_new_cell(**next_fresh++, patched_row, out);
    out.append(xml_.substr(end_tag, row_end - end_tag));
}

void worksheet_part::write_rows(size_t first, size_t last, int64_t from, int64_t until,
                                std::span<const int64_t> patched_rows, std::string& out) const {
    constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
    const bool at_end = until == std::numeric_limits<int64_t>::max() && last == rows_.size();
    // where the rows before this stretch left off
    size_t cursor = data_content_begin_;
    int64_t previous = kNone;
    if (first != 0) {
        const row_record& before = ordered_row(first - 1);
        cursor = before.begin + before.length;
        previous = before.number;
    }
    // What stands before a row element goes out with the first number after the element before
    // it, so that the rows only patches gave, which follow that text, may lie in an earlier
    // stretch than the element: this stretch writes it when it holds that number.
    const auto text_is_ours = [&](int64_t before) {
        return before == kNone ? from == kNone : from == kNone || before >= from - 1;
    };
    auto next_patched = patched_rows.begin();
    auto synthesize_before = [&](int64_t number) {
        // rows that only this call gave a cell
        while (next_patched != patched_rows.end() && *next_patched < number) {
            auto [begin, end] = rows_range(*next_patched);
            if (begin == end) write_synthesized_row(*next_patched, out);
            ++next_patched;
        }
    };

    for (size_t i = first; i < last; ++i) {
        const row_record& row = ordered_row(i);
        if (rows_in_order_ && text_is_ours(previous)) {
            out.append(xml_.substr(cursor, row.begin - cursor));
        }
        synthesize_before(row.number);
        write_row(row, row.number != previous, out);
        previous = row.number;
        cursor = row.begin + row.length;
    }
    if (at_end) {
        synthesize_before(std::numeric_limits<int64_t>::max());
        if (rows_in_order_) out.append(xml_.substr(cursor, data_content_end_ - cursor));
        return;
    }
    // the text before the next row element, when its first number after the element before is
    // this stretch's, then the rows only patches gave up to the stretch's end
    if (rows_in_order_ && last < rows_.size() && text_is_ours(previous) &&
        (previous == kNone || previous < until - 1)) {
        out.append(xml_.substr(cursor, ordered_row(last).begin - cursor));
    }
    synthesize_before(until);
}

}  // namespace tavrel::workbook
