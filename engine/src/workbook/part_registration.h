// What a copy adds to the content types and the workbook's relationships so that the parts it
// writes are found: a content type for a part it creates, a relationship to the shared strings.
// Each change marks the tree changed, so that the save writes it from its model.
#pragma once

#include <string_view>

#include "xml/xml_part.h"

namespace tavrel::workbook {

// Gives `part_name` (no leading slash) an Override of `content_type` unless an Override already
// names the part. Nothing in a content types part that was not read whole.
void register_override(xml_part& content_types, std::string_view part_name,
                       const char* content_type);
// The same, unless a Default for the part's extension gives it a content type too.
void register_content_type(xml_part& content_types, std::string_view part_name,
                           const char* content_type);

// Makes the workbook's relationships lead to the shared strings written as `part_name`:
// `existing`, the relationship they were found by, is pointed at the usual name when the table is
// written there; without one, a relationship is added with the next free Id, in the strict
// vocabulary when the part's other relationships are. Nothing in a relationships part that was
// not read whole.
void relate_shared_strings(xml_part& workbook_rels, pugi::xml_node existing,
                           std::string_view part_name);

}  // namespace tavrel::workbook
