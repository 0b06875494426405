#include "filter/filter.h"

#include <atomic>
#include <optional>
#include <unordered_map>

#include "filter/counters.h"
#include "filter/failure_report.h"
#include "filter/filtered_path.h"
#include "filter/read_ahead.h"
#include "filter/run_selection.h"
#include "workbook/cell_ref.h"
#include "workbook/workbook.h"

namespace tavrel::filter {
namespace {

using namespace tavrel::workbook;

}  // namespace

void rewrite_column(Workbook& workbook, const std::string& sheet_name, uint32_t column,
                    int32_t rows, double min_size, int32_t* progress) noexcept {
    // the column is read ahead on another core when the table is loaded
    Worksheet* sheet = nullptr;
    std::optional<read_ahead> ahead;
    try {
        sheet = workbook.worksheet(sheet_name);
        if (sheet && sheet->readable() && workbook.shared_strings && rows > 0) {
            ahead.emplace(*sheet, *workbook.shared_strings, column, rows, min_size);
        }
    } catch (...) {
        ahead.reset();  // every cell is read in the walk
    }

    const auto replacement = [](std::string text) {
        return TextRuns{TextRun{std::move(text), RunFont{kReplacementFont, kReplacementSize}}};
    };
    // the item written for each large item read: the cells that refer to one item get the same
    // item, so a large one is read, joined and looked up once, not once per cell
    std::unordered_map<size_t, std::optional<uint32_t>> written_for;

    for (int32_t row = 1; row <= rows; ++row) {
        // a cell that cannot be read or rewritten keeps its value; the walk goes on
        try {
            auto read = ahead ? ahead->take(row) : std::nullopt;
            std::optional<std::string> text;
            if (read) {
                sheet->remember_found_cell({static_cast<uint32_t>(row), column}, read->cell);
                text = std::move(read->text);
            }
            std::string cell = CellName(column, static_cast<uint32_t>(row));
            if (!text || !CellReadsFromSource(workbook, sheet_name, cell)) {
                const auto item = CellItem(workbook, sheet_name, cell);
                const SharedStringTable* table = workbook.shared_strings.get();
                if (item && table->item_bytes(*item) >= kRememberedItemBytes) {
                    if (auto known = written_for.find(*item); known != written_for.end()) {
                        SetCellItem(workbook, sheet_name, cell, known->second);
                    } else {
                        const auto kept = selected_text(table->runs(*item), min_size);
                        written_for.emplace(
                            *item, SetCellRunsItem(workbook, sheet_name, cell, replacement(kept)));
                    }
                    text.reset();
                } else {
                    text = selected_text(item ? table->runs(*item) : TextRuns{}, min_size);
                }
            }
            if (text) SetCellRuns(workbook, sheet_name, cell, replacement(std::move(*text)));
        } catch (...) {
        }
        if (row >= 2) store_counter(progress, row - 1);
    }
}

FilterResult run_filter(const filter_request& request) noexcept {
    const auto fail = [&request](FilterResult result, failure_report reason) {
        if (request.failure) *request.failure = std::move(reason);
        return result;
    };
    Workbook workbook;
    try {
        if (open_result opened = OpenWorkbook(request.path, workbook); !opened) {
            return fail(FilterOpenFailed, open_failure(opened));
        }
    } catch (...) {
        return fail(FilterOpenFailed, exception_failure());
    }

    int32_t rows = 0;
    try {
        const std::string sheet_name = SheetNameAt(workbook, request.sheet_index);
        auto counted = CountSheetRows(workbook, sheet_name);
        // counting loaded the shared strings if the sheet has rows; a copy made from what was
        // read of them only in part would show other rows' texts in cells nobody touched
        if (std::string part = PartNotReadWhole(workbook); !part.empty()) {
            return fail(FilterOpenFailed, {TavrelReasonBrokenPart, std::move(part)});
        }
        if (!counted) {
            return fail(FilterRowsFailed, rows_failure(workbook, request.sheet_index, sheet_name));
        }
        rows = *counted;
    } catch (...) {
        return fail(FilterRowsFailed, exception_failure());
    }
    store_counter(request.total, rows);

    auto column = ColumnNumber(request.column ? std::string(request.column) : std::string());
    if (!column) return FilterBadColumn;
    std::string sheet_name = SheetNameAt(workbook, request.sheet_index);
    if (sheet_name.empty()) return FilterNoSheetName;

    if (request.modes & (TavrelModeAsShown | TavrelModeKeepFormat)) {
        const cell_modes modes{request.min_size, (request.modes & TavrelModeAsShown) != 0,
                               (request.modes & TavrelModeKeepFormat) != 0};
        filter_column_in_modes(workbook, sheet_name, *column, rows, modes, request.progress);
    } else {
        rewrite_column(workbook, sheet_name, *column, rows, request.min_size, request.progress);
    }
    store_counter(request.progress, rows);

    try {
        const std::string output =
            request.output_path.empty() ? FilteredPath(request.path) : request.output_path;
        std::string why;
        if (SaveWorkbookAs(workbook, output, &why)) return FilterOk;
        return fail(FilterSaveFailed, {TavrelReasonCannotWrite, std::move(why)});
    } catch (...) {
        return fail(FilterSaveFailed, exception_failure());
    }
}

}  // namespace tavrel::filter
