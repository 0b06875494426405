/*
 * Converts between cell names such as "AB12" and row and column numbers that start at 1, and
 * parses the decimal integers found beside them. Column letters act as base 26 digits worth 1 to
 * 26, with no zero, so the writing loops subtract one before each division. Text that does not
 * parse yields nullopt or false rather than a partial result.
 */
#include "cells/cell_ref.h"

#include <algorithm>
#include <charconv>

#include "xml/xml_text.h"

namespace tavrel::workbook {

std::optional<uint32_t> ColumnNumber(std::string_view letters) {
    if (letters.empty()) return std::nullopt;
    uint32_t number = 0;
    for (char c : letters) {
        uint32_t value;
        if (c >= 'A' && c <= 'Z') {
            value = static_cast<uint32_t>(c - 'A' + 1);
        } else if (c >= 'a' && c <= 'z') {
            value = static_cast<uint32_t>(c - 'a' + 1);
        } else {
            return std::nullopt;
        }
        // "AB" gives 1 * 26 + 2 = 28.
        number = number * 26 + value;
        // once over the limit it only grows, so stop before it can overflow
        if (number > kMaxColumn) return std::nullopt;
    }
    return number;
}

std::string column_letters(uint32_t column) {
    std::string letters;
    while (column > 0) {
        // For 52, rem is 25, giving Z, and 51 / 26 leaves 1, giving A: "AZ". Without the
        // subtraction, multiples of 26 would come out wrong. Column 0 gives an empty string.
        uint32_t rem = (column - 1) % 26;
        letters.insert(letters.begin(), static_cast<char>('A' + rem));
        column = (column - 1) / 26;
    }
    return letters;
}

std::string CellName(uint32_t column, uint32_t row) {
    std::string name;
    append_cell_name(column, row, name);
    return name;
}

void append_cell_name(uint32_t column, uint32_t row, std::string& out) {
    // Letters are produced last first, so they wait here to be appended in reverse. Seven are
    // enough for any uint32_t.
    char letters[8];
    size_t count = 0;
    for (; column > 0 && count < sizeof letters; column = (column - 1) / 26) {
        letters[count++] = static_cast<char>('A' + (column - 1) % 26);
    }
    while (count > 0) out += letters[--count];
    // The largest uint32_t has ten digits, so to_chars cannot run out of room.
    char digits[10];
    const char* end = std::to_chars(digits, digits + sizeof digits, row).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

// One pass over the name: a worksheet's rows hold one per cell.
std::optional<cell_position> parse_cell_name(std::string_view name) {
    // one to three letters
    size_t i = 0;
    uint32_t column = 0;
    // Reads as many as four letters so that a fourth is noticed and refused below, while column
    // stays far from overflowing.
    for (; i < name.size() && i < 4; ++i) {
        const char c = name[i];
        uint32_t letter = 0;
        if (c >= 'A' && c <= 'Z') {
            letter = static_cast<uint32_t>(c - 'A' + 1);
        } else if (c >= 'a' && c <= 'z') {
            letter = static_cast<uint32_t>(c - 'a' + 1);
        } else {
            break;
        }
        column = column * 26 + letter;
    }
    if (i == 0 || i > 3 || column > kMaxColumn) return std::nullopt;
    // then one to seven digits
    const size_t digits = name.size() - i;
    // Seven digits reach at most 9999999, so row cannot overflow before its range is checked.
    // Leading zeros pass: "A01" is row 1.
    if (digits == 0 || digits > 7) return std::nullopt;
    uint32_t row = 0;
    for (; i < name.size(); ++i) {
        const char c = name[i];
        if (c < '0' || c > '9') return std::nullopt;
        row = row * 10 + static_cast<uint32_t>(c - '0');
    }
    if (row < 1 || row > kMaxRow) return std::nullopt;
    return cell_position{row, column};
}

std::optional<uint32_t> parse_cell_column(std::string_view name) {
    auto position = parse_cell_name(name);
    if (!position) return std::nullopt;
    return position->column;
}

std::optional<cell_range> parse_range(std::string_view text) {
    size_t colon = text.find(':');
    auto first = parse_cell_name(text.substr(0, colon));
    if (!first) return std::nullopt;
    auto last = colon == std::string_view::npos ? first : parse_cell_name(text.substr(colon + 1));
    if (!last) return std::nullopt;
    // The corners may come in any order: "C5:A2" becomes A2 to C5. A single name gives a range of
    // one cell.
    return cell_range{{std::min(first->row, last->row), std::min(first->column, last->column)},
                      {std::max(first->row, last->row), std::max(first->column, last->column)}};
}

bool parse_decimal(std::string_view text, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        // Checked before multiplying, with room for a last digit of 9, so the topmost few int64_t
        // values are refused too. On failure, value keeps what it held.
        if (v > (INT64_MAX - 9) / 10) return false;
        v = v * 10 + (c - '0');
    }
    value = negative ? -v : v;
    return true;
}

bool parse_unsigned(std::string_view text, uint32_t& value) {
    int64_t v;
    if (!parse_decimal(xml::trim_white_space(text), v) || v < 0 || v > UINT32_MAX) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace tavrel::workbook
