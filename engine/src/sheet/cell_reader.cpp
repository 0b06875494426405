// The cell reader: byte by byte over the shapes spreadsheet programs write (Excel, WPS,
// LibreOffice, Google Sheets, openpyxl, XlsxWriter, prefixed cells), the tokenizer over anything
// else. The byte-wise reader accepts only what the tokenizer reads alike and gives up, having
// decided nothing, at anything it does not know.
#include "sheet/cell_reader.h"

#include <cstring>

#include "strings/shared_strings.h"
#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace tavrel::workbook {

using xml::token;
using xml::token_kind;

void cell_element::reset() {
    has_reference = has_style = has_type = false;
    position.reset();
    style = type = {};
    declares_namespaces = has_formula = has_inline_text = value_alone = false;
    value_count_ = 0;
    more_values_.clear();
    if (!decoded_.empty()) decoded_.clear();
}

class cell_reader {
  public:
    static cell_read read(std::string_view doc, size_t pos, const cell_context& context,
                          cell_element& cell, size_t& damage_offset) {
        cell.reset();
        if (context.names_known) {
            // the name as it stands: unprefixed, or under the prefix known to be SpreadsheetML's
            std::optional<std::string_view> prefix;
            if (context.default_is_main && pos + 1 < doc.size() && doc[pos + 1] == 'c') {
                prefix = std::string_view{};
            } else if (!context.prefix.empty() && doc.substr(pos + 1).starts_with(context.prefix)) {
                prefix = context.prefix;
            }
            if (prefix && read_known(doc, pos, *prefix, cell)) return cell_read::cell;
            cell.reset();
        }
        return read_tokens(doc, pos, context, cell, damage_offset);
    }

  private:
    // The byte-wise tier. `p` walks the bytes; each step checks that it stays inside `doc`.
    struct bytes {
        const char* text;
        size_t size;
        bool at(size_t p, char c) const { return p < size && text[p] == c; }
        // `<prefix` + `name` at p, followed by a byte that ends a name: p moved past the name
        bool name(size_t& p, std::string_view prefix, std::string_view local) const {
            const size_t length = prefix.size() + local.size();
            if (size - p <= length || std::memcmp(text + p, prefix.data(), prefix.size()) != 0 ||
                std::memcmp(text + p + prefix.size(), local.data(), local.size()) != 0 ||
                xml::is_name_char(text[p + length])) {
                return false;
            }
            p += length;
            return true;
        }
        // `</prefix local>` at p: p moved past it
        bool end_tag(size_t& p, std::string_view prefix, std::string_view local) const {
            size_t q = p + 2;
            if (!at(p, '<') || !at(p + 1, '/') || !name(q, prefix, local) || !at(q, '>')) {
                return false;
            }
            p = q + 1;
            return true;
        }
        // plain text up to the next '<' (no reference): p moved to it
        bool text_to_tag(size_t& p) const {
            p = xml::find_markup(text, p, size, '<');
            return at(p, '<');
        }
    };

    // The attributes of a tag from `p` (just past its name), each ` name="value"` with one space
    // before it and no reference or '<' in its value, up to `>` or `/>` (a space allowed
    // before them): `p` moved past the tag. `visit(name, value)` sees each attribute.
    template <typename Visit>
    static bool read_attributes(const bytes& b, size_t& p, bool& empty, Visit&& visit) {
        while (true) {
            if (b.at(p, '>')) {
                empty = false;
                ++p;
                return true;
            }
            if (b.at(p, '/')) {
                if (!b.at(p + 1, '>')) return false;
                empty = true;
                p += 2;
                return true;
            }
            if (!b.at(p, ' ')) return false;
            ++p;
            if (b.at(p, '>') || b.at(p, '/')) continue;
            if (p >= b.size || !xml::is_name_start(b.text[p])) return false;
            const size_t name_begin = p;
            while (++p < b.size && xml::is_name_char(b.text[p])) {
            }
            const std::string_view attribute(b.text + name_begin, p - name_begin);
            if (!b.at(p, '=') || !b.at(p + 1, '"')) return false;
            // a declaration changes what names mean: the tokenizer's reader decides
            if (attribute.starts_with("xmlns")) return false;
            p += 2;
            const size_t value_begin = p;
            p = xml::find_markup(b.text, p, b.size, '"');
            if (!b.at(p, '"')) return false;
            visit(attribute, std::string_view(b.text + value_begin, p - value_begin));
            ++p;
        }
    }

    // A child `<prefix local ...>` plain text `</prefix local>` (or empty) from `p`, past its
    // opening's name: its text (nothing for an empty one), `p` moved past it.
    static bool read_text_child(const bytes& b, size_t& p, std::string_view prefix,
                                std::string_view local, std::optional<std::string_view>& text) {
        bool empty = false;
        if (!read_attributes(b, p, empty, [](std::string_view, std::string_view) {})) return false;
        if (empty) {
            text.reset();
            return true;
        }
        const size_t text_begin = p;
        if (!b.text_to_tag(p)) return false;
        text = std::string_view(b.text + text_begin, p - text_begin);
        return b.end_tag(p, prefix, local);
    }

    static bool read_known(std::string_view doc, size_t pos, std::string_view prefix,
                           cell_element& cell) {
        const bytes b{doc.data(), doc.size()};
        size_t p = pos + 1;
        if (!b.at(pos, '<') || !b.name(p, prefix, "c")) return false;
        cell.begin = pos;
        cell.name = doc.substr(pos + 1, p - pos - 1);
        const size_t attributes_begin = p;
        std::string_view reference;
        const bool tag_read = read_attributes(b, p, cell.self_closing,
                                              [&](std::string_view name, std::string_view value) {
                                                  if (name.size() != 1) return;
                                                  if (name[0] == 'r' && !cell.has_reference) {
                                                      cell.has_reference = true;
                                                      reference = value;
                                                  } else if (name[0] == 's' && !cell.has_style) {
                                                      cell.has_style = true;
                                                      cell.style = value;
                                                  } else if (name[0] == 't' && !cell.has_type) {
                                                      cell.has_type = true;
                                                      cell.type = value;
                                                  }
                                              });
        if (!tag_read) return false;
        cell.start_end = p;
        cell.attributes =
            doc.substr(attributes_begin, p - (cell.self_closing ? 2 : 1) - attributes_begin);
        // the raw reference is the value: it holds no reference
        if (cell.has_reference) cell.position = parse_cell_name(reference);
        if (cell.self_closing) {
            cell.end = p;
            return true;
        }
        const bool inline_string = cell.has_type && cell.type == "inlineStr";
        bool only_value = true;
        size_t children = 0;
        while (true) {
            if (b.end_tag(p, prefix, "c")) break;
            ++children;
            size_t q = p + 1;
            if (!b.at(p, '<')) return false;
            std::optional<std::string_view> text;
            if (b.name(q, prefix, "v")) {
                if (!read_text_child(b, q, prefix, "v", text)) return false;
                // an empty value element holds no value
                if (text) cell.add_value(text);
                only_value = only_value && text && prefix.empty() && q - p == text->size() + 7;
            } else if (b.name(q, prefix, "f")) {
                if (!read_text_child(b, q, prefix, "f", text)) return false;
                cell.has_formula = true;
                only_value = false;
            } else if (b.name(q, prefix, "is")) {
                // `<is><t ...>text</t></is>`, as writers of inline strings give one
                if (!b.at(q, '>')) return false;
                ++q;
                if (!b.at(q, '<')) return false;
                ++q;
                if (!b.name(q, prefix, "t") || !read_text_child(b, q, prefix, "t", text) ||
                    !b.end_tag(q, prefix, "is")) {
                    return false;
                }
                if (inline_string && text && !text->empty()) cell.has_inline_text = true;
                only_value = false;
            } else {
                return false;
            }
            p = q;
        }
        cell.value_alone = only_value && children == 1;
        cell.end = p;
        return true;
    }

    // The tokenizer's tier: any well-formed cell, read to the same effect as the tier above.
    static cell_read read_tokens(std::string_view doc, size_t pos, const cell_context& context,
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
                            cell.add_value(std::nullopt);
                        }
                    } else if (open_child == child::inline_string && type == "inlineStr") {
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
};

cell_read read_cell(std::string_view doc, size_t pos, const cell_context& context,
                    cell_element& cell, size_t& damage_offset) {
    return cell_reader::read(doc, pos, context, cell, damage_offset);
}

}  // namespace tavrel::workbook
