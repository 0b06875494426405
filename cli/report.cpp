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

}  // namespace

std::string text_report(const filter_options& options, language lang, const std::string& path,
                        const filter_outcome& outcome, bool name_the_file) {
    const messages::message_context context{
        .output_path = outcome.output_path,
        .sheet_text = options.sheet_text,
        .column = options.column,
    };
    std::string text;
    if (name_the_file) text = path + "\n";
    if (outcome.result == FilterOk && options.dry_run) {
        // no copy to name: what the run found instead
        text += stats_text(lang, outcome.stats, true);
    } else {
        text += result_text(lang, outcome.result, context);
        text += "\n";
        if (outcome.result == FilterOk && options.list_changes) {
            text += stats_text(lang, outcome.stats, false);
        }
    }
    for (const cell_change& change : outcome.changes) {
        text += change_text(change.sheet, change.cell, change.before, change.after);
    }
    if (outcome.result != FilterOk) {
        if (std::string reason = reason_text(lang, outcome.reason, outcome.detail);
            !reason.empty()) {
            text += reason + "\n";
        }
    }
    return text;
}

std::string json_report(const filter_options& options, const std::string& path,
                        const filter_outcome& outcome) {
    std::string line = "{\"path\":";
    append_json_string(line, path);
    line += ",\"result\":" + std::to_string(outcome.result);
    line += ",\"result_name\":";
    append_json_string_or_null(line, messages::result_name(outcome.result));
    line += ",\"total\":" + std::to_string(outcome.total);
    line += ",\"progress\":" + std::to_string(outcome.progress);
    line += ",\"output\":";
    const bool saved = outcome.result == FilterOk && !options.dry_run;
    append_json_string_or_null(line, saved ? outcome.output_path : "");
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", outcome.seconds);
    line += ",\"seconds\":";
    line += seconds;
    const bool failed = outcome.result != FilterOk;
    line += ",\"reason\":";
    append_json_string_or_null(line, failed ? reason_name(outcome.reason) : "");
    line += ",\"detail\":";
    append_json_string_or_null(line, failed ? outcome.detail : "");
    if (options.dry_run || options.list_changes) {
        line += options.dry_run ? ",\"dry_run\":true" : ",\"dry_run\":false";
        line += ",\"rows_walked\":" + std::to_string(outcome.stats.rowsWalked);
        line += ",\"cells_changed\":" + std::to_string(outcome.stats.cellsChanged);
        line += ",\"characters_removed\":" + std::to_string(outcome.stats.charactersRemoved);
    }
    if (options.list_changes) {
        line += ",\"changes\":[";
        for (size_t i = 0; i < outcome.changes.size(); ++i) {
            const cell_change& change = outcome.changes[i];
            line += i == 0 ? "{\"sheet\":" : ",{\"sheet\":";
            append_json_string(line, change.sheet);
            line += ",\"cell\":";
            append_json_string(line, change.cell);
            line += ",\"before\":";
            append_json_string(line, change.before);
            line += ",\"after\":";
            append_json_string(line, change.after);
            line += '}';
        }
        line += ']';
    }
    line += "}\n";
    return line;
}

}  // namespace tavrel::cli
