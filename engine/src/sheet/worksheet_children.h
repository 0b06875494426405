// The walk over a row element's children, shared by the cell lookup and the writer. Private to
// the worksheet's own files.
#pragma once

#include <utility>

#include "sheet/cell_reader.h"
#include "sheet/worksheet.h"
#include "xml/xml_scanner.h"

namespace tavrel::workbook {

// Walks the children of one row in document order and hands each to a callback, cells as cell_span
// with their column and other elements as child_span, so the callback must accept both. Returning
// false from it ends the walk. The full walk starts just past the row's start tag with column 0;
// the other entry takes any child boundary, with the column of the cell before it.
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
    // Cut at the row's recorded end, so no read runs into the next row.
    const std::string_view doc = xml_.substr(0, row.begin + row.length);
    const cell_context context = cells_context();
    cell_element cell;
    size_t damage = 0;
    while (true) {
        // plain text between children needs no token; anything else is read a token at a time
        size_t at = xml::read_plain_text(doc, pos);
        // Comments, CDATA and processing instructions also open with '<', so they go to the
        // scanner, which steps over them without a visit.
        if (at == 0 || (at + 1 < doc.size() && (doc[at + 1] == '!' || doc[at + 1] == '?'))) {
            xml::scanner s(doc, pos);
            const token t = s.next();
            if (t.kind == token_kind::end_tag || t.kind == token_kind::end_of_input ||
                t.kind == token_kind::error) {
                break;
            }
            if (t.kind != token_kind::start_tag && t.kind != token_kind::empty_tag) {
                pos = s.position();
                continue;
            }
            at = t.begin;
        }
        if (at + 1 >= doc.size() || doc[at + 1] == '/') break;  // the row's end tag
        const cell_read read = read_cell(doc, at, context, cell, damage);
        if (read == cell_read::cell) {
            // A cell without a usable reference follows its predecessor: after column 3 it gets 4,
            // and a first cell gets 1.
            column = cell.position ? cell.position->column : column + 1;
            pos = cell.end;
            if (!visit(cell_span(cell, column))) break;
            continue;
        }
        // Malformed or cut-short cells end the walk quietly; children already visited stand.
        if (read != cell_read::not_a_cell) break;
        // another element: stepped over whole
        child_span child{};
        child.begin = at;
        if (xml::plain_tag tag; xml::read_plain_tag(doc, at, {}, {}, tag)) {
            const size_t end =
                tag.empty ? tag.end : xml::skip_plain_element(doc, tag.end, tag.name);
            if (end != 0) {
                child.start_end = tag.end;
                child.end = end;
                child.name = tag.name;
                const size_t attributes_begin = at + 1 + tag.name.size();
                // Drops the closing "/>" or ">": for <x a="1"/> at offset 0, 10 - 2 - 2 leaves the
                // six characters after the name.
                child.attributes =
                    doc.substr(attributes_begin, tag.end - (tag.empty ? 2 : 1) - attributes_begin);
                child.self_closing = tag.empty;
            }
        }
        // An end still 0 means the plain readers declined the element, so the scanner reads it
        // again from its start.
        if (child.end == 0) {
            xml::scanner s(doc, at);
            const token t = s.next();
            if (!xml::skip_element(s, t)) break;
            child.start_end = t.end;
            child.end = s.position();
            child.name = t.name;
            child.attributes = t.attributes;
            child.self_closing = t.kind == token_kind::empty_tag;
        }
        pos = child.end;
        if (!visit(child)) break;
    }
}

}  // namespace tavrel::workbook
