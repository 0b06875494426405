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
    text += result_text(lang, outcome.result, context);
    text += "\n";
    if (outcome.result != FilterOk) {
        if (std::string reason = reason_text(lang, outcome.reason, outcome.detail);
            !reason.empty()) {
            text += reason + "\n";
        }
    }
    return text;
}

std::string json_report(const std::string& path, const filter_outcome& outcome) {
    std::string line = "{\"path\":";
    append_json_string(line, path);
    line += ",\"result\":" + std::to_string(outcome.result);
    line += ",\"result_name\":";
    append_json_string_or_null(line, messages::result_name(outcome.result));
    line += ",\"total\":" + std::to_string(outcome.total);
    line += ",\"progress\":" + std::to_string(outcome.progress);
    line += ",\"output\":";
    append_json_string_or_null(line, outcome.result == FilterOk ? outcome.output_path : "");
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", outcome.seconds);
    line += ",\"seconds\":";
    line += seconds;
    const bool failed = outcome.result != FilterOk;
    line += ",\"reason\":";
    append_json_string_or_null(line, failed ? reason_name(outcome.reason) : "");
    line += ",\"detail\":";
    append_json_string_or_null(line, failed ? outcome.detail : "");
    line += "}\n";
    return line;
}

}  // namespace tavrel::cli
