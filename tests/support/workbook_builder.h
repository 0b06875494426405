// Minimal valid workbooks built in code: the parts a SpreadsheetML package needs, worksheets
// from given sheetData XML, shared strings from plain and rich-text items, and options to leave
// parts out. The result is a list of parts for build_package() or the package bytes directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package_builder.h"

namespace tavrel::testing {

inline constexpr std::string_view kMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string xml_escape(std::string_view text);

// One run of a rich-text item; without size and font it has no run properties.
struct run {
    std::string text;
    std::optional<double> size{};
    std::optional<std::string> font{};
};

std::string rich_item(const std::vector<run>& runs);  // <si><r>...</r>...</si>
std::string plain_item(std::string_view text);        // <si><t>...</t></si>
// A whole shared-strings part; count and uniqueCount are the number of items.
std::string shared_strings_xml(const std::vector<std::string>& items);

// Cells and rows for sheetData: a shared-string cell, an inline text cell, a number cell.
std::string shared_cell(std::string_view ref, size_t index, unsigned style = 0);
std::string inline_cell(std::string_view ref, std::string_view text);
std::string number_cell(std::string_view ref, std::string_view value);
std::string row_xml(unsigned number, std::string_view cells);

std::string minimal_styles_xml();  // one font, fill, border and cell format

// Code points of well-formed UTF-8, and the same text as UTF-16 bytes in the given byte order,
// with or without a byte-order mark (for parts in another encoding).
std::u32string code_points(std::string_view utf8);
std::string utf16_bytes(std::string_view utf8, bool little_endian, bool mark);

struct sheet_description {
    std::string name;
    std::string sheet_data{};         // the content of <sheetData>
    std::string before_sheet_data{};  // e.g. <cols>...</cols>
    std::string after_sheet_data{};   // e.g. <mergeCells>...</mergeCells>
};

struct book_description {
    std::vector<sheet_description> sheets{};
    std::optional<std::string> shared_strings{};               // none: no shared-string part
    std::optional<std::string> styles = minimal_styles_xml();  // none: no styles part
    std::vector<part> extra_parts{};                           // appended as they are
};

// A worksheet part around the given content.
std::string worksheet_xml(const sheet_description& sheet);

// [Content_Types].xml, _rels/.rels, xl/workbook.xml, xl/_rels/workbook.xml.rels,
// xl/worksheets/sheetN.xml, then styles and shared strings when present, then extra parts.
std::vector<part> workbook_parts(const book_description& book);

std::string build_workbook(const book_description& book, const package_options& options = {});

// The parts of workbook_parts() with the part `from` stored as `stored`, the workbook's
// relationship to it targeting `target` and its content type registered for `part_name`: for
// names spelt in other ways (spaces, "%", percent-encoding, other letter case).
std::vector<part> renamed_part(std::vector<part> parts, std::string_view from,
                               const std::string& stored, const std::string& target,
                               const std::string& part_name);

}  // namespace tavrel::testing
