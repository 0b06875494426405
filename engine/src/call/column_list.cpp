/*
 * Flags the columns each entry covers, then reads the flags from column 1 up, which orders them
 * and drops repeats without a sort.
 */
#include "call/column_list.h"

#include <algorithm>
#include <string_view>

#include "cells/cell_ref.h"

namespace tavrel::filter {

std::optional<std::vector<uint32_t>> column_numbers(std::span<const std::string> entries) {
    // one flag per column, so that duplicates and overlapping ranges cost nothing extra
    std::vector<bool> named(workbook::kMaxColumn + 1, false);
    for (const std::string& entry : entries) {
        // Without a colon, substr(0, npos) takes the whole entry, which then serves as both ends.
        const size_t colon = entry.find(':');
        const std::string_view first = std::string_view(entry).substr(0, colon);
        const std::string_view last =
            colon == std::string::npos ? first : std::string_view(entry).substr(colon + 1);
        const auto from = workbook::ColumnNumber(first);
        const auto to = workbook::ColumnNumber(last);
        if (!from || !to) return std::nullopt;
        // The pair holds references into from and to, so both must outlive the loop; "E:C" flags 3
        // to 5.
        const auto [low, high] = std::minmax(*from, *to);
        for (uint32_t column = low; column <= high; ++column) named[column] = true;
    }
    std::vector<uint32_t> columns;
    for (uint32_t column = 1; column <= workbook::kMaxColumn; ++column) {
        if (named[column]) columns.push_back(column);
    }
    // Empty, not nullopt, when there were no entries.
    return columns;
}

}  // namespace tavrel::filter
