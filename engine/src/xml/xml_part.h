// A small part (workbook, relationships, content types, styles) held as a pugixml tree, so that
// it can be read, changed and written back with everything it held.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "fault/fault.h"

namespace tavrel::workbook {

class xml_part {
  public:
    // Parses the bytes, in UTF-8, UTF-16 or a single-byte encoding its declaration names. A
    // damaged part keeps what could be read (nothing, in an encoding that cannot be read), but
    // is not written back from the tree (that would lose the rest): intact() tells. Attribute
    // values and texts hold what XML reads them as (line ends and attribute whitespace
    // normalised, references resolved), so that what is written back means the same.
    void load(std::string_view data);

    bool loaded() const { return loaded_; }
    bool intact() const { return intact_; }
    // Where a part loaded but not intact stops being read, as a broken_part fault without its
    // part's name (the tree does not know it): the offset in the bytes given to load() and the
    // line and column, or why nothing could be read.
    const fault& damage() const { return damage_; }
    pugi::xml_node root() const { return doc_.document_element(); }

    // Called by whoever changes the tree: only a changed part is written from it; one nothing
    // changed is copied as the source stored it.
    void mark_changed() { changed_ = true; }
    bool changed() const { return changed_; }

    // Declaration first, then the tree as it was read (comments, whitespace and all), with the
    // character references that keep every attribute value and text as it is held.
    std::string serialize() const;

  private:
    pugi::xml_document doc_;
    bool loaded_ = false;
    bool intact_ = false;
    fault damage_;
    bool changed_ = false;
};

// Local name of an element or attribute name ("x:sheet" -> "sheet").
std::string_view local_name(const char* qualified);

// The vocabularies of the small parts, each known by the namespaces it is written in.
enum class vocabulary {
    spreadsheet,             // SpreadsheetML's main namespace, transitional or strict
    package_relationships,   // a relationships part's elements
    content_types,           // the content types part's elements
    document_relationships,  // the relationship ids a workbook's elements carry (r:id)
};

// Whether a namespace is one of the vocabulary's.
bool in_vocabulary(vocabulary names, std::string_view uri);

// Whether the element is `local` of the vocabulary, whatever prefix binds its namespace (by the
// declarations on it and around it). A name without a prefix where no default namespace is
// declared counts too: parts written without any declaration were always read.
bool is_element(pugi::xml_node node, vocabulary names, std::string_view local);

// The namespace of an element's name, by the declarations on it and around it; empty when none
// binds its prefix.
std::string_view element_namespace(pugi::xml_node node);

// Whether an attribute of `owner` is `local` of the vocabulary: a prefixed attribute whose
// prefix is bound to one of its namespaces (an attribute without a prefix is in none).
bool is_attribute(pugi::xml_node owner, pugi::xml_attribute attribute, vocabulary names,
                  std::string_view local);

// First child element that is SpreadsheetML's `local`.
pugi::xml_node child_named(pugi::xml_node parent, std::string_view local);

}  // namespace tavrel::workbook
