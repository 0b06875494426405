#include "call/run_filter.h"

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "call/column_list.h"
#include "call/failure_report.h"
#include "call/filtered_path.h"
#include "call/item_lengths_memo.h"
#include "call/read_ahead.h"
#include "call/table_guard.h"
#include "cells/cell_ref.h"
#include "filter/run_selection.h"
#include "text/shown_text.h"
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
    stats_on_return(TavrelFilterStats* out, int64_t* cells_emptied, const change_log& log)
        : out_(out), cells_emptied_(cells_emptied), log_(log) {}
    ~stats_on_return() {
        if (out_) *out_ = log_.stats();
        if (cells_emptied_) *cells_emptied_ = log_.cells_emptied();
    }
    stats_on_return(const stats_on_return&) = delete;
    stats_on_return& operator=(const stats_on_return&) = delete;

  private:
    TavrelFilterStats* out_;
    int64_t* cells_emptied_;
    const change_log& log_;
};

}  // namespace

void rewrite_column(Workbook& workbook, const std::string& sheet_name, uint32_t column,
                    int32_t rows, double min_size, const walk_context& context) {
    change_log* log = context.log;
    // without a callback that wants them, changes are counted by their texts' lengths alone
    const walk_report report = !log                 ? walk_report::none
                               : log->wants_texts() ? walk_report::texts
                                                    : walk_report::lengths;
    // the column is read ahead on another core when the table is loaded
    worksheet_part* sheet = nullptr;
    std::optional<read_ahead> ahead;
    uint32_t column_style = 0;  // what each cell without a style of its own takes
    try {
        sheet = workbook.worksheet(sheet_name);
        if (sheet && sheet->readable() && workbook.shared_strings() && rows >= kReadAheadMinRows) {
            column_style = sheet->column_style(column);
            ahead.emplace(*sheet, *workbook.shared_strings(), column, rows, min_size, report);
        }
    } catch (...) {
        ahead.reset();  // every cell is read in the walk
    }
    // without it no row is written: a table's header could not be told from its data
    std::optional<table_guard> guard;
    try {
        guard.emplace(workbook, sheet, sheet_name, column, log);
    } catch (const std::bad_alloc&) {
        throw;  // out of memory fails the call; no cell is written unguarded
    } catch (...) {
    }

    const auto replacement = [](std::string text) {
        return text_runs{TextRun{std::move(text), RunFont{kReplacementFont, kReplacementSize}}};
    };
    // the item written for each large item read, with its texts: the cells that refer to
    // one item get the same item, so a large one is read, joined and looked up once, not once
    // per cell
    struct written_item {
        std::optional<uint32_t> item;
        std::string kept;
        std::string before;  // when the log wants it
    };
    std::unordered_map<size_t, written_item> written_for;
    // the same for the items read ahead, as the written item + 1 (0 while unknown) by source
    // item, and for the cells that refer to none: a text that repeats costs one look-up
    std::vector<uint32_t> written_for_source;
    uint32_t written_for_none = 0;
    const RunFont replacement_font{kReplacementFont, kReplacementSize};
    std::string repeated_text;  // an item's text read again by the walk
    std::string shown_text;     // the item's whole text, while it is measured
    std::optional<item_lengths_memo> lengths_for_source;

    for (int32_t row = 1; row <= rows; ++row) {
        // a cell that cannot be read or rewritten keeps its value; the walk goes on
        try {
            read_ahead::read_row* read = ahead ? ahead->take(row) : nullptr;
            if (!guard || guard->keeps(static_cast<uint32_t>(row), read != nullptr)) {
                if (row >= 2 && context.progress)
                    context.progress->rows_done(context.rows_before + row - 1);
                continue;
            }
            // with the log's texts, the helper gave the text the cell shows beside the text it
            // keeps; with its lengths, an item read for an earlier row is measured once
            if (read && (read->text || read->item >= 0) &&
                (report != walk_report::texts || read->text)) {
                // the cell still reads as the source holds it: no merged range moves it and
                // nothing was written into it, so it is written by position, as SetCellRuns would
                const cell_position position{static_cast<uint32_t>(row), column};
                SharedStringTable& table = *workbook.shared_strings();
                uint32_t* written = &written_for_none;
                if (read->item >= 0) {
                    if (written_for_source.empty()) {
                        written_for_source.assign(table.source_size(), 0);
                    }
                    written = &written_for_source[static_cast<size_t>(read->item)];
                }
                kept_lengths lengths;
                bool repeated_read = false;  // repeated_text holds the item's kept text
                if (report == walk_report::lengths) {
                    if (read->item >= 0 && !lengths_for_source) {
                        lengths_for_source.emplace(table.source_size());
                    }
                    const auto item = static_cast<size_t>(read->item);
                    if (read->text) {
                        lengths = read->lengths;
                        if (read->item >= 0) lengths_for_source->remember(item, lengths);
                    } else if (const auto known = lengths_for_source->find(item)) {
                        lengths = *known;
                    } else {
                        item_kept_text(table, item, min_size, repeated_text, &lengths, &shown_text);
                        lengths_for_source->remember(item, lengths);
                        repeated_read = true;
                    }
                }
                if (*written == 0) {
                    // an item read for an earlier row that could not take it
                    const std::string* text = read->text ? &*read->text : &repeated_text;
                    if (!read->text && !repeated_read) {
                        item_kept_text(table, static_cast<size_t>(read->item), min_size,
                                       repeated_text);
                    }
                    if (text->size() <= MaxCellTextBytes) {
                        *written = table.add_run(*text, replacement_font) + 1;
                    }
                }
                if (*written != 0) {
                    rewrite_at(workbook, *sheet, position, *written - 1, column_style);
                    if (report == walk_report::texts && read->shown != *read->text) {
                        log->cell_rewritten(sheet_name,
                                            CellName(column, static_cast<uint32_t>(row)),
                                            read->shown, *read->text);
                    } else if (report == walk_report::lengths &&
                               lengths.shown.bytes != lengths.kept.bytes) {
                        log->cell_counted(sheet_name, CellName(column, static_cast<uint32_t>(row)),
                                          lengths.shown, lengths.kept);
                    }
                } else {
                    // a text too long for a cell: the cell only takes its column's style
                    prepare_rewrite_at(workbook, *sheet, position);
                }
                if (row >= 2 && context.progress)
                    context.progress->rows_done(context.rows_before + row - 1);
                continue;
            }
            std::string cell = CellName(column, static_cast<uint32_t>(row));
            const bool passed_over =
                context.once_per_cell && rewrite_target_written(workbook, sheet_name, cell);
            std::optional<std::string> text;
            std::string before;                // what the cell shows, when the log wants it
            std::optional<std::string> after;  // what it shows once the rewrite took
            if (read) {
                text = std::move(read->text);
                before = std::move(read->shown);
            }
            if (!passed_over && !text) {
                const auto item = cell_item(workbook, sheet_name, cell);
                const SharedStringTable* table = workbook.shared_strings();
                if (item && table->item_bytes(*item) >= kRememberedItemBytes) {
                    auto known = written_for.find(*item);
                    bool wrote = false;
                    if (known != written_for.end()) {
                        wrote = set_cell_item(workbook, sheet_name, cell, known->second.item);
                    } else {
                        auto kept = selected_text(table->runs(*item), min_size);
                        auto written =
                            set_cell_runs_item(workbook, sheet_name, cell, replacement(kept));
                        known = written_for
                                    .emplace(*item, written_item{written, std::move(kept),
                                                                 log ? table->text(*item) : ""})
                                    .first;
                        wrote = written.has_value();
                    }
                    if (wrote) after = known->second.kept;
                    if (log) before = known->second.before;
                    text.reset();
                } else {
                    if (log) {
                        before =
                            item ? table->text(*item) : cell_shown_text(workbook, sheet_name, cell);
                    }
                    text = selected_text(item ? table->runs(*item) : text_runs{}, min_size);
                }
            }
            if (text && !passed_over) {
                std::optional<std::string> written = log ? text : std::nullopt;
                if (SetCellRuns(workbook, sheet_name, cell, replacement(std::move(*text)))) {
                    after = std::move(written);
                }
            }
            if (log && after && before != *after) {
                log->cell_rewritten(sheet_name, rewrite_target(workbook, sheet_name, cell), before,
                                    *after);
            }
        } catch (const std::bad_alloc&) {
            throw;  // out of memory fails the call, not this cell alone
        } catch (...) {
        }
        if (row >= 2 && context.progress)
            context.progress->rows_done(context.rows_before + row - 1);
    }
}

FilterResult run_filter(const filter_request& request) noexcept {
    change_log log(request.callbacks);
    const stats_on_return write_stats(request.stats, request.cells_emptied, log);
    // in a pass over several sheets, `sheet` is the position of the one the fault concerns
    const auto fail = [&request](FilterResult result, const fault& why,
                                 std::optional<int64_t> sheet = std::nullopt) {
        if (request.failure) *request.failure = report_of(why, sheet);
        return result;
    };
    Workbook workbook;
    try {
        if (open_result opened = OpenWorkbook(request.path, workbook, request.password); !opened) {
            return fail(FilterOpenFailed, open_fault(opened));
        }
    } catch (...) {
        return fail(FilterOpenFailed, exception_fault());
    }

    // every sheet is counted before anything is written: one that cannot be read ends the call
    // as it would alone
    std::vector<sheet_walk> sheets;
    int64_t sheet_rows = 0;
    try {
        // every sheet of a workbook of chart sheets alone is passed over: nothing is walked, and
        // the copy is saved as when its first sheet is named; a workbook without a single sheet
        // has no first one either
        const std::vector<int32_t> indexes = requested_sheets(request, workbook, log);
        if (indexes.empty() && workbook.sheets().empty()) {
            return fail(FilterRowsFailed,
                        {fault_reason::no_such_sheet, {}, {}, "the workbook has no worksheet"});
        }
        std::unordered_set<const worksheet_part*> counted_sheets;
        for (const int32_t index : indexes) {
            const std::string sheet_name = SheetNameAt(workbook, index);
            fault not_counted;
            auto counted = count_rows_at(workbook, index, not_counted);
            // counting loaded the shared strings if the sheet has rows; a copy made from what
            // was read of them only in part would show other rows' texts in cells nobody touched
            if (fault part = part_not_read_whole(workbook)) return fail(FilterOpenFailed, part);
            // a table that cannot be read leaves no header known: nothing is written rather
            // than a header rewritten as data
            const worksheet_part* sheet = workbook.worksheet(sheet_name);
            const fault& tables = workbook.tables_of(sheet).problem();
            if (!counted || tables) {
                // in a list, which of the sheets it was
                const auto position =
                    indexes.size() > 1 ? std::optional(int64_t{index} + 1) : std::nullopt;
                return fail(FilterRowsFailed, counted ? tables : not_counted, position);
            }
            // two positions whose names lead to one worksheet walk it once
            if (counted_sheets.insert(sheet).second) {
                sheets.push_back({sheet_name, *counted});
                sheet_rows += *counted;
            }
        }
    } catch (...) {
        return fail(FilterRowsFailed, exception_fault());
    }

    std::optional<std::vector<uint32_t>> columns;
    if (request.columns.empty()) {
        const auto column = ColumnNumber(request.column ? std::string(request.column) : "");
        if (column) columns.emplace(1, *column);
    } else {
        try {
            columns = column_numbers(request.columns);
        } catch (...) {
            return fail(FilterBadColumn, exception_fault());
        }
    }
    // A walk makes a patch of each cell it visits and writes each of them out: a small sheet whose
    // last row is far down, walked in many columns or sheets, would need far more memory than
    // the package. The budget the package took already covers a walk of about its sheets' own
    // size; what the walk needs beyond that is charged before anything is counted or written.
    if (columns) {
        const uint64_t cells = static_cast<uint64_t>(sheet_rows) * columns->size();
        constexpr uint64_t kBytesPerWalkedCell = 128;  // its patch and its share of the save
        uint64_t sheet_bytes = 0;
        for (const sheet_walk& sheet : sheets) {
            if (const worksheet_part* part = workbook.worksheet(sheet.name)) {
                sheet_bytes += part->source_bytes() * columns->size();
            }
        }
        const bool too_many = cells > UINT64_MAX / kBytesPerWalkedCell;
        const uint64_t needed = too_many ? 0 : cells * kBytesPerWalkedCell;
        if (too_many || (needed > sheet_bytes && !workbook.charge(needed - sheet_bytes))) {
            return fail(FilterOpenFailed, {fault_reason::over_memory_budget});
        }
    }
    pass_progress progress(request.progress, request.total);
    // with a column that is not valid, the rows of the sheets, as one column would have
    progress.set_total(columns ? sheet_rows * static_cast<int64_t>(columns->size()) : sheet_rows);
    if (!columns) return FilterBadColumn;
    for (const sheet_walk& sheet : sheets) {
        if (sheet.name.empty()) return FilterNoSheetName;
    }

    const pass_callbacks& callbacks = request.callbacks;
    const bool reported = request.stats || request.cells_emptied || callbacks.on_change ||
                          callbacks.on_sized_change || callbacks.on_kept;
    walk_context walk{&progress, 0, reported ? &log : nullptr, sheets.size() * columns->size() > 1};
    try {
        for (const sheet_walk& sheet : sheets) {
            for (const uint32_t column : *columns) {
                if (request.as_shown || request.keep_format) {
                    const cell_modes modes{request.min_size, request.as_shown, request.keep_format};
                    filter_column_in_modes(workbook, sheet.name, column, sheet.rows, modes, walk);
                } else {
                    rewrite_column(workbook, sheet.name, column, sheet.rows, request.min_size,
                                   walk);
                }
                walk.rows_before += sheet.rows;
                log.rows_walked(sheet.rows);
            }
        }
    } catch (...) {
        // the walks absorb what one cell meets, but not running out of memory: a copy missing
        // some of its rewrites would pass for a whole one
        return fail(FilterOpenFailed, exception_fault());
    }
    progress.rows_done(walk.rows_before);
    if (request.dry_run) return FilterOk;

    try {
        const std::string output =
            request.output_path.empty() ? FilteredPath(request.path) : request.output_path;
        std::string why;
        if (SaveWorkbookAs(workbook, output, &why)) return FilterOk;
        return fail(FilterSaveFailed, {fault_reason::cannot_write, {}, {}, std::move(why)});
    } catch (...) {
        return fail(FilterSaveFailed, exception_fault());
    }
}

}  // namespace tavrel::filter
