// Where a part's relationships live and where they lead.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::workbook {

// The relationships part of a part: "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
std::string relationships_part_of(std::string_view part);

// A relationship target resolved against the folder of the part it belongs to.
std::string resolve_target(std::string_view source_part, std::string_view target);

}  // namespace tavrel::workbook
