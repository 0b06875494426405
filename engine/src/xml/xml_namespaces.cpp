#include "xml/xml_namespaces.h"

#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace tavrel::xml {

bool is_main_namespace(std::string_view uri) {
    return uri == kTransitionalMainNamespace || uri == kStrictMainNamespace;
}

bool is_relationship_id_namespace(std::string_view uri) {
    return uri == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
           uri == "http://purl.oclc.org/ooxml/officeDocument/relationships";
}

bool declares_namespaces(std::string_view raw_attributes) {
    // most tags hold none, which one search tells
    if (raw_attributes.find("xmlns") == std::string_view::npos) return false;
    attribute_reader attributes(raw_attributes);
    std::string_view name, value;
    while (attributes.next(name, value)) {
        if (name == "xmlns" || name.starts_with("xmlns:")) return true;
    }
    return false;
}

void namespace_scope::enter(std::string_view raw_attributes) {
    ++depth_;
    if (raw_attributes.find("xmlns") == std::string_view::npos) return;
    attribute_reader attributes(raw_attributes);
    std::string_view name, raw;
    while (attributes.next(name, raw)) {
        if (name != "xmlns" && !name.starts_with("xmlns:")) continue;
        std::string uri;
        append_attribute_value(raw, uri);
        const std::string_view prefix = name == "xmlns" ? std::string_view() : name.substr(6);
        const bool main = is_main_namespace(uri);
        bindings_.push_back({std::string(prefix), std::move(uri), depth_, main});
    }
}

void namespace_scope::leave() {
    if (depth_ == 0) return;
    while (!bindings_.empty() && bindings_.back().depth == depth_) bindings_.pop_back();
    --depth_;
}

const namespace_scope::binding* namespace_scope::find(std::string_view prefix) const {
    for (const namespace_scope* scope = this; scope; scope = scope->outer_) {
        for (auto b = scope->bindings_.rbegin(); b != scope->bindings_.rend(); ++b) {
            if (b->prefix == prefix) return &*b;
        }
    }
    return nullptr;
}

std::string_view namespace_scope::namespace_of(std::string_view qualified_name) const {
    const size_t colon = qualified_name.find(':');
    const std::string_view prefix =
        colon == std::string_view::npos ? std::string_view() : qualified_name.substr(0, colon);
    const binding* b = find(prefix);
    return b ? std::string_view(b->uri) : std::string_view();
}

bool namespace_scope::is_main(std::string_view qualified_name) const {
    const size_t colon = qualified_name.find(':');
    if (colon == std::string_view::npos) return default_is_main();
    const binding* b = find(qualified_name.substr(0, colon));
    return b && b->main;
}

bool namespace_scope::is_main(std::string_view qualified_name, std::string_view local) const {
    return local_part(qualified_name) == local && is_main(qualified_name);
}

bool namespace_scope::is_main(std::string_view qualified_name, std::string_view raw_attributes,
                              std::string_view local) const {
    if (local_part(qualified_name) != local) return false;
    if (!declares_namespaces(raw_attributes)) return is_main(qualified_name, local);
    namespace_scope own(this);
    own.enter(raw_attributes);
    return own.is_main(qualified_name, local);
}

namespace_scope namespace_scope::flattened() const {
    namespace_scope flat;
    std::vector<const namespace_scope*> chain;
    for (const namespace_scope* scope = this; scope; scope = scope->outer_) chain.push_back(scope);
    // outermost first, so that an inner declaration stands later and wins
    for (auto scope = chain.rbegin(); scope != chain.rend(); ++scope) {
        for (const binding& b : (*scope)->bindings_) {
            flat.bindings_.push_back({b.prefix, b.uri, 0, b.main});
        }
    }
    return flat;
}

}  // namespace tavrel::xml
