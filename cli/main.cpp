// tavrel-filter: filters one column of each workbook named on the command line.
#include <optional>
#include <variant>

#include "batch_runner.h"
#include "command_line.h"
#include "console.h"
#include "input_guard.h"
#include "progress_bar.h"
#include "report.h"
#include "stop_signals.h"
#include "version.h"

namespace {

using namespace tavrel::cli;

constexpr int kUsageExit = 64;

int filter_files(const filter_options& options) {
    std::vector<filter_request> requests;
    for (size_t i = 0; i < options.files.size(); ++i) {
        filter_request request{
            options.files[i], options.sheet_index, options.column, options.min_size, {}};
        // decided for every file before any is filtered, so that no input is written first
        if (auto other = input_written_over(options.files, i)) {
            request.refusal = "not filtered: its copy " + filtered_path(options.files[i]) +
                              " would replace " + options.files[*other] +
                              ", another file named on this command line";
        }
        requests.push_back(std::move(request));
    }
    batch_runner runner(std::move(requests));

    std::optional<progress_bar> bar;
    if (is_terminal(std_stream::err)) bar.emplace([&runner] { return runner.snapshot(); });

    int exit_status = 0;
    runner.run(options.jobs, [&](size_t index, const filter_outcome& outcome) {
        const std::string& path = options.files[index];
        if (exit_status == 0 && outcome.result != FilterOk) exit_status = outcome.result;
        const std::string text =
            options.json ? json_report(path, outcome) : text_report(options, path, outcome);
        const auto print = [&] {
            write_text(std_stream::out, text);
            // the JSON line has a fixed form: the reason goes to stderr beside it
            if (options.json && !outcome.note.empty()) {
                write_text(std_stream::err, "tavrel-filter: " + path + ": " + outcome.note + "\n");
            }
        };
        if (bar) {
            bar->without_bar(print);
        } else {
            print();
        }
    });
    return exit_status;
}

}  // namespace

int main(int argc, char** argv) {
    exit_on_stop_signals();
    const command parsed = parse_command_line(utf8_arguments(argc, argv));
    if (const auto* options = std::get_if<filter_options>(&parsed)) return filter_files(*options);
    if (std::holds_alternative<show_help>(parsed)) {
        write_text(std_stream::out, help_text());
        return 0;
    }
    if (std::holds_alternative<show_version>(parsed)) {
        write_text(std_stream::out, "tavrel-filter " TAVREL_VERSION_TEXT "\n");
        return 0;
    }
    const auto& error = std::get<usage_error>(parsed);
    write_text(std_stream::err, "tavrel-filter: " + error.message +
                                    "\nTry 'tavrel-filter --help' for more information.\n");
    return kUsageExit;
}
