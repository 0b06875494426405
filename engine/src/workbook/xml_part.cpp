#include "workbook/xml_part.h"

#include "workbook/xml_declaration.h"
#include "xml/xml_encoding.h"
#include "xml/xml_scanner.h"

namespace tavrel::workbook {
namespace {

// Keeps everything a round trip can keep: comments, processing instructions, whitespace-only
// text, CDATA; no attribute whitespace conversion. DOCTYPE is not expanded.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                   pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata;

struct string_writer final : pugi::xml_writer {
    std::string& out;
    explicit string_writer(std::string& o) : out(o) {}
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

}  // namespace

void xml_part::load(std::string_view data) {
    loaded_ = true;
    std::string decoded;
    const auto utf8 = xml::utf8_view(data, decoded);
    if (!utf8) return;  // nothing could be read
    std::string_view text = *utf8;
    text.remove_prefix(skip_xml_declaration(text));
    auto result = doc_.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    // the tree drops what it cannot hold (a DOCTYPE, references it cannot resolve), so the part
    // counts as read whole only when the stricter scanner finds it well-formed too
    intact_ = result && doc_.document_element() && xml::is_well_formed(text);
}

std::string xml_part::serialize() const {
    std::string out(kXmlDeclaration);
    string_writer writer(out);
    doc_.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out;
}

std::string_view local_name(const char* qualified) {
    std::string_view name(qualified);
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child_named(pugi::xml_node parent, std::string_view local) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && local_name(child.name()) == local) return child;
    }
    return {};
}

}  // namespace tavrel::workbook
