#include "filter/filter.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <string_view>

#include "filter/filtered_path.h"
#include "filter/read_ahead.h"
#include "filter/run_selection.h"
#include "workbook/cell_ref.h"
#include "workbook/workbook.h"

namespace tavrel::filter {
namespace {

using namespace tavrel::workbook;

// The caller polls the counters from another thread: single 32-bit stores, no ordering.
void store(int32_t* counter, int32_t value) {
    if (counter) std::atomic_ref<int32_t>(*counter).store(value, std::memory_order_relaxed);
}

const char kReplacementFont[] = "\xE5\xAE\x8B\xE4\xBD\x93";  // 宋体
constexpr double kReplacementSize = 9.0;

// The reason an exception ended a step, called inside its handler: running out of memory is
// the one a person can do something about.
failure_report exception_failure() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return {TavrelReasonOverMemoryBudget, {}};
    } catch (...) {
        return {};
    }
}

// The reason a package did not open, in the terms of the C boundary.
failure_report open_failure(const open_result& opened) {
    switch (opened.status) {
        case open_status::ok:
            break;
        case open_status::unreadable:
            return {TavrelReasonUnreadable, opened.detail};
        case open_status::over_budget:
            return {TavrelReasonOverMemoryBudget, {}};
        case open_status::not_a_zip:
            return {TavrelReasonNotZip, {}};
        case open_status::legacy_workbook:
            return {TavrelReasonLegacyWorkbook, {}};
        case open_status::password_protected:
            return {TavrelReasonPasswordProtected, {}};
        case open_status::truncated:
            return {TavrelReasonTruncated, {}};
        case open_status::zip_failed:
            break;
    }
    switch (opened.zip) {
        case zip::zip_status::encrypted:
            return {TavrelReasonUnsupportedEntry, opened.part + " (encrypted)"};
        case zip::zip_status::unsupported_method:
            return {TavrelReasonUnsupportedEntry, opened.part + " (compression method)"};
        case zip::zip_status::bad_crc:
            return {TavrelReasonDamagedEntry, opened.part + " (CRC-32)"};
        case zip::zip_status::size_mismatch:
        case zip::zip_status::malformed:
            if (!opened.part.empty()) return {TavrelReasonDamagedEntry, opened.part + " (Deflate)"};
            return {TavrelReasonDamagedZip, {}};
        default:
            return {TavrelReasonDamagedZip, {}};
    }
}

// "line L, column C" of an offset into a part, counting bytes from 1.
std::string position_in(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1);
}

// Why the rows of the sheet at `index` could not be counted.
failure_report rows_failure(Workbook& workbook, int32_t index, const std::string& sheet_name) {
    if (workbook.workbook_part_name.empty() || !workbook.pkg.find(workbook.workbook_part_name)) {
        return {TavrelReasonNoWorkbook, {}};
    }
    if (index < 0 || static_cast<size_t>(index) >= workbook.sheets.size()) {
        return {TavrelReasonNoSuchSheet,
                "the workbook has " + std::to_string(workbook.sheets.size()) + " sheet(s)"};
    }
    Worksheet* sheet = workbook.worksheet(sheet_name);
    if (!sheet) return {TavrelReasonNoSuchSheet, "no worksheet part for \"" + sheet_name + "\""};
    const std::string part = workbook.sheet_parts.at(sheet_name);
    int32_t rows = 0;
    if (sheet->count_rows(rows) == row_count_status::bad_row_number) {
        return {TavrelReasonBadRowNumber, part};
    }
    const package_part* source = workbook.pkg.find(part);
    const std::string_view xml = source ? std::string_view(source->data) : std::string_view();
    return {TavrelReasonBrokenSheet, part + ", " + position_in(xml, sheet->damage_offset())};
}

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
                text = selected_text(GetCellRuns(workbook, sheet_name, cell), min_size);
            }
            TextRun replacement{std::move(*text), RunFont{kReplacementFont, kReplacementSize}};
            SetCellRuns(workbook, sheet_name, cell, {replacement});
        } catch (...) {
        }
        if (row >= 2) store(progress, row - 1);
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
        if (!counted) {
            return fail(FilterRowsFailed, rows_failure(workbook, request.sheet_index, sheet_name));
        }
        rows = *counted;
    } catch (...) {
        return fail(FilterRowsFailed, exception_failure());
    }
    store(request.total, rows);

    auto column = ColumnNumber(request.column ? std::string(request.column) : std::string());
    if (!column) return FilterBadColumn;
    std::string sheet_name = SheetNameAt(workbook, request.sheet_index);
    if (sheet_name.empty()) return FilterNoSheetName;

    rewrite_column(workbook, sheet_name, *column, rows, request.min_size, request.progress);
    store(request.progress, rows);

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
