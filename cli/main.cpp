// tavrel-filter: filters one column of each workbook named on the command line.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "batch_inputs.h"
#include "batch_runner.h"
#include "command_line.h"
#include "console.h"
#include "input_guard.h"
#include "language.h"
#include "password.h"
#include "progress_bar.h"
#include "report.h"
#include "stop_signals.h"
#include "texts.h"
#include "version.h"

namespace {

using namespace tavrel::cli;

constexpr int kUsageExit = 64;
// 128 + SIGPIPE, the status a shell shows for a pipe whose reader went away
constexpr int kOutputClosedExit = 141;

// An output folder that cannot be one (a file stands at its place, or above it), before any
// work is done; the sentence to print, empty when the folder can be used or made.
std::string output_dir_problem(language lang, const std::string& output_dir) {
    if (output_dir.empty()) return {};
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path at = fs::path(std::u8string(output_dir.begin(), output_dir.end()));
    while (!at.empty() && !fs::exists(at, error)) {
        if (at == at.parent_path()) break;
        at = at.parent_path();
    }
    if (at.empty() || fs::is_directory(at, error)) return {};
    return output_dir_not_a_folder_text(lang, output_dir);
}

// The password for the encrypted inputs: from the option that names where, else the
// environment, else asked on the terminal when an input looks encrypted; nothing when none is
// given. A password file that cannot be read is a usage error (`why`).
std::optional<password> password_for(const filter_options& options, const batch_inputs& inputs,
                                     language lang, std::string& why) {
    if (!options.password_file.empty()) return password_from_file(options.password_file, why);
    if (options.password_stdin) return password_from_stdin();
    if (auto from_environment = password_from_environment()) return from_environment;
    for (const input_file& file : inputs.files) {
        if (file.problem.empty() && starts_as_compound_file(file.path)) {
            return password_from_prompt(lang == language::zh ? "加密工作簿的密码：" : "Password: ");
        }
    }
    return std::nullopt;
}

int filter_files(const filter_options& options) {
    const language lang = options.forced_language.value_or(language_from_environment());
    if (std::string problem = output_dir_problem(lang, options.output_dir); !problem.empty()) {
        write_text(std_stream::err, "tavrel-filter: " + problem);
        return kUsageExit;
    }
    set_stop_note(lang == language::zh
                      ? "已中断，当前文件未保存任何内容；此前已保存的副本仍保留。"
                      : "interrupted, nothing saved for the current file; copies saved before "
                        "stay.");
    const auto start = std::chrono::steady_clock::now();
    const batch_inputs inputs = collect_inputs(options.files, options.output_dir);
    std::string password_problem;
    const std::optional<password> secret = password_for(options, inputs, lang, password_problem);
    if (!password_problem.empty()) {
        write_text(std_stream::err,
                   "tavrel-filter: " +
                       (lang == language::zh ? "无法读取密码文件 " + options.password_file
                                             : password_problem) +
                       "\n");
        return kUsageExit;
    }
    std::vector<filter_request> requests;
    output_guard guard(inputs.files);
    for (size_t i = 0; i < inputs.files.size(); ++i) {
        const input_file& file = inputs.files[i];
        filter_request request{file.path,          options.sheet_index, options.column,
                               options.min_size,   file.output_path,    file.problem,
                               file.problem_reason};
        request.sheet_indexes = options.sheet_indexes;
        request.all_sheets = options.all_sheets;
        request.columns = options.columns;
        request.dry_run = options.dry_run;
        request.as_shown = options.as_shown;
        request.keep_format = options.keep_format;
        request.list_changes = options.list_changes;
        if (secret && !secret->empty()) request.password = secret->c_str();
        request.skip = !file.skip_reason.empty();
        // decided for every file before any is filtered, so that no input is written first (a
        // dry run writes nothing) and no two write one copy (which a dry run tells as the real
        // run would)
        if (auto other = guard.input_written_over(i);
            other && request.problem.empty() && !request.skip && !options.dry_run) {
            request.problem = inputs.files[*other].path;
            request.problem_reason = kReasonReplacesInput;
        }
        if (request.problem.empty() && !request.skip && guard.claim_output(i)) {
            request.problem = output_path_of(file);
            request.problem_reason = kReasonSharedOutput;
        }
        requests.push_back(std::move(request));
    }
    const bool batch = requests.size() > 1 || inputs.any_folder;
    batch_runner runner(std::move(requests));

    std::optional<progress_bar> bar;
    if (is_terminal(std_stream::err)) {
        bar.emplace([&runner] { return runner.snapshot(); },
                    bar_labels{lang, columns_per_sheet(options)});
    }

    int exit_status = 0;
    batch_totals totals;
    totals.dry_run = options.dry_run;
    totals.skipped = inputs.skipped;
    // A closed standard output (a reader that stopped early, `| head -1`) ends the run: no
    // further file is started, the ones being filtered finish and keep their copies.
    bool output_closed = false;
    const auto emit = [&](const std::string& text) {
        const auto print = [&] {
            if (!output_closed && !write_text(std_stream::out, text)) {
                output_closed = true;
                runner.stop();
            }
        };
        if (bar) {
            bar->without_bar(print);
        } else {
            print();
        }
    };
    runner.run(options.jobs, [&](size_t index, const filter_outcome& outcome) {
        const input_file& file = inputs.files[index];
        const std::string& path = file.path;
        if (!file.skip_reason.empty()) {
            // counted in the summary; a script reading JSON learns of each one
            if (options.json) emit(skipped_json(path, file.skip_reason));
            return;
        }
        if (outcome.result == FilterOk) {
            ++totals.saved;
        } else {
            ++totals.failed;
            if (exit_status == 0) exit_status = outcome.result;
        }
        emit(options.json ? json_report(options, path, outcome)
                          : text_report(options, lang, path, outcome, batch));
    });
    bar.reset();
    if (output_closed) {
        write_text(std_stream::err, lang == language::zh
                                        ? "tavrel-filter: 标准输出已关闭，未再开始其余文件。\n"
                                        : "tavrel-filter: the standard output was closed; no "
                                          "further file was started.\n");
        return kOutputClosedExit;
    }
    // a folder that gave nothing to filter is not a success: the user named it for a reason
    for (const std::string& folder : inputs.folders_without_workbooks) {
        write_text(std_stream::err, no_workbook_in_folder_text(lang, folder));
        if (exit_status == 0) exit_status = FilterOpenFailed;
    }
    if (batch) {
        totals.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        write_text(std_stream::err, summary_text(lang, totals));
    }
    return exit_status;
}

}  // namespace

int main(int argc, char** argv) {
    exit_on_stop_signals();
    const command parsed = parse_command_line(utf8_arguments(argc, argv));
    if (const auto* options = std::get_if<filter_options>(&parsed)) return filter_files(*options);
    if (const auto* help = std::get_if<show_help>(&parsed)) {
        write_text(std_stream::out,
                   help_text(help->forced_language.value_or(language_from_environment())));
        return 0;
    }
    if (std::holds_alternative<show_version>(parsed)) {
        write_text(std_stream::out, "tavrel-filter " TAVREL_VERSION_TEXT "\n");
        return 0;
    }
    const auto& error = std::get<usage_error>(parsed);
    const language lang = error.forced_language.value_or(language_from_environment());
    const char* hint = lang == language::zh ? "请运行 'tavrel-filter --help' 查看用法。"
                                            : "Try 'tavrel-filter --help' for more information.";
    write_text(std_stream::err, "tavrel-filter: " + error.message(lang) + "\n" + hint + "\n");
    return kUsageExit;
}
