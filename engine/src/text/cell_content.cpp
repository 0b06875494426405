#include "text/cell_content.h"

#include <string_view>

#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace tavrel::workbook {
namespace {

using xml::token;
using xml::token_kind;

// What the cell's element holds: a formula, the text of its value, its inline string.
struct cell_children {
    bool formula = false;
    std::optional<std::string> value;
    std::string_view inline_item;
};

cell_children read_children(const worksheet_part::source_cell& cell) {
    cell_children children;
    if (cell.self_closing()) return children;
    const std::string_view xml = cell.element();
    xml::scanner s(xml, cell.content_offset());
    while (true) {
        const token t = s.next();
        if (t.kind != token_kind::start_tag && t.kind != token_kind::empty_tag) {
            if (t.kind == token_kind::end_tag || t.kind == token_kind::end_of_input ||
                t.kind == token_kind::error) {
                return children;
            }
            continue;
        }
        if (cell.is_ours(t.name, "v") && !children.value) {
            // a value that cannot be read whole leaves the rest of the element unread too
            children.value = xml::read_element_text(s, t);
            if (!children.value) return children;
            continue;
        }
        if (!xml::skip_element(s, t)) return children;
        if (cell.is_ours(t.name, "f")) children.formula = true;
        if (cell.is_ours(t.name, "is") && children.inline_item.empty()) {
            children.inline_item = xml.substr(t.begin, s.position() - t.begin);
        }
    }
}

void read_item(std::string_view item_xml, const xml::namespace_scope& names, cell_content& text) {
    text.item_xml = item_xml;
    text.names = &names;
    xml::scanner s(item_xml);
    const token root = s.next();
    if (!root.prefix().empty()) text.prefix = std::string(root.prefix()) + ":";
    parse_string_item(item_xml, names, &text.runs, &text.plain, &text.extents);
}

// The text a source cell's element holds; false when it refers to a shared-string item that
// `shared_item` cannot read.
template <typename SharedItem>
bool read_source_text(const worksheet_part::source_cell& source, SharedItem&& shared_item,
                      cell_content& text) {
    const cell_children children = read_children(source);
    std::string_view type;
    std::string storage;
    source.type_attribute(type, storage);
    if (children.formula) {
        text.what = cell_content::kind::formula;
    } else if (type == "s" && children.value) {
        int64_t index = 0;
        if (parse_decimal(*children.value, index)) return shared_item(index);
    } else if (type == "inlineStr" && !children.inline_item.empty()) {
        read_item(children.inline_item, source.names(), text);
        text.inline_string = true;
    } else if (type == "str" && children.value) {
        text.plain = xml::decode_xstring(*children.value);
    }
    return true;
}

// Whether the text read makes the cell a text cell.
bool holds_text(const cell_content& text) {
    return text.what == cell_content::kind::none && !text.plain.empty();
}

}  // namespace

uint32_t source_display_style(const worksheet_part& sheet, cell_position cell,
                              const worksheet_part::source_cell& source, uint32_t column_style) {
    std::string_view raw;
    std::string storage;
    uint32_t style = 0;
    if (source.style_attribute(raw, storage) && parse_unsigned(raw, style)) {
        return style;
    }
    if (const auto row = sheet.row_style(cell.row)) return *row;
    return column_style;
}

cell_content read_cell_content(const worksheet_part& sheet, const SharedStringTable* table,
                               cell_position cell) {
    cell_content text;
    const auto source = sheet.find_source_cell(cell);
    const auto shared_item = [&](int64_t index) {
        if (table && index >= 0 && static_cast<uint64_t>(index) < table->size()) {
            read_item(table->item_xml(static_cast<size_t>(index)), table->names(), text);
        }
        return true;
    };
    if (sheet.value_patched(cell)) {
        // written earlier in this call: a shared string now
        if (const auto index = sheet.shared_string_index(cell)) shared_item(*index);
    } else if (source) {
        read_source_text(source, shared_item, text);
    }
    if (holds_text(text)) {
        text.what = cell_content::kind::text;
        text.display_style =
            sheet.patched(cell)
                ? sheet.cell_style(cell)
                : source_display_style(sheet, cell, source, sheet.column_style(cell.column));
    }
    return text;
}

std::optional<cell_content> read_source_cell_content(const worksheet_part& sheet,
                                                     const SharedStringTable* table,
                                                     cell_position cell,
                                                     const worksheet_part::source_cell& source,
                                                     uint32_t column_style) {
    cell_content text;
    // only the source items, which adding leaves alone, are read here
    const auto shared_item = [&](int64_t index) {
        if (!table || index < 0) return true;
        if (static_cast<uint64_t>(index) >= table->source_size()) return false;
        read_item(table->item_xml(static_cast<size_t>(index)), table->names(), text);
        return true;
    };
    if (source && !read_source_text(source, shared_item, text)) return std::nullopt;
    if (holds_text(text)) {
        text.what = cell_content::kind::text;
        text.display_style = source_display_style(sheet, cell, source, column_style);
    }
    return text;
}

}  // namespace tavrel::workbook
