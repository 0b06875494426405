/*
 * Finds a cell's stored text in one forward scan over the children of its source element, ending
 * at the first child that carries the value for the cell's type. Input without such a child gives
 * an empty string, not an error.
 */
#include "sheet/source_value.h"

#include "strings/shared_strings.h"
#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace tavrel::workbook {

using xml::token;
using xml::token_kind;

std::string source_value_text(const worksheet_part::source_cell& cell) {
    if (!cell || cell.self_closing()) return {};
    std::string_view type;
    // The type may be a view into this buffer, so it has to live as long as type is compared.
    std::string storage;
    cell.type_attribute(type, storage);
    if (type == "s") return {};
    const std::string_view xml = cell.element();
    xml::scanner s(xml, cell.content_offset());
    while (true) {
        const token t = s.next();
        if (t.kind == token_kind::start_tag || t.kind == token_kind::empty_tag) {
            if (type == "inlineStr" && cell.is_ours(t.name, "is")) {
                // Kept because skip_element() moves the scanner past the element, whose full bytes
                // are then cut out.
                const size_t begin = t.begin;
                if (!xml::skip_element(s, t)) return {};
                std::string text;
                parse_string_item(xml.substr(begin, s.position() - begin), cell.names(), nullptr,
                                  &text);
                return text;
            }
            if (type != "inlineStr" && cell.is_ours(t.name, "v")) {
                std::string value = xml::read_element_text(s, t).value_or(std::string());
                // a string stored in the cell is shown decoded, as every other string is
                return type == "str" ? xml::decode_xstring(value) : value;
            }
            // Other children, such as a formula before its cached value, are skipped whole so that
            // nothing nested in them is taken for the value.
            if (!xml::skip_element(s, t)) return {};
            continue;
        }
        if (t.kind != token_kind::text && t.kind != token_kind::comment &&
            t.kind != token_kind::instruction) {
            return {};
        }
    }
}

}  // namespace tavrel::workbook
