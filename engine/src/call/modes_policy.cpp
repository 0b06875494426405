// The modes' rule for each cell of the walk: runs count at the size the cell shows (as shown),
// kept runs keep their formatting (keep format); a cell is filtered once, and a merged range's
// top-left cell once for all the rows it covers, which would otherwise filter what was written
// for the row before.
#include <cstdint>
#include <new>
#include <optional>
#include <unordered_set>

#include "call/cell_policy.h"
#include "call/one_run_write.h"
#include "call/written_items.h"
#include "cells/cell_ref.h"

namespace tavrel::filter {
namespace {

using namespace tavrel::workbook;

class modes_rule final : public cell_policy {
  public:
    modes_rule(const walk_target& target, const cell_modes& modes)
        : target_(target), modes_(modes) {}

    void start_reading_ahead(std::optional<read_ahead>& ahead,
                             std::span<const row_span> written_at_once) override {
        worksheet_part* sheet = target_.sheet;
        try {
            if (sheet && sheet->readable() && target_.rows > 0) {
                const SharedStringTable& table = target_.workbook.load_shared_strings();
                sizes_.emplace(target_.workbook.styles());
                // the column is read and decided on another core
                try {
                    if (target_.rows >= kReadAheadMinRows) {
                        column_style_ = sheet->column_style(target_.column);
                        const read_ahead::modes_reading reading{
                            modes_, &*sizes_, column_style_, target_.report == walk_report::texts,
                            target_.report == walk_report::lengths};
                        ahead.emplace(
                            *sheet, table, target_.column, target_.rows,
                            read_ahead::reading{modes_.min_size, walk_report::none, reading},
                            written_at_once);
                    }
                } catch (...) {
                    ahead.reset();  // every cell is read in the walk
                }
            }
        } catch (const std::bad_alloc&) {
            throw;  // out of memory fails the call, not the column alone
        } catch (...) {
            sizes_.reset();  // nothing can be filtered; the rows are still counted off
        }
    }

    bool filter_row(uint32_t row, read_ahead::read_row* read) override {
        const cell_position own{row, target_.column};
        // a text that repeats is decided and written once (unless the log wants every cell's
        // texts), with the lengths of its change when the log counts them
        item_outcome* remembered = nullptr;
        if (read && read->item >= 0 && target_.report != walk_report::texts) {
            remembered = written_.find(*target_.workbook.shared_strings(),
                                       static_cast<size_t>(read->item), read->shown_size);
        }
        if (remembered && remembered->known()) {
            write_as_before(own, *read, *remembered);
            return true;
        }
        if (read && read->text) return write_one_run(own, *read, remembered);
        if (read && read->item >= 0) {
            // without a decision, the helper decided the item for an earlier cell that could not
            // take it: it is decided again here, into the walk's own buffers
            const item_decision* decided = &read->decided_item;
            if (!read->item_decided) {
                const SharedStringTable& table = *target_.workbook.shared_strings();
                decide_item(table.item_xml(static_cast<size_t>(read->item)), table,
                            read->shown_size, modes_, target_.report == walk_report::texts,
                            decided_again_);
                decided = &decided_again_;
            }
            return write_decided_item(own, *read, *decided, remembered);
        }
        if (read && read->decided) {
            return write_decided_cell(own, read->decided->content, read->decided->decision);
        }
        return filter_resolved(own);
    }

    bool write_rows_at_once(row_span) override {
        // a cell the source lacks holds no text, which the modes leave as it is; without the
        // styles' sizes each cell is counted as left alone, row by row
        return sizes_.has_value();
    }

  private:
    // The item was decided and written for an earlier cell at the same size: this cell gets
    // what that one got.
    void write_as_before(cell_position own, const read_ahead::read_row& read,
                         const item_outcome& remembered) {
        const auto item = remembered.written();
        if (!item) return;
        if (!modes_.keep_format) take_column_style(*target_.sheet, own);
        target_.sheet->set_shared_string(own, *item);
        if (target_.report == walk_report::lengths) {
            const auto lengths = written_.lengths(*target_.workbook.shared_strings())
                                     .find(static_cast<size_t>(read.item));
            if (lengths->shown.bytes != lengths->kept.bytes) {
                target_.context.log->cell_counted(target_.sheet_name, CellName(own.column, own.row),
                                                  lengths->shown, lengths->kept);
            }
        }
    }

    // A shared string's cell the helper read, which becomes one run of the text it keeps: written
    // as the window's rule writes its cells. An item holding no text leaves its cells as they are.
    // `remembered`, when given, takes the outcome of the cell's item. False when the text is
    // too long for a cell.
    bool write_one_run(cell_position own, const read_ahead::read_row& read,
                       item_outcome* remembered) {
        if (read.no_text) {
            if (remembered) remembered->leave_alone();
            return true;
        }
        item_outcome outcome;
        const auto kept = [&]() -> const std::string& { return *read.text; };
        if (!write_one_run_at(target_.workbook, *target_.sheet, own, column_style_, outcome,
                              kept)) {
            return false;
        }
        if (target_.report == walk_report::lengths) {
            // a change is remembered only with its lengths
            if (!written_.lengths(*target_.workbook.shared_strings())
                     .remember(static_cast<size_t>(read.item), read.lengths)) {
                remembered = nullptr;
            }
            if (read.lengths.shown.bytes != read.lengths.kept.bytes) {
                target_.context.log->cell_counted(target_.sheet_name, CellName(own.column, own.row),
                                                  read.lengths.shown, read.lengths.kept);
            }
        }
        if (remembered) *remembered = outcome;
        return true;
    }

    // A shared string's cell that still reads as the source holds it (no merged range moves it
    // and nothing was written into it), filtered here, as at its own row, by `decided`.
    // `remembered`, when given, takes the outcome of the cell's item. False when the kept text
    // could not be written.
    bool write_decided_item(cell_position own, const read_ahead::read_row& read,
                            const item_decision& decided, item_outcome* remembered) {
        const cell_decision& decision = decided.decision;
        if (!decision.rewrite) {
            if (remembered) remembered->leave_alone();
            return true;
        }
        const auto item =
            apply_item_decision(target_.workbook, *target_.sheet, own, decided, modes_);
        if (!item) return false;
        change_log* log = target_.context.log;
        if (target_.report == walk_report::lengths) {
            // an item decided without its text is counted by the lengths of its change
            const kept_lengths lengths{decided.before_length, text_length::of(decision.after)};
            // a change is remembered only with its lengths
            if (!written_.lengths(*target_.workbook.shared_strings())
                     .remember(static_cast<size_t>(read.item), lengths)) {
                remembered = nullptr;
            }
            if (lengths.shown.bytes != lengths.kept.bytes) {
                log->cell_counted(target_.sheet_name, CellName(own.column, own.row), lengths.shown,
                                  lengths.kept);
            }
        } else if (log && decision.before != decision.after) {
            log->cell_rewritten(target_.sheet_name, CellName(own.column, own.row), decision.before,
                                decision.after);
        }
        if (remembered) remembered->write(*item);
        return true;
    }

    // Any other cell the helper read and decided, filtered the same way. False when the kept
    // text could not be written.
    bool write_decided_cell(cell_position own, const cell_content& text,
                            const cell_decision& decision) {
        if (!decision.rewrite) return true;
        if (!apply_decision(target_.workbook, *target_.sheet, own, text, decision, modes_)) {
            return false;
        }
        change_log* log = target_.context.log;
        if (log && decision.before != decision.after) {
            log->cell_rewritten(target_.sheet_name, CellName(own.column, own.row), decision.before,
                                decision.after);
        }
        return true;
    }

    // Any other cell, read here through merged ranges. False when it could not be read (the
    // sheet's cells cannot be, or its styles) or its kept text not written.
    bool filter_resolved(cell_position own) {
        if (!sizes_) return false;
        worksheet_part& sheet = *target_.sheet;
        const cell_position cell = sheet.resolve_merged(own);
        // a top-left cell of this column was filtered at its own row; in a pass of several
        // walks, a cell another walk wrote is not filtered again
        const bool filtered_before =
            (cell.column == target_.column
                 ? cell.row < own.row
                 : !done_elsewhere_.insert(uint64_t{cell.row} << 32 | cell.column).second) ||
            (target_.context.once_per_cell && sheet.patched(cell));
        if (filtered_before) return true;
        const cell_outcome outcome = filter_cell(target_.workbook, sheet, *sizes_, cell, modes_);
        if (target_.context.log && outcome.changed && outcome.before != outcome.after) {
            target_.context.log->cell_rewritten(target_.sheet_name, CellName(cell.column, cell.row),
                                                outcome.before, outcome.after);
        }
        return !outcome.write_failed;
    }

    const walk_target& target_;
    cell_modes modes_;
    std::optional<style_sizes> sizes_;  // none: nothing can be filtered
    uint32_t column_style_ = 0;         // with the helper: what a cell without a style takes
    written_items written_;
    item_decision decided_again_;  // an item the helper decided for an earlier cell, again
    // top-left cells of merged ranges in other columns, filtered already
    std::unordered_set<uint64_t> done_elsewhere_;
};

}  // namespace

std::unique_ptr<cell_policy> modes_policy(const walk_target& target, const cell_modes& modes) {
    return std::make_unique<modes_rule>(target, modes);
}

}  // namespace tavrel::filter
