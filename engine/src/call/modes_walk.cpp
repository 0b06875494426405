#include <new>
#include <optional>
#include <unordered_set>
#include <vector>

#include "call/item_lengths_memo.h"
#include "call/read_ahead.h"
#include "call/run_filter.h"
#include "call/table_guard.h"

namespace tavrel::filter {

using namespace tavrel::workbook;

void filter_column_in_modes(Workbook& workbook, const std::string& sheet_name, uint32_t column,
                            int32_t rows, const cell_modes& modes, const walk_context& context) {
    change_log* log = context.log;
    // without a callback that wants them, a decided item's change is counted by its lengths
    const walk_report report = !log                 ? walk_report::none
                               : log->wants_texts() ? walk_report::texts
                                                    : walk_report::lengths;
    worksheet_part* sheet = nullptr;
    std::optional<style_sizes> sizes;
    // the column is read and decided on another core
    std::optional<read_ahead> ahead;
    try {
        sheet = workbook.worksheet(sheet_name);
        if (sheet && sheet->readable() && rows > 0) {
            const SharedStringTable& table = workbook.load_shared_strings();
            sizes.emplace(workbook.styles());
            try {
                if (rows >= kReadAheadMinRows) {
                    ahead.emplace(
                        *sheet, table, column, rows,
                        read_ahead::modes_reading{modes, &*sizes, sheet->column_style(column),
                                                  report == walk_report::texts});
                }
            } catch (...) {
                ahead.reset();  // every cell is read in the walk
            }
        }
    } catch (const std::bad_alloc&) {
        throw;  // out of memory fails the call, not the column alone
    } catch (...) {
        sizes.reset();  // nothing can be filtered; the rows are still counted off
    }
    // without it no row is filtered: a table's header could not be told from its data
    std::optional<table_guard> guard;
    try {
        guard.emplace(workbook, sheet, sheet_name, column, context.log);
    } catch (const std::bad_alloc&) {
        throw;  // out of memory fails the call; no cell is filtered unguarded
    } catch (...) {
    }
    // top-left cells of merged ranges in other columns, filtered already
    std::unordered_set<uint64_t> done_elsewhere;
    // what was written for a source item decided at `remembered_size`, the size the first such
    // cell shows, by item: the item written + 2, 1 for a cell left as it is, 0 while unknown; a
    // text that repeats is decided and written once (unless the log wants every cell's texts),
    // with the lengths of its change when the log counts them
    std::vector<uint32_t> outcome_for_source;
    std::optional<double> remembered_size;
    std::optional<item_lengths_memo> lengths_for_source;
    for (int32_t row = 1; row <= rows; ++row) {
        // a cell that cannot be read or rewritten keeps its value; the walk goes on
        try {
            const cell_position own{static_cast<uint32_t>(row), column};
            read_ahead::read_row* read = ahead ? ahead->take(row) : nullptr;
            if (!guard || guard->keeps(own.row, read != nullptr)) {
                if (row >= 2 && context.progress)
                    context.progress->rows_done(context.rows_before + row - 1);
                continue;
            }
            uint32_t* remembered = nullptr;
            if (read && read->item >= 0 && report != walk_report::texts) {
                if (!remembered_size) remembered_size = read->shown_size;
                if (*remembered_size == read->shown_size) {
                    if (outcome_for_source.empty()) {
                        outcome_for_source.assign(workbook.shared_strings()->source_size(), 0);
                    }
                    remembered = &outcome_for_source[static_cast<size_t>(read->item)];
                }
            }
            if (remembered && *remembered != 0) {
                // the item was decided and written for an earlier cell at the same size: this
                // cell gets what that one got
                if (*remembered >= 2) {
                    if (!modes.keep_format) take_column_style(*sheet, own);
                    sheet->set_shared_string(own, *remembered - 2);
                    if (report == walk_report::lengths) {
                        const auto lengths =
                            lengths_for_source->find(static_cast<size_t>(read->item));
                        if (lengths->shown.bytes != lengths->kept.bytes) {
                            log->cell_counted(sheet_name, CellName(own.column, own.row),
                                              lengths->shown, lengths->kept);
                        }
                    }
                }
                if (row >= 2 && context.progress)
                    context.progress->rows_done(context.rows_before + row - 1);
                continue;
            }
            if (read && read->item >= 0 && !read->decided_item) {
                // the helper decided the item for an earlier cell that could not take it
                const SharedStringTable& table = *workbook.shared_strings();
                decide_item(table.item_xml(static_cast<size_t>(read->item)), table,
                            read->shown_size, modes, report == walk_report::texts,
                            read->decided_item.emplace());
            }
            if (read && (read->decided || read->decided_item)) {
                // the cell still reads as the source holds it: no merged range moves it and
                // nothing was written into it, so it is filtered here, as at its own row
                cell_outcome outcome;
                // an item decided without its text is counted by the lengths of its change
                const bool counted = read->decided_item && report == walk_report::lengths;
                if (read->decided_item) {
                    const bool rewrite = read->decided_item->decision.rewrite;
                    const text_length before = read->decided_item->before_length;
                    outcome = filter_decided_item(workbook, *sheet, own,
                                                  std::move(*read->decided_item), modes);
                    if (counted && outcome.changed) {
                        const kept_lengths lengths{before, text_length::of(outcome.after)};
                        // a change is remembered only with its lengths
                        if (!lengths_for_source) {
                            lengths_for_source.emplace(workbook.shared_strings()->source_size());
                        }
                        if (!lengths_for_source->remember(static_cast<size_t>(read->item),
                                                          lengths)) {
                            remembered = nullptr;
                        }
                        if (lengths.shown.bytes != lengths.kept.bytes) {
                            log->cell_counted(sheet_name, CellName(own.column, own.row),
                                              lengths.shown, lengths.kept);
                        }
                    }
                    if (remembered && (outcome.changed || !rewrite)) {
                        *remembered = outcome.changed ? outcome.item + 2 : 1;
                    }
                } else {
                    auto& [text, decision] = *read->decided;
                    outcome = filter_decided_cell(workbook, *sheet, own, text, std::move(decision),
                                                  modes);
                }
                if (log && !counted && outcome.changed && outcome.before != outcome.after) {
                    log->cell_rewritten(sheet_name, CellName(own.column, own.row), outcome.before,
                                        outcome.after);
                }
                if (row >= 2 && context.progress)
                    context.progress->rows_done(context.rows_before + row - 1);
                continue;
            }
            const cell_position cell = sizes ? sheet->resolve_merged(own) : own;
            // a top-left cell of this column was filtered at its own row; in a pass of several
            // walks, a cell another walk wrote is not filtered again
            const bool filtered_before =
                (cell.column == column
                     ? cell.row < own.row
                     : !done_elsewhere.insert(uint64_t{cell.row} << 32 | cell.column).second) ||
                (context.once_per_cell && sizes && sheet->patched(cell));
            if (sizes && !filtered_before) {
                const cell_outcome outcome = filter_cell(workbook, *sheet, *sizes, cell, modes);
                if (context.log && outcome.changed && outcome.before != outcome.after) {
                    context.log->cell_rewritten(sheet_name, CellName(cell.column, cell.row),
                                                outcome.before, outcome.after);
                }
            }
        } catch (const std::bad_alloc&) {
            throw;  // out of memory fails the call, not this cell alone
        } catch (...) {
        }
        if (row >= 2 && context.progress)
            context.progress->rows_done(context.rows_before + row - 1);
    }
}

}  // namespace tavrel::filter
