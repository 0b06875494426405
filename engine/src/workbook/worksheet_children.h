// The walk over a row element's children, shared by the cell lookup and the writer. Private to
// the worksheet's own files.
#pragma once

#include "workbook/worksheet.h"
#include "xml/xml_scanner.h"

namespace tavrel::workbook {

// Hands visit the child elements in document order until it returns false, which lets
// find_source_span() stop at its first match.
template <typename Visit>
void worksheet_part::visit_children(const row_record& row, Visit&& visit) const {
    using xml::token;
    using xml::token_kind;
    if (row.self_closing) return;
    size_t row_end = row.begin + row.length;
    // The text is cut at the row's end but still begins with the part, so token offsets index xml_
    // directly.
    xml::scanner s(xml_.substr(0, row_end), row.begin + row.start_length);
    uint32_t column = 0;
    while (true) {
        token t = s.next();
        if (t.kind != token_kind::start_tag && t.kind != token_kind::empty_tag) {
            // Children are skipped whole below, so an end tag met here is the row's own.
            if (t.kind == token_kind::end_tag || t.kind == token_kind::end_of_input ||
                t.kind == token_kind::error) {
                break;
            }
            continue;
        }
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
            // A cell without a usable reference follows the one before it: column 4 after C5,
            // column 1 when first.
            column = position ? position->column : column + 1;
            child.column = column;
        }
        if (!xml::skip_element(s, t)) break;
        child.end = s.position();
        if (!visit(child)) break;
    }
}

}  // namespace tavrel::workbook
