// Copying elements from one document into another so that they mean the same there. A prefix
// only stands for the namespace an xmlns attribute around it binds, so an element copied as its
// bytes can land where its prefixes are bound to something else, or to nothing: copied runs of
// a sheet's inline string that write SpreadsheetML as "ss:" would name elements the shared-string
// table never declares. Here SpreadsheetML's elements take the prefix the destination writes
// them with, and every other prefix used is declared where the destination does not bind it so.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "xml/xml_namespaces.h"

namespace tavrel::xml {

// Where the elements go: directly inside an element whose namespaces in scope are `names`, in
// which SpreadsheetML's elements are written with `main_prefix` ("" or "x:").
struct element_destination {
    const namespace_scope& names;
    std::string_view main_prefix;
};

// Appends the pieces [first, second) of `element` (a whole element, read within `outer`, the
// namespaces in scope around it), each a sequence of whole child elements of it, as they are to
// be written at `to`. A tag that needs no change is copied as its bytes; an element without
// content is written as an empty tag (`<t></t>` as `<t/>`), so that equal elements come out
// equal. False, with `out` as it was, when a piece cannot be written so: a prefix bound to no
// namespace, or one tag needing one prefix for two namespaces.
bool append_moved_elements(std::string_view element, const namespace_scope& outer,
                           std::span<const std::pair<size_t, size_t>> pieces,
                           const element_destination& to, std::string& out);

}  // namespace tavrel::xml
