// A small part (workbook, relationships, content types, styles, calculation chain) held as a
// pugixml tree, so that it can be changed and written back with everything it held.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace tavrel::workbook {

class xml_part {
  public:
    // Parses the bytes, in UTF-8, UTF-16 or a single-byte encoding its declaration names. A
    // damaged part keeps what could be read (nothing, in an encoding that cannot be read), but
    // is not written back from the tree (that would lose the rest): intact() tells.
    void load(std::string_view data);

    bool loaded() const { return loaded_; }
    bool intact() const { return intact_; }
    pugi::xml_node root() const { return doc_.document_element(); }

    // Declaration first, then the tree as it was read (comments, whitespace and all).
    std::string serialize() const;

  private:
    pugi::xml_document doc_;
    bool loaded_ = false;
    bool intact_ = false;
};

// Local name of an element or attribute name ("x:sheet" -> "sheet").
std::string_view local_name(const char* qualified);

// First child element with this local name.
pugi::xml_node child_named(pugi::xml_node parent, std::string_view local);

}  // namespace tavrel::workbook
