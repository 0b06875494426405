// The window's rule for each cell of the walk: the cell becomes one run, in the window's font, of
// the text of its runs of at least the minimum size.
#include <optional>
#include <string>
#include <unordered_map>

#include "call/cell_policy.h"
#include "call/one_run_write.h"
#include "call/written_items.h"
#include "cells/cell_ref.h"
#include "filter/run_selection.h"
#include "text/shown_text.h"

namespace tavrel::filter {
namespace {

using namespace tavrel::workbook;

class window_rule final : public cell_policy {
  public:
    window_rule(const walk_target& target, double min_size)
        : target_(target), min_size_(min_size) {}

    void start_reading_ahead(std::optional<read_ahead>& ahead,
                             std::span<const row_span> written_at_once) override {
        // the column is read ahead on another core when the table is loaded
        try {
            worksheet_part* sheet = target_.sheet;
            Workbook& workbook = target_.workbook;
            if (sheet && sheet->readable() && workbook.shared_strings() &&
                target_.rows >= kReadAheadMinRows) {
                column_style_ = sheet->column_style(target_.column);
                ahead.emplace(*sheet, *workbook.shared_strings(), target_.column, target_.rows,
                              read_ahead::reading{min_size_, target_.report}, written_at_once);
            }
        } catch (...) {
            ahead.reset();  // every cell is read in the walk
        }
    }

    bool filter_row(uint32_t row, read_ahead::read_row* read) override {
        // with the log's texts, the helper gave the text the cell shows beside the text it
        // keeps; with its lengths, an item read for an earlier row is measured once
        if (read && (read->text || read->item >= 0) &&
            (target_.report != walk_report::texts || read->text)) {
            return write_read_cell(row, *read);
        }
        return rewrite_by_name(row, read);
    }

    bool write_rows_at_once(row_span rows) override {
        worksheet_part* sheet = target_.sheet;
        SharedStringTable* table = target_.workbook.shared_strings();
        if (!sheet || !sheet->readable() || !table) return false;
        // a cell the source lacks keeps no text and shows none: each becomes the one empty run,
        // and none is reported as changed
        if (!written_for_none_.known())
            written_for_none_.write(table->add_run("", kReplacementRun));
        return sheet->rewrite_rows_without_element(target_.column, rows,
                                                   *written_for_none_.written(),
                                                   sheet->column_style(target_.column));
    }

  private:
    // The cell still reads as the source holds it: no merged range moves it and nothing was
    // written into it, so it is written by position, as SetCellRuns would write it. False when
    // its text is too long for a cell.
    bool write_read_cell(uint32_t row, read_ahead::read_row& read) {
        const cell_position position{row, target_.column};
        SharedStringTable& table = *target_.workbook.shared_strings();
        item_outcome* written = read.item >= 0
                                    ? written_.find(table, static_cast<size_t>(read.item), 0)
                                    : &written_for_none_;
        bool repeated_read = false;  // repeated_text_ holds the item's kept text
        const kept_lengths lengths = target_.report == walk_report::lengths
                                         ? lengths_of(read, table, repeated_read)
                                         : kept_lengths{};
        // an item read for an earlier row that could not take it is read again
        const auto kept = [&]() -> const std::string& {
            if (read.text) return *read.text;
            if (!repeated_read) {
                item_kept_text(table, static_cast<size_t>(read.item), min_size_, repeated_text_);
            }
            return repeated_text_;
        };
        if (!write_one_run_at(target_.workbook, *target_.sheet, position, column_style_, *written,
                              kept)) {
            return false;
        }
        change_log* log = target_.context.log;
        if (target_.report == walk_report::texts && read.shown != *read.text) {
            log->cell_rewritten(target_.sheet_name, CellName(target_.column, row), read.shown,
                                *read.text);
        } else if (target_.report == walk_report::lengths &&
                   lengths.shown.bytes != lengths.kept.bytes) {
            log->cell_counted(target_.sheet_name, CellName(target_.column, row), lengths.shown,
                              lengths.kept);
        }
        return true;
    }

    // The lengths of a read cell's change: the helper's, or an item's measured once for all
    // the cells that refer to it. `repeated_read` tells that the item was read again for them,
    // its kept text left in repeated_text_.
    kept_lengths lengths_of(const read_ahead::read_row& read, const SharedStringTable& table,
                            bool& repeated_read) {
        if (read.text) {
            if (read.item >= 0) {
                written_.lengths(table).remember(static_cast<size_t>(read.item), read.lengths);
            }
            return read.lengths;
        }
        const auto item = static_cast<size_t>(read.item);
        item_lengths_memo& memo = written_.lengths(table);
        if (const auto known = memo.find(item)) return *known;
        kept_lengths lengths;
        item_kept_text(table, item, min_size_, repeated_text_, &lengths, &shown_text_);
        memo.remember(item, lengths);
        repeated_read = true;
        return lengths;
    }

    // Any other cell, by its name, through merged ranges: what the helper read of it when it
    // read a text, else its runs read here. False when the rewrite could not be written.
    bool rewrite_by_name(uint32_t row, read_ahead::read_row* read) {
        Workbook& workbook = target_.workbook;
        const std::string& sheet_name = target_.sheet_name;
        change_log* log = target_.context.log;
        const std::string cell = CellName(target_.column, row);
        const bool passed_over =
            target_.context.once_per_cell && rewrite_target_written(workbook, sheet_name, cell);
        std::optional<std::string> text;
        std::string before;                // what the cell shows, when the log wants it
        std::optional<std::string> after;  // what it shows once the rewrite took
        bool wrote = passed_over;
        if (read) {
            text = std::move(read->text);
            before = std::move(read->shown);
        }
        if (!passed_over && !text) {
            const auto item = cell_item(workbook, sheet_name, cell);
            const SharedStringTable* table = workbook.shared_strings();
            if (item && table->item_bytes(*item) >= kRememberedItemBytes) {
                wrote = rewrite_with_large_item(cell, *item, before, after);
            } else {
                if (log) {
                    before =
                        item ? table->text(*item) : cell_shown_text(workbook, sheet_name, cell);
                }
                text = selected_text(item ? table->runs(*item) : text_runs{}, min_size_);
            }
        }
        if (text && !passed_over) {
            std::optional<std::string> written = log ? text : std::nullopt;
            wrote = SetCellRuns(workbook, sheet_name, cell,
                                {TextRun{std::move(*text), kReplacementRun}});
            if (wrote) after = std::move(written);
        }
        if (log && after && before != *after) {
            log->cell_rewritten(sheet_name, rewrite_target(workbook, sheet_name, cell), before,
                                *after);
        }
        return wrote;
    }

    // A cell that refers to a large item gets the item written for the first such cell: a large
    // item is read, joined and looked up once, not once per cell. `before` and `after` are what
    // the cell shows before and after (after: nothing when the write failed). False then.
    bool rewrite_with_large_item(const std::string& cell, size_t item, std::string& before,
                                 std::optional<std::string>& after) {
        Workbook& workbook = target_.workbook;
        const SharedStringTable& table = *workbook.shared_strings();
        auto known = written_for_large_.find(item);
        bool wrote = false;
        if (known != written_for_large_.end()) {
            wrote = set_cell_item(workbook, target_.sheet_name, cell, known->second.item);
        } else {
            std::string kept = selected_text(table.runs(item), min_size_);
            const auto written = set_cell_runs_item(workbook, target_.sheet_name, cell,
                                                    {TextRun{kept, kReplacementRun}});
            const std::string shown = target_.context.log ? table.text(item) : "";
            known =
                written_for_large_.emplace(item, large_item{written, std::move(kept), shown}).first;
            wrote = written.has_value();
        }
        if (wrote) after = known->second.kept;
        if (target_.context.log) before = known->second.before;
        return wrote;
    }

    const RunFont kReplacementRun{kReplacementFont, kReplacementSize};
    const walk_target& target_;
    double min_size_;
    uint32_t column_style_ = 0;  // what each cell without a style of its own takes
    // the item written for each source item read ahead, and for the cells that refer to none: a
    // text that repeats costs one look-up
    written_items written_;
    item_outcome written_for_none_;
    // the same for each large item read by the walk, with its texts
    struct large_item {
        std::optional<uint32_t> item;
        std::string kept;
        std::string before;  // when the log wants it
    };
    std::unordered_map<size_t, large_item> written_for_large_;
    std::string repeated_text_;  // an item's text read again by the walk
    std::string shown_text_;     // the item's whole text, while it is measured
};

}  // namespace

std::unique_ptr<cell_policy> window_rule_policy(const walk_target& target, double min_size) {
    return std::make_unique<window_rule>(target, min_size);
}

}  // namespace tavrel::filter
