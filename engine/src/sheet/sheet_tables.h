// The tables (list objects) of a worksheet, as far as a filter needs them: which rows of which
// columns are their header and totals rows. A table names its columns by the texts of its header
// cells, and formulas, pivot tables and slicers refer to those names; a header cell whose text
// no longer matches makes Excel repair the workbook, and a totals row holds the table's own
// labels and formulas. Only a table's `ref`, `headerRowCount` and `totalsRowCount` are read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cells/cell_ref.h"
#include "fault/fault.h"
#include "package/package.h"

namespace tavrel::workbook {

enum class table_row_kind : uint8_t { header, totals };

// Rows `first` to `last` of a column that belong to the structure of the table `table`.
struct structure_rows {
    uint32_t first, last;
    table_row_kind kind;
    uint32_t table;  // sheet_tables::part_name(table)
};

class sheet_tables {
  public:
    // Reads the tables that the worksheet part `sheet_part` lists (the relationship ids of its
    // tablePart elements) through the sheet's relationships. False when one of them cannot be
    // read (no relationship, no part, damaged XML, a range or count that does not read):
    // problem() then says which part, where and why, and no cell of the sheet can be told apart
    // from a header.
    bool read(const package& pkg, std::string_view sheet_part, std::span<const std::string> ids);

    bool empty() const { return tables_.empty(); }
    const fault& problem() const { return problem_; }
    const std::string& part_name(uint32_t table) const { return tables_[table].part_name; }

    // The structure rows of a column, ascending and apart (two tables that overlap, which Excel
    // never writes, give one span).
    std::vector<structure_rows> rows_in_column(uint32_t column) const;
    // The structure rows the cell lies in, if any.
    std::optional<structure_rows> at(cell_position cell) const;

  private:
    struct table_extent {
        cell_range range;
        uint32_t header_rows, totals_rows;
        std::string part_name;
    };
    // The header and totals spans of one table, clipped to its range (none may be empty).
    static void spans_of(const table_extent& t, uint32_t index, std::vector<structure_rows>& out);
    std::vector<table_extent> tables_;
    fault problem_;
};

// The structure rows of one column for a walk down it, rows asked for in ascending order: one
// comparison per row, however many tables the sheet holds.
class column_structure {
  public:
    column_structure() = default;
    column_structure(const sheet_tables& tables, uint32_t column)
        : spans_(tables.rows_in_column(column)) {}
    const structure_rows* at(uint32_t row) {
        while (next_ < spans_.size() && spans_[next_].last < row) ++next_;
        return next_ < spans_.size() && spans_[next_].first <= row ? &spans_[next_] : nullptr;
    }

  private:
    std::vector<structure_rows> spans_;
    size_t next_ = 0;
};

}  // namespace tavrel::workbook
