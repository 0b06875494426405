// The names the package format gives the parts the workbook reads or adds: relationship types,
// content types and the usual part names.
#pragma once

#include <string_view>

namespace tavrel::workbook {

// Every name of the strict vocabulary begins so.
inline constexpr std::string_view kStrictPrefix = "http://purl.oclc.org/ooxml/";

inline constexpr const char* kSharedStringsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr const char* kStrictSharedStringsType =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/sharedStrings";

inline constexpr const char* kSharedStringsContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr const char* kStylesContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

// Where a part is written that the relationships lead to nowhere else, or that the copy creates.
inline constexpr std::string_view kUsualSharedStringsPart = "xl/sharedStrings.xml";
inline constexpr std::string_view kUsualStylesPart = "xl/styles.xml";

}  // namespace tavrel::workbook
