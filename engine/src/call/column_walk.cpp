#include "call/column_walk.h"

#include <memory>
#include <new>
#include <optional>

#include "call/cell_policy.h"
#include "call/read_ahead.h"
#include "call/table_guard.h"

namespace tavrel::filter {
namespace {

using namespace tavrel::workbook;

// Without a callback that wants them, changes are counted by their texts' lengths alone.
walk_report report_for(const change_log* log) {
    if (!log) return walk_report::none;
    return log->wants_texts() ? walk_report::texts : walk_report::lengths;
}

// The sheet walked, or null when it cannot be found (no cell is written then).
worksheet_part* sheet_to_walk(Workbook& workbook, const std::string& sheet_name) {
    try {
        return workbook.worksheet(sheet_name);
    } catch (const std::bad_alloc&) {
        throw;  // out of memory fails the call
    } catch (...) {
        return nullptr;
    }
}

// The guard of the tables' header and totals cells; without it no cell is written, as a header
// could not be told from data.
std::optional<table_guard> guard_for(const walk_target& target) {
    std::optional<table_guard> guard;
    try {
        guard.emplace(target.workbook, target.sheet, target.sheet_name, target.column,
                      target.context.log);
    } catch (const std::bad_alloc&) {
        throw;  // out of memory fails the call; no cell is written unguarded
    } catch (...) {
    }
    return guard;
}

}  // namespace

void walk_column(Workbook& workbook, const std::string& sheet_name, uint32_t column, int32_t rows,
                 const cell_modes& rule, const walk_context& context) {
    const walk_target target{workbook,
                             sheet_name,
                             column,
                             rows,
                             context,
                             report_for(context.log),
                             sheet_to_walk(workbook, sheet_name)};
    // declared before the helper, whose reading it configures
    const std::unique_ptr<cell_policy> policy = rule.as_shown || rule.keep_format
                                                    ? modes_policy(target, rule)
                                                    : window_rule_policy(target, rule.min_size);
    std::optional<read_ahead> ahead;
    policy->start_reading_ahead(ahead);
    std::optional<table_guard> guard = guard_for(target);
    for (int32_t row = 1; row <= rows; ++row) {
        const auto at = static_cast<uint32_t>(row);
        // a cell that cannot be read or rewritten keeps its value, and is counted; the walk
        // goes on
        bool left_alone = false;
        try {
            read_ahead::read_row* read = ahead ? ahead->take(row) : nullptr;
            if (!guard) {
                left_alone = true;
            } else if (!guard->keeps(at, read != nullptr)) {
                left_alone = !policy->filter_row(at, read);
            }
        } catch (const std::bad_alloc&) {
            throw;  // out of memory fails the call, not this cell alone
        } catch (...) {
            left_alone = true;
        }
        if (left_alone && context.log) context.log->cell_skipped();
        if (row >= 2 && context.progress)
            context.progress->rows_done(context.rows_before + row - 1);
    }
}

}  // namespace tavrel::filter
