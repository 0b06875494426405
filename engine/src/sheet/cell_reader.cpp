// The cell reader: byte by byte over the shapes spreadsheet programs write (Excel, WPS,
// LibreOffice, Google Sheets, openpyxl, XlsxWriter, prefixed cells), the tokenizer over anything
// else. The byte-wise reader accepts only what the tokenizer reads alike and gives up, having
// decided nothing, at anything it does not know.
#include "sheet/cell_reader.h"

#include "strings/shared_strings.h"
#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace tavrel::workbook {

using xml::token;
using xml::token_kind;

std::string_view cell_element::type_value(std::string& storage) const {
    if (!has_type) return {};
    if (attributes_plain || type.find('&') == std::string_view::npos) return type;
    return xml::attribute_value(type, storage);
}

bool cell_reader::read_inline_string(std::string_view doc, size_t pos, size_t& q,
                                     std::string_view prefix, const cell_context& context,
                                     bool text_wanted, cell_element& cell) {
    const bytes b{doc.data(), doc.size()};
    if (!b.at(q, '>')) return false;
    const size_t content = q + 1;
    size_t t = content + 1;
    std::optional<std::string_view> text;
    if (b.at(content, '<') && b.name(t, prefix, "t") && read_text_child(b, t, prefix, "t", text) &&
        b.end_tag(t, prefix, "is")) {
        if (text_wanted && text && !text->empty()) cell.has_inline_text = true;
        q = t;
        return true;
    }
    // the element's qualified name, as its start tag spells it
    const std::string_view name = doc.substr(pos + 1, prefix.size() + 2);
    const size_t end = string_item_end(doc, content, name);
    if (end == 0) return false;
    q = end;
    if (!text_wanted || cell.has_inline_text) return true;
    // a first run `<r>`, its properties, then `<t ...>` and a character: text, whatever
    // comes after
    size_t r = content + 1;
    if (b.at(content, '<') && b.name(r, prefix, "r") && b.at(r, '>')) {
        size_t p = r + 1;
        size_t n = p + 1;
        if (b.at(p, '<') && b.name(n, prefix, "rPr")) {
            bool empty = false;
            if (!read_attributes(b, n, empty, [](std::string_view, std::string_view) {})) {
                n = 0;
            } else if (!empty) {
                const std::string_view properties = doc.substr(p + 1, prefix.size() + 3);
                n = xml::skip_plain_element(doc, n, properties);
            }
            p = n;
        }
        size_t t_name = p + 1;
        bool empty = true;
        if (p != 0 && b.at(p, '<') && b.name(t_name, prefix, "t") &&
            read_attributes(b, t_name, empty, [](std::string_view, std::string_view) {}) &&
            !empty && t_name < end && doc[t_name] != '<') {
            cell.has_inline_text = true;
            return true;
        }
    }
    std::string all;
    parse_string_item(doc.substr(pos, end - pos), *context.names, nullptr, &all);
    if (!all.empty()) cell.has_inline_text = true;
    return true;
}

cell_read cell_reader::read_tokens(std::string_view doc, size_t pos, const cell_context& context,
                                   cell_element& cell, size_t& damage_offset) {
    xml::scanner s(doc, pos);
    const token start = s.next();
    if (start.kind == token_kind::error) {
        damage_offset = start.begin;
        return cell_read::damaged;
    }
    if (start.kind != token_kind::start_tag && start.kind != token_kind::empty_tag) {
        return cell_read::not_a_cell;
    }
    // the cell's own declarations count for its name and those of its children; elements
    // opened before the first declaration declared nothing, and are entered empty then
    xml::namespace_scope names(context.names);
    bool own_names = false;
    std::vector<std::string_view> open;  // the elements open below the cell
    const auto enter = [&](const token& t) {
        if (xml::declares_namespaces(t.attributes)) {
            cell.declares_namespaces = true;
            if (!own_names) {
                own_names = true;
                for (size_t i = 0; i <= open.size(); ++i) names.enter({});
            }
        }
        if (own_names) names.enter(t.attributes);
    };
    const auto leave = [&] {
        if (own_names) names.leave();
    };
    const auto is_main = [&](const token& t, std::string_view local) {
        return own_names ? names.is_main(t.name, local) : context.is_main(t.name, local);
    };
    if (xml::declares_namespaces(start.attributes)) {
        cell.declares_namespaces = own_names = true;
        names.enter(start.attributes);
    }
    if (!is_main(start, "c")) return cell_read::not_a_cell;
    cell.begin = start.begin;
    cell.start_end = start.end;
    cell.name = start.name;
    cell.attributes = start.attributes;
    cell.self_closing = start.kind == token_kind::empty_tag;
    std::string_view raw;
    std::string storage;
    if (xml::find_attribute_value(start.attributes, "r", raw, storage)) {
        cell.has_reference = true;
        cell.position = parse_cell_name(raw);
    }
    cell.has_style = xml::find_attribute(start.attributes, "s", cell.style);
    cell.has_type = xml::find_attribute(start.attributes, "t", cell.type);
    std::string type_storage;
    const std::string_view type =
        cell.has_type ? xml::attribute_value(cell.type, type_storage) : std::string_view{};
    if (cell.self_closing) {
        cell.end = start.end;
        return cell_read::cell;
    }
    enum class child { other, value, inline_string } open_child = child::other;
    bool value_readable = false;  // the value open holds no element so far
    std::string value;            // and its text
    size_t inline_begin = 0;
    while (true) {
        const token t = s.next();
        switch (t.kind) {
            case token_kind::error:
                damage_offset = t.begin;
                return cell_read::damaged;
            case token_kind::end_of_input:
                return cell_read::cut_short;
            case token_kind::start_tag:
            case token_kind::empty_tag: {
                const bool empty = t.kind == token_kind::empty_tag;
                enter(t);
                if (open.empty()) {
                    if (is_main(t, "f")) {
                        cell.has_formula = true;
                    } else if (!empty && is_main(t, "v")) {
                        open_child = child::value;
                        value_readable = true;
                        value.clear();
                    } else if (!empty && is_main(t, "is")) {
                        open_child = child::inline_string;
                        inline_begin = t.begin;
                    } else {
                        open_child = child::other;
                    }
                } else if (open.size() == 1) {
                    value_readable = false;  // a value holding an element is not read at all
                }
                if (empty) {
                    leave();
                } else {
                    open.push_back(t.name);
                }
                break;
            }
            case token_kind::end_tag: {
                if (open.empty()) {
                    if (t.name != start.name) {
                        damage_offset = t.begin;
                        return cell_read::damaged;
                    }
                    cell.end = t.end;
                    return cell_read::cell;
                }
                if (open.back() != t.name) {
                    damage_offset = t.begin;
                    return cell_read::damaged;
                }
                open.pop_back();
                leave();
                if (!open.empty()) break;
                if (open_child == child::value) {
                    if (value_readable) {
                        cell.decoded_.push_front(std::move(value));
                        value = {};
                        cell.add_value(cell.decoded_.front());
                    } else {
                        cell.add_unreadable_value();
                    }
                } else if (open_child == child::inline_string && context.inline_text_wanted &&
                           type == "inlineStr") {
                    std::string text;
                    parse_string_item(doc.substr(inline_begin, t.end - inline_begin), names,
                                      nullptr, &text);
                    if (!text.empty()) cell.has_inline_text = true;
                }
                open_child = child::other;
                break;
            }
            case token_kind::text:
                if (value_readable && open.size() == 1) xml::append_unescaped(t.value, value);
                break;
            case token_kind::cdata:
                if (value_readable && open.size() == 1) value.append(t.value);
                break;
            default:
                break;
        }
    }
}

}  // namespace tavrel::workbook
