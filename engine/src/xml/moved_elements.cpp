#include "xml/moved_elements.h"

#include <optional>
#include <vector>

#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace tavrel::xml {
namespace {

bool is_declaration(std::string_view name) {
    return name == "xmlns" || name.starts_with("xmlns:");
}

// The prefix a declaration binds ("" for the default namespace).
std::string_view declared_prefix(std::string_view name) {
    return name == "xmlns" ? std::string_view() : name.substr(6);
}

// A name written with `prefix` and `local`.
std::string qualified(std::string_view prefix, std::string_view local) {
    return prefix.empty() ? std::string(local) : std::string(prefix) + ":" + std::string(local);
}

void append_declaration(std::string_view prefix, std::string_view uri, std::string& out) {
    std::string value;
    append_escaped_attribute(uri, value);
    append_raw_attribute(prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix),
                         value, out);
}

// One start tag rewritten for its destination: its name there and its attributes (the source's
// but a declaration it drops, then the declarations it needs), or nothing to change.
struct moved_tag {
    bool changed = false;
    std::string name;
    std::string attributes;  // with a leading space per attribute
};

// The namespace a prefix stands for in `scope` under the declarations `declarations` (raw
// attributes of one tag).
std::string namespace_under(const namespace_scope& scope, std::string_view declarations,
                            std::string_view name) {
    namespace_scope own(&scope);
    own.enter(declarations);
    return std::string(own.namespace_of(name));
}

bool is_main_under(const namespace_scope& scope, std::string_view declarations,
                   std::string_view name) {
    namespace_scope own(&scope);
    own.enter(declarations);
    return own.is_main(name);
}

// How the start tag `t`, read within `source` (its own declarations entered), is written within
// `placed`; nothing when it cannot be.
std::optional<moved_tag> move_tag(const token& t, const namespace_scope& source,
                                  const namespace_scope& placed, const element_destination& to) {
    struct attribute {
        std::string_view name, raw;
        bool dropped = false;
    };
    std::vector<attribute> attributes;
    attribute_reader reader(t.attributes);
    std::string_view name, raw;
    while (reader.next(name, raw)) attributes.push_back({name, raw});
    if (reader.failed()) return std::nullopt;

    std::string declarations;  // the tag's own, as they stand
    for (const attribute& a : attributes) {
        if (is_declaration(a.name)) append_raw_attribute(a.name, a.raw, declarations);
    }
    std::string added;  // declarations the destination needs
    const auto declares = [&](std::string_view prefix) {
        for (const attribute& a : attributes) {
            if (!a.dropped && is_declaration(a.name) && declared_prefix(a.name) == prefix) {
                return true;
            }
        }
        namespace_scope own;
        own.enter(added);
        return own.namespace_of(qualified(prefix, "x")) != std::string_view() ||
               (prefix.empty() && added.find("xmlns=") != std::string::npos);
    };

    moved_tag moved;
    const std::string_view local = t.local_name();
    std::string_view element_prefix = t.prefix();
    std::string element_namespace;
    if (source.is_main(t.name)) {
        // SpreadsheetML's: written as the destination writes it, where its prefix means that
        const std::string_view main_prefix =
            to.main_prefix.substr(0, to.main_prefix.empty() ? 0 : to.main_prefix.size() - 1);
        const std::string main_name = qualified(main_prefix, local);
        if (is_main_under(placed, declarations, main_name)) {
            element_prefix = main_prefix;
        } else if (!is_main_under(placed, declarations, t.name)) {
            // the tag's own declaration binds that prefix to another namespace: it goes, and the
            // destination's binding is declared again
            element_prefix = main_prefix;
            for (attribute& a : attributes) {
                if (is_declaration(a.name) && declared_prefix(a.name) == main_prefix) {
                    a.dropped = true;
                }
            }
            append_declaration(main_prefix, to.names.namespace_of(qualified(main_prefix, "x")),
                               added);
            moved.changed = true;
        }
        element_namespace = std::string(source.namespace_of(t.name));
        moved.name = qualified(element_prefix, local);
    } else {
        // another vocabulary's: its prefix kept, and bound as in the source
        element_namespace = std::string(source.namespace_of(t.name));
        if (!element_prefix.empty() && element_namespace.empty()) return std::nullopt;
        if (namespace_under(placed, declarations, t.name) != element_namespace) {
            append_declaration(element_prefix, element_namespace, added);
            moved.changed = true;
        }
        moved.name = std::string(t.name);
    }
    moved.changed |= moved.name != t.name;

    // prefixed attributes keep their prefixes, each bound as in the source
    for (const attribute& a : attributes) {
        if (is_declaration(a.name) || a.name.find(':') == std::string_view::npos ||
            a.name.starts_with("xml:")) {
            continue;
        }
        const std::string wanted(source.namespace_of(a.name));
        if (wanted.empty()) return std::nullopt;
        const std::string_view prefix = a.name.substr(0, a.name.find(':'));
        std::string all = declarations + added;
        if (namespace_under(placed, all, a.name) == wanted) continue;
        if (prefix == element_prefix || declares(prefix)) return std::nullopt;
        append_declaration(prefix, wanted, added);
        moved.changed = true;
    }
    if (!moved.changed) return moved;
    for (const attribute& a : attributes) {
        if (!a.dropped) append_raw_attribute(a.name, a.raw, moved.attributes);
    }
    moved.attributes += added;
    return moved;
}

}  // namespace

bool append_moved_elements(std::string_view element, const namespace_scope& outer,
                           std::span<const std::pair<size_t, size_t>> pieces,
                           const element_destination& to, std::string& out) {
    const size_t out_begin = out.size();
    const auto fail = [&] {
        out.resize(out_begin);
        return false;
    };
    namespace_scope source(&outer);
    namespace_scope placed(&to.names);
    std::vector<std::string> open_names;  // the names written for the open elements
    size_t piece = 0;
    scanner s(element);
    while (true) {
        const token t = s.next();
        if (t.kind == token_kind::end_of_input) break;
        if (t.kind == token_kind::error) return fail();
        while (piece < pieces.size() && t.begin >= pieces[piece].second) ++piece;
        const bool inside = piece < pieces.size() && t.begin >= pieces[piece].first;
        const std::string_view bytes = element.substr(t.begin, t.end - t.begin);
        if (t.kind == token_kind::start_tag || t.kind == token_kind::empty_tag) {
            source.enter(t.attributes);
            bool empty = t.kind == token_kind::empty_tag;
            if (inside) {
                const auto moved = move_tag(t, source, placed, to);
                if (!moved) return fail();
                // a start tag its end tag follows at once is an empty element
                scanner ahead = s;
                bool collapsed = false;
                if (!empty) {
                    const token next = ahead.next();
                    collapsed = next.kind == token_kind::end_tag && next.begin == t.end;
                }
                if (moved->changed) {
                    out += '<';
                    out += moved->name;
                    out += moved->attributes;
                    out += empty || collapsed ? "/>" : ">";
                    placed.enter(moved->attributes);
                } else {
                    out += collapsed ? bytes.substr(0, bytes.size() - 1) : bytes;
                    if (collapsed) out += "/>";
                    placed.enter(t.attributes);
                }
                if (collapsed) {
                    s = ahead;
                    empty = true;
                }
                if (empty) {
                    placed.leave();
                } else {
                    open_names.push_back(moved->changed ? moved->name : std::string(t.name));
                }
            }
            if (empty) source.leave();
            continue;
        }
        if (t.kind == token_kind::end_tag) {
            if (inside) {
                if (open_names.empty()) return fail();
                if (open_names.back() == t.name) {
                    out += bytes;
                } else {
                    out += "</" + open_names.back() + ">";
                }
                open_names.pop_back();
                placed.leave();
            }
            source.leave();
            continue;
        }
        if (inside) out += bytes;
    }
    if (!open_names.empty()) return fail();
    return true;
}

}  // namespace tavrel::xml
