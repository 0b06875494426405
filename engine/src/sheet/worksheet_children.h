// The walk over a row element's children, shared by the cell lookup and the writer. Private to
// the worksheet's own files.
#pragma once

#include <cstring>
#include <utility>

#include "sheet/worksheet.h"
#include "xml/xml_scanner.h"

namespace tavrel::workbook {

// The end of a cell element named "c" whose content, from `pos`, is a value alone in plain text
// (`<v>...</v></c>`, as most cells are written), 0 for any other content.
inline size_t common_value_end(std::string_view doc, size_t pos) {
    constexpr char open[] = "<v>", close[] = "</v></c>";
    const char* const text = doc.data();
    if (doc.size() - pos < 3 || std::memcmp(text + pos, open, 3) != 0) return 0;
    const size_t text_end = xml::read_plain_text(doc, pos + 3);
    if (text_end == 0 || doc.size() - text_end < 8 || std::memcmp(text + text_end, close, 8) != 0) {
        return 0;
    }
    return text_end + 8;
}

// The same for a cell of any name, 0 for another than "c": skip_plain_element() gives the same
// end for it, reading tag by tag.
inline size_t value_only_cell_end(std::string_view doc, size_t pos, std::string_view name) {
    return name == "c" ? common_value_end(doc, pos) : 0;
}

template <typename Visit>
void worksheet_part::visit_children(const row_record& row, Visit&& visit) const {
    visit_children_from(row, row.begin + row.start_length, 0, std::forward<Visit>(visit));
}

template <typename Visit>
void worksheet_part::visit_children_from(const row_record& row, size_t pos, uint32_t column,
                                         Visit&& visit) const {
    using xml::token;
    using xml::token_kind;
    if (row.self_closing) return;
    const std::string_view doc = xml_.substr(0, row.begin + row.length);
    const auto visit_child = [&](child_span& child, std::optional<std::string_view> reference) {
        if (child.is_cell) {
            const auto position = reference ? parse_cell_name(*reference) : std::nullopt;
            column = position ? position->column : column + 1;
            child.column = column;
        }
        return visit(child);
    };
    xml::plain_tag tag;
    while (true) {
        // the common child, a plain element after plain text, is read without tokens; the
        // scanner reads anything else, a token at a time, and decides as it would for the row
        if (const size_t begin = xml::read_plain_text(doc, pos);
            begin != 0 && xml::read_plain_tag(doc, begin, "r", "s", tag, "t")) {
            size_t end = tag.empty ? tag.end : value_only_cell_end(doc, tag.end, tag.name);
            if (end == 0) end = xml::skip_plain_element(doc, tag.end, tag.name);
            if (end != 0) {
                const size_t attributes_begin = begin + 1 + tag.name.size();
                const size_t attributes_end = tag.end - (tag.empty ? 2 : 1);
                child_span child{begin, tag.end, end, tag.name,
                                 doc.substr(attributes_begin, attributes_end - attributes_begin), 0,
                                 is_ours(tag.name, "c"), tag.empty,
                                 // the first attributes of the names, as find_attribute()
                                 // finds them in a tag this reader accepts
                                 true, tag.has_second, tag.has_third, tag.second, tag.third};
                pos = end;
                if (!visit_child(child, tag.has_first ? std::optional(tag.first) : std::nullopt)) {
                    break;
                }
                continue;
            }
        }
        xml::scanner s(doc, pos);
        token t = s.next();
        if (t.kind != token_kind::start_tag && t.kind != token_kind::empty_tag) {
            if (t.kind == token_kind::end_tag || t.kind == token_kind::end_of_input ||
                t.kind == token_kind::error) {
                break;
            }
            pos = s.position();
            continue;
        }
        child_span child{t.begin,
                         t.end,
                         t.end,
                         t.name,
                         t.attributes,
                         0,
                         is_ours(t.name, "c"),
                         t.kind == token_kind::empty_tag,
                         false,
                         false,
                         false,
                         {},
                         {}};
        std::string_view raw;
        std::string storage;
        const bool has_reference =
            child.is_cell && xml::find_attribute_value(t.attributes, "r", raw, storage);
        if (!xml::skip_element(s, t)) break;
        child.end = pos = s.position();
        if (!visit_child(child, has_reference ? std::optional(raw) : std::nullopt)) break;
    }
}

}  // namespace tavrel::workbook
