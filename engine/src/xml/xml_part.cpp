#include "xml/xml_part.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "xml/xml_declaration.h"
#include "xml/xml_encoding.h"
#include "xml/xml_namespaces.h"
#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace tavrel::workbook {
namespace {

// Keeps everything a round trip can keep: comments, processing instructions, whitespace-only
// text, CDATA. Line ends read as XML reads them (CR LF and CR as LF), and so does whitespace in
// attribute values (a literal tab or line end is a space; one written as a reference is
// itself). DOCTYPE is not expanded.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                   pugi::parse_wconv_attribute | pugi::parse_comments |
                                   pugi::parse_pi | pugi::parse_ws_pcdata;

// A node's start: the whole of it, but for an element with children, whose end tag follows them.
// Attribute values and texts carry the references that make a reader take them as they are held
// (a raw CR anywhere, a raw tab or line feed in an attribute value, would read as another
// character).
void append_start(std::string& out, pugi::xml_node node) {
    switch (node.type()) {
        case pugi::node_element:
            out += '<';
            out += node.name();
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
                out += ' ';
                out += a.name();
                out += "=\"";
                xml::append_escaped_attribute(a.value(), out);
                out += '"';
            }
            out += node.first_child() ? ">" : "/>";
            break;
        case pugi::node_pcdata:
            xml::append_escaped_content(node.value(), out);
            break;
        case pugi::node_cdata:
            out += "<![CDATA[";
            out += node.value();
            out += "]]>";
            break;
        case pugi::node_comment:
            out += "<!--";
            out += node.value();
            out += "-->";
            break;
        case pugi::node_pi:
            out += "<?";
            out += node.name();
            if (*node.value()) {
                out += ' ';
                out += node.value();
            }
            out += "?>";
            break;
        default:  // the parse keeps no declaration or DOCTYPE
            break;
    }
}

}  // namespace

void xml_part::load(std::string_view data) {
    loaded_ = true;
    std::string decoded;
    const auto utf8 = xml::utf8_view(data, decoded);
    if (!utf8) {  // nothing could be read
        damage_ = {fault_reason::broken_part, {}, {}, "its encoding cannot be read"};
        return;
    }
    std::string_view text = *utf8;
    const size_t declaration = skip_xml_declaration(text);
    text.remove_prefix(declaration);
    auto result = doc_.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    // the tree drops what it cannot hold (a DOCTYPE, references it cannot resolve), so the part
    // counts as read whole only when the stricter scanner finds it well-formed too; where it stops
    // is the scanner's place, as for the parts read without a tree
    std::optional<size_t> stop = xml::first_malformed(text);
    if (!stop && (!result || !doc_.document_element())) {
        stop = static_cast<size_t>(std::max<ptrdiff_t>(result.offset, 0));
    }
    intact_ = !stop;
    if (intact_) return;
    damage_ = {fault_reason::broken_part};
    // a UTF-8 copy of another encoding lacks the part's declaration and mark: its places are
    // not the part's
    if (!decoded.empty()) return;
    const size_t at = std::min(declaration + *stop, data.size());
    damage_.offset = at;
    damage_.detail = line_and_column(data, at);
}

std::string xml_part::serialize() const {
    std::string out(kXmlDeclaration);
    // document order without recursion: down to the first child, else on to the next sibling,
    // closing the elements left on the way up
    pugi::xml_node node = doc_.first_child();
    while (node) {
        append_start(out, node);
        if (node.type() == pugi::node_element && node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (!node.next_sibling()) {
            node = node.parent();
            if (node.type() != pugi::node_element) return out;
            out += "</";
            out += node.name();
            out += '>';
        }
        node = node.next_sibling();
    }
    return out;
}

std::string_view local_name(const char* qualified) {
    std::string_view name(qualified);
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

namespace {

// The namespace `prefix` (empty: the default one) stands for at the element, by the innermost
// declaration; nothing when none binds it.
std::optional<std::string_view> namespace_at(pugi::xml_node node, std::string_view prefix) {
    for (; node && node.type() == pugi::node_element; node = node.parent()) {
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name = a.name();
            if (prefix.empty() ? name == "xmlns"
                               : name.size() == prefix.size() + 6 && name.starts_with("xmlns:") &&
                                     name.substr(6) == prefix) {
                return a.value();
            }
        }
    }
    return std::nullopt;
}

}  // namespace

bool in_vocabulary(vocabulary names, std::string_view uri) {
    switch (names) {
        case vocabulary::spreadsheet:
            return xml::is_main_namespace(uri);
        case vocabulary::package_relationships:
            return uri == "http://schemas.openxmlformats.org/package/2006/relationships";
        case vocabulary::content_types:
            return uri == "http://schemas.openxmlformats.org/package/2006/content-types";
        case vocabulary::document_relationships:
            return xml::is_relationship_id_namespace(uri);
    }
    return false;
}

std::string_view element_namespace(pugi::xml_node node) {
    const std::string_view name = node.name();
    const size_t colon = name.find(':');
    const auto uri = namespace_at(
        node, colon == std::string_view::npos ? std::string_view() : name.substr(0, colon));
    return uri.value_or(std::string_view());
}

bool is_element(pugi::xml_node node, vocabulary names, std::string_view local) {
    if (node.type() != pugi::node_element) return false;
    const std::string_view name = node.name();
    const size_t colon = name.find(':');
    if (name.substr(colon == std::string_view::npos ? 0 : colon + 1) != local) return false;
    if (colon == std::string_view::npos) {
        const auto uri = namespace_at(node, {});
        return !uri || uri->empty() || in_vocabulary(names, *uri);
    }
    const auto uri = namespace_at(node, name.substr(0, colon));
    return uri && in_vocabulary(names, *uri);
}

bool is_attribute(pugi::xml_node owner, pugi::xml_attribute attribute, vocabulary names,
                  std::string_view local) {
    const std::string_view name = attribute.name();
    const size_t colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != local) return false;
    const std::string_view prefix = name.substr(0, colon);
    if (prefix == "xmlns") return false;
    const auto uri = namespace_at(owner, prefix);
    return uri && in_vocabulary(names, *uri);
}

pugi::xml_node child_named(pugi::xml_node parent, std::string_view local) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (is_element(child, vocabulary::spreadsheet, local)) return child;
    }
    return {};
}

}  // namespace tavrel::workbook
