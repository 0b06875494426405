// Cell names and column letters: "C7" is column 3, row 7. Columns run from 1 (A) to 16384
// (XFD), rows from 1 to 1048576.
// Fixed names: CellName and ColumnNumber keep the design's spelling; the rest is snake_case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::workbook {

inline constexpr uint32_t kMaxColumn = 16384;
inline constexpr uint32_t kMaxRow = 1048576;

struct cell_position {
    uint32_t row = 0;
    uint32_t column = 0;
    bool operator==(const cell_position&) const = default;
};

struct cell_range {
    cell_position first;  // top-left
    cell_position last;   // bottom-right
    bool contains(cell_position p) const {
        return p.row >= first.row && p.row <= last.row && p.column >= first.column &&
               p.column <= last.column;
    }
};

// Rows `first` to `last` of one column, both included.
struct row_span {
    uint32_t first = 0;
    uint32_t last = 0;
    bool operator==(const row_span&) const = default;
};

// Column letters (either case, ASCII only) to a number from 1 to 16384.
std::optional<uint32_t> ColumnNumber(std::string_view letters);

// Upper-case letters of a column number from 1 to 16384.
std::string column_letters(uint32_t column);

// "C7" from column 3 and row 7.
std::string CellName(uint32_t column, uint32_t row);
// The same appended to `out`, with nothing made on the way: a save writes one per created cell.
void append_cell_name(uint32_t column, uint32_t row, std::string& out);

// A cell reference such as "C7" or "c7" (no "$"), within the sheet's bounds.
std::optional<cell_position> parse_cell_name(std::string_view name);

// Only the column of a cell reference, for cells whose row is given by their row element.
std::optional<uint32_t> parse_cell_column(std::string_view name);

// "B2:C4" or a single cell "B2"; corners in any order.
std::optional<cell_range> parse_range(std::string_view text);

// A decimal integer: optional sign, digits, nothing else; false when it does not fit.
bool parse_decimal(std::string_view text, int64_t& value);

// A decimal integer from 0 to 4294967295, as parse_decimal reads it, with any XML white space at
// its edges (an attribute of XML Schema's unsignedInt type, such as a row's or a cell's format).
bool parse_unsigned(std::string_view text, uint32_t& value);

}  // namespace tavrel::workbook
