#include "call/column_walk.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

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

// `from` without the rows of `holes`, both ascending and apart.
std::vector<row_span> without(const std::vector<row_span>& from,
                              const std::vector<row_span>& holes) {
    std::vector<row_span> left;
    size_t hole = 0;
    for (row_span span : from) {
        while (hole < holes.size() && holes[hole].last < span.first) ++hole;
        for (size_t h = hole; h < holes.size() && holes[h].first <= span.last; ++h) {
            if (holes[h].first > span.first) left.push_back({span.first, holes[h].first - 1});
            if (holes[h].last >= span.last) {
                span.first = span.last + 1;  // nothing left of it
                break;
            }
            span.first = holes[h].last + 1;
        }
        if (span.first <= span.last) left.push_back(span);
    }
    return left;
}

// The stretches of rows the walk writes at once: rows the sheet has no element for, where
// nothing can make one cell differ from the next (no merged range moves one, no table keeps one,
// none was written before), at least rows_written_at_once_from long.
std::vector<row_span> rows_at_once(const walk_target& target, bool guarded) {
    const worksheet_part* sheet = target.sheet;
    if (!guarded || !sheet || !sheet->readable() || target.rows < 1) return {};
    std::vector<row_span> stretches =
        without(without(sheet->rows_without_element(static_cast<uint32_t>(target.rows)),
                        sheet->merged_rows(target.column)),
                [&] {
                    std::vector<row_span> kept;
                    for (const structure_rows& rows :
                         target.workbook.tables_of(sheet).rows_in_column(target.column)) {
                        kept.push_back({rows.first, rows.last});
                    }
                    return kept;
                }());
    std::erase_if(stretches, [&](row_span span) {
        return span.last - span.first + 1 < rows_written_at_once_from ||
               sheet->column_patched(target.column, span);
    });
    return stretches;
}

// Writes a stretch of rows_at_once() through the policy; false when it did not, and the walk
// goes down the rows one by one.
bool write_at_once(cell_policy& policy, row_span rows) {
    try {
        return policy.write_rows_at_once(rows);
    } catch (const std::bad_alloc&) {
        throw;  // out of memory fails the call
    } catch (...) {
        return false;
    }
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
    std::optional<table_guard> guard = guard_for(target);
    // declared before the helper, which reads it
    const std::vector<row_span> at_once = rows_at_once(target, guard.has_value());
    std::optional<read_ahead> ahead;
    policy->start_reading_ahead(ahead, at_once);
    size_t next_at_once = 0;
    for (int32_t row = 1; row <= rows; ++row) {
        const auto at = static_cast<uint32_t>(row);
        if (next_at_once < at_once.size() && at_once[next_at_once].first == at) {
            const row_span stretch = at_once[next_at_once++];
            if (write_at_once(*policy, stretch)) {
                const auto last = static_cast<int32_t>(stretch.last);
                if (ahead) ahead->pass(last);
                if (context.progress) {
                    context.progress->rows_done_each(context.rows_before + std::max(row, 2) - 1,
                                                     context.rows_before + last - 1);
                }
                row = last;
                continue;
            }
        }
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
