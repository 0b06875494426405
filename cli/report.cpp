#include "report.h"

#include <cstdio>

#include "json_text.h"
#include "result_messages.h"

namespace tavrel::cli {
namespace {

std::string without_carriage_returns(std::string text) {
    std::erase(text, '\r');
    return text;
}

}  // namespace

std::string text_report(const filter_options& options, const std::string& path,
                        const filter_outcome& outcome) {
    const messages::message_context context{
        .output_path = outcome.output_path,
        .sheet_text = options.sheet_text,
        .column = options.column,
    };
    std::string text;
    if (options.files.size() > 1) text = path + "\n";
    if (auto message = messages::result_message(outcome.result, context)) {
        text += without_carriage_returns(std::move(*message));
    } else {
        text += "exFilter returned " + std::to_string(outcome.result);
    }
    text += "\n";
    if (!outcome.note.empty()) text += outcome.note + "\n";
    return text;
}

std::string json_report(const std::string& path, const filter_outcome& outcome) {
    std::string line = "{\"path\":";
    append_json_string(line, path);
    line += ",\"result\":" + std::to_string(outcome.result);
    line += ",\"result_name\":";
    const std::string_view name = messages::result_name(outcome.result);
    if (name.empty()) {
        line += "null";
    } else {
        append_json_string(line, name);
    }
    line += ",\"total\":" + std::to_string(outcome.total);
    line += ",\"progress\":" + std::to_string(outcome.progress);
    line += ",\"output\":";
    if (outcome.result == FilterOk) {
        append_json_string(line, outcome.output_path);
    } else {
        line += "null";
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", outcome.seconds);
    line += ",\"seconds\":";
    line += seconds;
    line += "}\n";
    return line;
}

}  // namespace tavrel::cli
