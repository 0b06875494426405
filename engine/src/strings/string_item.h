// One string item (a shared string's <si>, or an inline string's <is>) read piece by piece: each
// text element outside runs and each run, with whether it has properties, its own size, where it
// lies and its text. This is the one reader of an item's content; items in the shapes
// spreadsheet programs write are read by a fast reader of literal steps, and any other (or any
// damage) by the general reader of well-formed XML, which the fast one must agree with. Both sit
// behind read_string_item(): no caller chooses between them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cells/text_run.h"
#include "xml/xml_namespaces.h"

namespace tavrel::workbook {

// A text element outside runs, or a run, as read_string_item() hands it on.
struct string_piece {
    size_t begin = 0, end = 0;  // the element's bytes in the item
    bool run = false;           // a run; else a text element outside runs
    bool properties = false;    // the run has a properties element
    // the value of the run's first size element, when it reads as a number: the size a run has
    // of its own
    std::optional<double> own_size;
    // the value of the run's first font element, decoded; valid while the piece is handed on
    std::string_view font_name;
    // the element's bytes are unprefixed elements without namespace declarations, which mean the
    // same copied as they stand into an item whose elements carry no prefix
    bool plain_markup = false;
};

// What the reader hands the pieces to. Before a piece's text is read, `text_for(piece)` (its
// properties and size known, `end` not yet) gives the string its decoded text is appended to, or
// null when the text is not wanted; then `piece(piece)` is called with the piece read whole.
// `restart()` says that the pieces handed on so far are void and the item is read again from its
// start (the strings text_for() gave may hold texts of them). `run_begins()` is called at a run's
// start tag where the run may then not be handed on, its reading ending at damage.
class string_piece_visitor {
  public:
    virtual std::string* text_for(const string_piece& piece) = 0;
    virtual void piece(const string_piece& piece) = 0;
    virtual void restart() = 0;
    virtual void run_begins() {}
    // A visitor that wants no piece's size, font or text, only the item read to its end, says
    // so here (in its own class), and the fast reader then reads no value.
    static constexpr bool kValuesWanted = true;

  protected:
    ~string_piece_visitor() = default;
};

namespace detail {
// The fast reader (string_item_fast.h): false where the item has another shape, the visitor
// having been handed some pieces perhaps.
template <typename Visitor>
bool read_common_pieces(std::string_view item_xml, const xml::namespace_scope& names,
                        Visitor& visitor);
// The general reader: every piece up to the item's end, or up to damage, which ends the reading
// as if the item ended there. `names` are the namespaces in scope around the item: only
// SpreadsheetML's runs, properties and texts are read, whatever prefix binds them.
void read_general_pieces(std::string_view item_xml, const xml::namespace_scope& names,
                         string_piece_visitor& visitor);
}  // namespace detail

// Reads the item whose XML is exactly `item_xml` (its start tag to its end tag, nothing around),
// handing each piece to `visitor`; phonetic runs and properties, and elements of other
// namespaces, are no piece. `names` are the namespaces in scope around the item.
template <typename Visitor>
void read_string_item(std::string_view item_xml, const xml::namespace_scope& names,
                      Visitor& visitor) {
    if (detail::read_common_pieces(item_xml, names, visitor)) return;
    visitor.restart();
    detail::read_general_pieces(item_xml, names, visitor);
}

// The end of the item whose start tag, without attributes, named `qualified_name` (`si`,
// `x:si`, `is`) ends at `pos` in `doc`, read without tokens: the offset just past its end tag,
// or 0 where its content holds what only the tokenizer reads (comments, CDATA, damage), which
// then decides. Where this answers, it gives what xml::skip_element() gives.
size_t string_item_end(std::string_view doc, size_t pos, std::string_view qualified_name);

// Where a run's element lies in its item's XML, and whether its properties give it a size of its
// own (an sz element whose value reads as a number).
struct run_extent {
    size_t begin = 0, end = 0;
    bool own_size = false;
};

// The content of an item as runs; plain text gives no runs. `plain_text` receives the joined
// text of all its text elements outside phonetic data; `extents`, one entry per run, where each
// run lies, and with them text outside runs (an item may hold one <t> before its runs) counts as
// a run without properties, so that a reader keeping runs keeps it too; an item holding no run
// at all is still a plain string. `names` are the namespaces in scope around the item.
void parse_string_item(std::string_view item_xml, const xml::namespace_scope& names,
                       text_runs* runs, std::string* plain_text,
                       std::vector<run_extent>* extents = nullptr);

}  // namespace tavrel::workbook

#include "strings/string_item_fast.h"
