// Which namespace an element's name is in: XML names are a namespace and a local name, and a
// prefix is only a way to write the namespace, bound by the xmlns attributes of the element or
// of one around it. SpreadsheetML's elements are ours in either of its main namespaces,
// whatever prefix binds it; an element of any other namespace is never read as one of ours.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::xml {

inline constexpr std::string_view kTransitionalMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kStrictMainNamespace =
    "http://purl.oclc.org/ooxml/spreadsheetml/main";

// Whether a namespace is SpreadsheetML's main one, transitional or strict.
bool is_main_namespace(std::string_view uri);

// Whether a namespace is the one of the relationship ids parts carry (r:id), transitional or
// strict.
bool is_relationship_id_namespace(std::string_view uri);

// Whether a tag's raw attributes hold a namespace declaration (xmlns or xmlns:prefix).
bool declares_namespaces(std::string_view raw_attributes);

// The namespaces in scope at one element, as a reader walking down a document sees them: the
// declarations of the elements entered, innermost first, over those of an outer scope (the
// part's elements above the piece a reader holds), which must outlive it.
class namespace_scope {
  public:
    namespace_scope() = default;
    explicit namespace_scope(const namespace_scope* outer) : outer_(outer) {}

    // Enters an element by its start tag's raw attributes; leave() forgets its declarations.
    void enter(std::string_view raw_attributes);
    void leave();

    // The namespace the prefix of a qualified name stands for (the default one without a
    // prefix); empty when it is bound to none.
    std::string_view namespace_of(std::string_view qualified_name) const;
    // Whether the element named `qualified_name` is SpreadsheetML's `local`. A name without a
    // prefix where no default namespace is declared counts as SpreadsheetML's too: parts written
    // without any declaration were always read, and stay readable.
    bool is_main(std::string_view qualified_name, std::string_view local) const;
    // Whether the element named `qualified_name` is one of SpreadsheetML's, whatever its local
    // name.
    bool is_main(std::string_view qualified_name) const;
    // The same for an element whose start tag holds `raw_attributes`, whose own declarations
    // count for its name.
    bool is_main(std::string_view qualified_name, std::string_view raw_attributes,
                 std::string_view local) const;
    // Whether names without a prefix are SpreadsheetML's: the exact case that the readers that
    // match tags as they stand may take.
    bool default_is_main() const {
        const binding* b = find({});
        return !b || b->uri.empty() || b->main;
    }

    // The same scope with every declaration copied in, so that it stands without the document
    // it was read from or its outer scope.
    namespace_scope flattened() const;

  private:
    struct binding {
        std::string prefix;
        std::string uri;
        size_t depth;  // of the element that declared it
        bool main;     // the URI is SpreadsheetML's, compared once
    };
    const binding* find(std::string_view prefix) const;
    const namespace_scope* outer_ = nullptr;
    std::vector<binding> bindings_;
    size_t depth_ = 0;
};

}  // namespace tavrel::xml
