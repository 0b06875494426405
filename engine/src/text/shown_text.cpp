#include "text/shown_text.h"

#include "cells/cell_ref.h"

namespace tavrel::workbook {

std::string cell_shown_text(Workbook& wb, std::string_view sheet_name, std::string_view cell) {
    const auto target = locate_cell(wb, sheet_name, cell);
    if (!target) return {};
    const auto [sheet, position] = *target;
    if (const auto index = sheet->shared_string_index(position)) {
        const SharedStringTable& table = wb.load_shared_strings();
        const bool inside = *index >= 0 && static_cast<uint64_t>(*index) < table.size();
        return inside ? table.text(static_cast<size_t>(*index)) : std::string();
    }
    return source_value_text(sheet->find_source_cell(position));
}

std::string rewrite_target(Workbook& wb, std::string_view sheet_name, std::string_view cell) {
    const auto target = locate_cell(wb, sheet_name, cell);
    return target ? CellName(target->second.column, target->second.row) : std::string();
}

bool rewrite_target_written(Workbook& wb, std::string_view sheet_name, std::string_view cell) {
    const auto target = locate_cell(wb, sheet_name, cell);
    return target && target->first->patched(target->second);
}

}  // namespace tavrel::workbook
