// The one reader of a cell element (`<c>`), shared by the scan that loads a sheet, the cell
// look-up and the writer. read_cell() reads the shapes spreadsheet programs write byte by byte;
// anything else it reads with the tokenizer, from the same start, to the same effect. Callers
// never choose how a cell is read.
#pragma once

#include <cstddef>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cells/cell_ref.h"
#include "xml/xml_namespaces.h"

namespace tavrel::workbook {

// What the names of a row's children mean where the cell stands.
struct cell_context {
    // the namespaces in scope at the cell's row, its own declarations not included
    const xml::namespace_scope* names = nullptr;
    // whether names without a prefix are SpreadsheetML's there
    bool default_is_main = true;
    // Whether names may be read as they stand, without a look-up: unprefixed ones where
    // default_is_main says so, and those under `prefix` (with its colon), which binds
    // SpreadsheetML's namespace, when it is not empty.
    bool names_known = false;
    std::string_view prefix;

    bool is_main(std::string_view qualified_name, std::string_view local) const {
        if (qualified_name == local) return default_is_main;
        return names && names->is_main(qualified_name, local);
    }
};

// A cell element as read: where it lies, its attributes as the source writes them, and what its
// content holds.
struct cell_element {
    size_t begin = 0, start_end = 0, end = 0;  // the start tag is [begin, start_end)
    std::string_view name;                     // qualified
    std::string_view attributes;               // raw, between the name and the tag's end
    bool self_closing = false;

    // The reference (r) as XML reads it, and the cell it names; no position when it names none.
    bool has_reference = false;
    std::optional<cell_position> position;
    // The raw values of the first style (s) and type (t) attributes.
    bool has_style = false, has_type = false;
    std::string_view style, type;

    // Whether an element of the cell, the cell's own start tag included, declares a namespace.
    bool declares_namespaces = false;
    bool has_formula = false;
    // Whether the cell holds one inline string (`<is>`) whose text, as XML reads it, is not
    // empty; read only for cells whose type is "inlineStr".
    bool has_inline_text = false;
    // The cell's content is exactly `<v>` plain text `</v>`, unprefixed: value_text() is then
    // its raw bytes.
    bool value_alone = false;

    // The values (`<v>`) in order, each as XML reads it; one that holds an element has none.
    size_t value_count() const { return value_count_; }
    std::optional<std::string_view> value(size_t i) const {
        return i == 0 ? first_value_ : more_values_[i - 1];
    }

  private:
    friend class cell_reader;
    void reset();
    void add_value(std::optional<std::string_view> value) {
        if (value_count_++ == 0) {
            first_value_ = value;
        } else {
            more_values_.push_back(value);
        }
    }
    // most cells hold one value at most: it is kept without an allocation
    size_t value_count_ = 0;
    std::optional<std::string_view> first_value_;
    std::vector<std::optional<std::string_view>> more_values_;
    std::forward_list<std::string>
        decoded_;  // values whose bytes had to be decoded (they stay put)
};

enum class cell_read {
    cell,        // read into the element
    not_a_cell,  // the element at the position is not SpreadsheetML's `c`
    damaged,     // malformed at `damage_offset`
    cut_short,   // the document ends inside the cell
};

// Reads the cell element starting at `pos` (its '<') in `doc`. An element that is not a cell is
// left unread: not_a_cell.
cell_read read_cell(std::string_view doc, size_t pos, const cell_context& context,
                    cell_element& cell, size_t& damage_offset);

}  // namespace tavrel::workbook
