#include "report.h"

#include <cstdio>

#include "json_text.h"
#include "result_messages.h"
#include "texts.h"

namespace tavrel::cli {
namespace {

void append_json_string_or_null(std::string& line, std::string_view text) {
    if (text.empty()) {
        line += "null";
    } else {
        append_json_string(line, text);
    }
}

// "name":"text", after a comma unless it is the object's first field.
void append_json_field(std::string& line, std::string_view name, std::string_view text,
                       bool first = false) {
    if (!first) line += ',';
    line += '"';
    line += name;
    line += "\":";
    append_json_string(line, text);
}

// ,"name":[{…},{…}], each object's fields written by `write`.
template <typename Items, typename Write>
void append_json_objects(std::string& line, std::string_view name, const Items& items,
                         Write&& write) {
    line += ",\"";
    line += name;
    line += "\":[";
    for (size_t i = 0; i < items.size(); ++i) {
        line += i == 0 ? "{" : ",{";
        write(items[i]);
        line += '}';
    }
    line += ']';
}

}  // namespace

std::string text_report(const filter_options& options, language lang, const std::string& path,
                        const filter_outcome& outcome, bool name_the_file) {
    const std::string output = shown_path(outcome.output_path);
    const messages::message_context context{
        .output_path = output,
        .sheet_text = options.sheet_text,
        .column = options.column,
    };
    std::string text;
    if (name_the_file) text = shown_path(path) + "\n";
    const bool ok = outcome.result == FilterOk;
    if (!ok || !options.dry_run) {  // a dry run has no copy to name: what it found says it all
        text += result_text(lang, outcome.result, context);
        text += "\n";
    }
    if (ok)
        text += stats_text(lang, outcome.stats, outcome.cells_emptied, columns_per_sheet(options),
                           options.dry_run);
    for (const skipped_sheet& skipped : outcome.skipped_sheets) {
        text += skipped_sheet_text(lang, skipped.sheet, skipped.why);
    }
    for (const cell_change& change : outcome.changes) {
        text += change_text(change.sheet, change.cell, change.before, change.after);
    }
    for (const kept_cell& kept : outcome.kept) {
        text += kept_text(lang, kept.sheet, kept.cell, kept.why, kept.table);
    }
    if (ok) {
        text += emptied_text(lang, outcome.cells_emptied, options.as_shown, options.dry_run);
        text += skipped_cells_text(lang, outcome.cells_skipped);
    } else if (std::string reason =
                   reason_text(lang, outcome.result, outcome.reason, shown_path(outcome.detail));
               !reason.empty()) {
        text += reason + "\n";
    }
    return text;
}

std::string skipped_json(const std::string& path, std::string_view why) {
    std::string line = "{\"path\":";
    append_json_string(line, shown_path(path));
    line += ",\"skipped\":true,\"reason\":";
    append_json_string(line, why);
    line += "}\n";
    return line;
}

std::string json_report(const filter_options& options, const std::string& path,
                        const filter_outcome& outcome) {
    std::string line = "{\"path\":";
    append_json_string(line, shown_path(path));
    line += ",\"result\":" + std::to_string(outcome.result);
    line += ",\"result_name\":";
    append_json_string_or_null(line, messages::result_name(outcome.result));
    line += ",\"total\":" + std::to_string(outcome.total);
    line += ",\"progress\":" + std::to_string(outcome.progress);
    line += ",\"output\":";
    const bool saved = outcome.result == FilterOk && !options.dry_run;
    append_json_string_or_null(line, saved ? shown_path(outcome.output_path) : "");
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", outcome.seconds);
    line += ",\"seconds\":";
    line += seconds;
    const bool failed = outcome.result != FilterOk;
    line += ",\"reason\":";
    append_json_string_or_null(line, failed ? reason_name(outcome.reason) : "");
    line += ",\"detail\":";
    append_json_string_or_null(line, failed ? shown_path(outcome.detail) : "");
    line += options.dry_run ? ",\"dry_run\":true" : ",\"dry_run\":false";
    line += ",\"rows_walked\":" + std::to_string(outcome.stats.rowsWalked);
    line += ",\"cells_changed\":" + std::to_string(outcome.stats.cellsChanged);
    line += ",\"cells_emptied\":" + std::to_string(outcome.cells_emptied);
    line += ",\"characters_removed\":" + std::to_string(outcome.stats.charactersRemoved);
    line += ",\"cells_kept\":" + std::to_string(outcome.stats.cellsKept);
    // only when there are any, so that a line is what it was for every workbook without them
    if (outcome.cells_skipped > 0) {
        line += ",\"cells_skipped\":" + std::to_string(outcome.cells_skipped);
    }
    if (options.list_changes) {
        append_json_objects(line, "changes", outcome.changes, [&](const cell_change& change) {
            append_json_field(line, "sheet", change.sheet, true);
            append_json_field(line, "cell", change.cell);
            append_json_field(line, "before", change.before);
            append_json_field(line, "after", change.after);
        });
        append_json_objects(line, "kept", outcome.kept, [&](const kept_cell& kept) {
            append_json_field(line, "sheet", kept.sheet, true);
            append_json_field(line, "cell", kept.cell);
            line += ",\"why\":";
            append_json_string_or_null(line, kept_name(kept.why));
            append_json_field(line, "table", kept.table);
        });
    }
    if (options.all_sheets) {
        append_json_objects(line, "skipped_sheets", outcome.skipped_sheets,
                            [&](const skipped_sheet& skipped) {
                                append_json_field(line, "sheet", skipped.sheet, true);
                                line += ",\"why\":";
                                append_json_string_or_null(line, skipped_sheet_name(skipped.why));
                            });
    }
    line += "}\n";
    return line;
}

}  // namespace tavrel::cli
