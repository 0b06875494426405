#include "call/run_filter.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "call/column_list.h"
#include "call/column_walk.h"
#include "call/failure_report.h"
#include "call/filtered_path.h"
#include "workbook/workbook.h"

namespace tavrel::filter {
namespace {

using namespace tavrel::workbook;

// A sheet of the pass with its row count.
struct sheet_walk {
    std::string name;
    int32_t rows;
};

// Why a sheet that is not a worksheet is passed over by a request for all of them.
int32_t skipped_because(sheet_kind kind) {
    switch (kind) {
        case sheet_kind::chart:
            return TavrelSkippedChartSheet;
        case sheet_kind::dialog:
            return TavrelSkippedDialogSheet;
        case sheet_kind::macro:
            return TavrelSkippedMacroSheet;
        case sheet_kind::no_relationship:
            return TavrelSkippedNoRelationship;
        default:
            return TavrelSkippedOtherType;
    }
}

// The positions of the sheets a request names, in workbook order, each once. All of them are
// the worksheets; the log hears of every other sheet passed over.
std::vector<int32_t> requested_sheets(const filter_request& request, const Workbook& workbook,
                                      change_log& log) {
    std::vector<int32_t> indexes;
    if (request.all_sheets) {
        for (size_t i = 0; i < workbook.sheets().size(); ++i) {
            const sheet_entry& sheet = workbook.sheets()[i];
            if (sheet.kind == sheet_kind::worksheet) {
                indexes.push_back(static_cast<int32_t>(i));
            } else {
                log.sheet_skipped(sheet.name, skipped_because(sheet.kind));
            }
        }
        return indexes;
    }
    if (request.sheet_indexes.empty()) return {request.sheet_index};
    indexes = request.sheet_indexes;
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

// Writes the stats when the call returns, whichever way it does.
class stats_on_return {
  public:
    stats_on_return(const filter_request& request, const change_log& log)
        : request_(request), log_(log) {}
    ~stats_on_return() {
        if (request_.stats) *request_.stats = log_.stats();
        if (request_.cells_emptied) *request_.cells_emptied = log_.cells_emptied();
        if (request_.cells_skipped) *request_.cells_skipped = log_.cells_skipped();
    }
    stats_on_return(const stats_on_return&) = delete;
    stats_on_return& operator=(const stats_on_return&) = delete;

  private:
    const filter_request& request_;
    const change_log& log_;
};

// A step of the call that failed: the call's result, and its fault when one is known. `sheet`,
// in a pass over several sheets, is the position of the one the fault concerns.
struct call_failure {
    FilterResult result;
    std::optional<fault> why = std::nullopt;
    std::optional<int64_t> sheet = std::nullopt;
};

// What the call returns for a step that failed, the reason handed to the caller who asked for it.
FilterResult failed(const filter_request& request, const call_failure& failure) {
    if (request.failure && failure.why) *request.failure = report_of(*failure.why, failure.sheet);
    return failure.result;
}

std::optional<call_failure> open_source(const filter_request& request, Workbook& workbook) {
    try {
        if (open_result opened = OpenWorkbook(request.path, workbook, request.password); !opened) {
            return call_failure{FilterOpenFailed, opened.why};
        }
    } catch (...) {
        return call_failure{FilterOpenFailed, exception_fault()};
    }
    return std::nullopt;
}

// The sheets of the pass with their row counts, into `sheets`. Every sheet is counted before
// anything is written: one that cannot be read ends the call as it would alone.
std::optional<call_failure> count_sheets(const filter_request& request, Workbook& workbook,
                                         change_log& log, std::vector<sheet_walk>& sheets) {
    try {
        // every sheet of a workbook of chart sheets alone is passed over: nothing is walked, and
        // the copy is saved as when its first sheet is named; a workbook without a single sheet
        // has no first one either
        const std::vector<int32_t> indexes = requested_sheets(request, workbook, log);
        if (indexes.empty() && workbook.sheets().empty()) {
            return call_failure{
                FilterRowsFailed,
                fault{fault_reason::no_such_sheet, {}, {}, "the workbook has no worksheet"}};
        }
        std::unordered_set<const worksheet_part*> counted_sheets;
        for (const int32_t index : indexes) {
            const std::string sheet_name = SheetNameAt(workbook, index);
            fault not_counted;
            auto counted = count_rows_at(workbook, index, not_counted);
            // counting loaded the shared strings if the sheet has rows; a copy made from what
            // was read of them only in part would show other rows' texts in cells nobody touched
            if (fault part = part_not_read_whole(workbook)) {
                return call_failure{FilterOpenFailed, std::move(part)};
            }
            // a table that cannot be read leaves no header known: nothing is written rather
            // than a header rewritten as data
            const worksheet_part* sheet = workbook.worksheet(sheet_name);
            const fault& tables = workbook.tables_of(sheet).problem();
            if (!counted || tables) {
                // in a list, which of the sheets it was
                const auto position =
                    indexes.size() > 1 ? std::optional(int64_t{index} + 1) : std::nullopt;
                return call_failure{FilterRowsFailed, counted ? tables : not_counted, position};
            }
            // two positions whose names lead to one worksheet walk it once
            if (counted_sheets.insert(sheet).second) sheets.push_back({sheet_name, *counted});
        }
    } catch (...) {
        return call_failure{FilterRowsFailed, exception_fault()};
    }
    return std::nullopt;
}

// The columns the request names, into `columns`; left empty when they are not valid.
std::optional<call_failure> read_columns(const filter_request& request,
                                         std::optional<std::vector<uint32_t>>& columns) {
    try {
        if (request.columns.empty()) {
            const auto column = ColumnNumber(request.column ? std::string(request.column) : "");
            if (column) columns.emplace(1, *column);
        } else {
            columns = column_numbers(request.columns);
        }
    } catch (...) {
        return call_failure{FilterBadColumn, exception_fault()};
    }
    return std::nullopt;
}

int64_t rows_of(const std::vector<sheet_walk>& sheets) {
    int64_t rows = 0;
    for (const sheet_walk& sheet : sheets) rows += sheet.rows;
    return rows;
}

// A walk makes a patch of each cell it visits in a row the sheet holds, and writes every cell
// out: a sheet walked in many columns or sheets could need far more memory than the package. The
// budget the package took already covers a walk of about its sheets' own size; what the walk
// needs beyond that, as each sheet reckons it, is charged before anything is counted or written.
std::optional<call_failure> charge_walk_memory(Workbook& workbook,
                                               const std::vector<sheet_walk>& sheets,
                                               size_t columns) {
    uint64_t needed = 0, sheet_bytes = 0;
    for (const sheet_walk& sheet : sheets) {
        if (const worksheet_part* part = workbook.worksheet(sheet.name)) {
            const uint64_t walk = part->walk_bytes(sheet.rows, columns);
            needed = needed > UINT64_MAX - walk ? UINT64_MAX : needed + walk;
            sheet_bytes += part->source_bytes() * columns;
        }
    }
    if (needed == UINT64_MAX || (needed > sheet_bytes && !workbook.charge(needed - sheet_bytes))) {
        return call_failure{FilterOpenFailed, fault{fault_reason::over_memory_budget}};
    }
    return std::nullopt;
}

// Every column of every sheet walked, in order.
std::optional<call_failure> walk_columns(const filter_request& request, Workbook& workbook,
                                         const std::vector<sheet_walk>& sheets,
                                         const std::vector<uint32_t>& columns, change_log& log,
                                         const pass_progress& progress) {
    const pass_callbacks& callbacks = request.callbacks;
    const bool reported = request.stats || request.cells_emptied || request.cells_skipped ||
                          callbacks.on_change || callbacks.on_sized_change || callbacks.on_kept;
    walk_context walk{&progress, 0, reported ? &log : nullptr, sheets.size() * columns.size() > 1};
    const cell_modes rule{request.min_size, request.as_shown, request.keep_format};
    try {
        for (const sheet_walk& sheet : sheets) {
            for (const uint32_t column : columns) {
                walk_column(workbook, sheet.name, column, sheet.rows, rule, walk);
                walk.rows_before += sheet.rows;
                log.rows_walked(sheet.rows);
            }
        }
    } catch (...) {
        // the walks absorb what one cell meets, but not running out of memory: a copy missing
        // some of its rewrites would pass for a whole one
        return call_failure{FilterOpenFailed, exception_fault()};
    }
    progress.rows_done(walk.rows_before);
    return std::nullopt;
}

std::optional<call_failure> save_copy(const filter_request& request, Workbook& workbook) {
    try {
        const std::string output =
            request.output_path.empty() ? FilteredPath(request.path) : request.output_path;
        std::string why;
        if (SaveWorkbookAs(workbook, output, &why)) return std::nullopt;
        return call_failure{FilterSaveFailed,
                            fault{fault_reason::cannot_write, {}, {}, std::move(why)}};
    } catch (...) {
        return call_failure{FilterSaveFailed, exception_fault()};
    }
}

}  // namespace

FilterResult run_filter(const filter_request& request) noexcept {
    change_log log(request.callbacks);
    const stats_on_return write_stats(request, log);
    Workbook workbook;
    if (auto failure = open_source(request, workbook)) return failed(request, *failure);
    std::vector<sheet_walk> sheets;
    if (auto failure = count_sheets(request, workbook, log, sheets)) {
        return failed(request, *failure);
    }
    std::optional<std::vector<uint32_t>> columns;
    if (auto failure = read_columns(request, columns)) return failed(request, *failure);
    if (columns) {
        if (auto failure = charge_walk_memory(workbook, sheets, columns->size())) {
            return failed(request, *failure);
        }
    }
    pass_progress progress(request.progress, request.total);
    // with a column that is not valid, the rows of the sheets, as one column would have
    const int64_t rows = rows_of(sheets);
    progress.set_total(columns ? rows * static_cast<int64_t>(columns->size()) : rows);
    if (!columns) return failed(request, {FilterBadColumn});
    for (const sheet_walk& sheet : sheets) {
        if (sheet.name.empty()) return failed(request, {FilterNoSheetName});
    }
    if (auto failure = walk_columns(request, workbook, sheets, *columns, log, progress)) {
        return failed(request, *failure);
    }
    if (request.dry_run) return FilterOk;
    if (auto failure = save_copy(request, workbook)) return failed(request, *failure);
    return FilterOk;
}

}  // namespace tavrel::filter
