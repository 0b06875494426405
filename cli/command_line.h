// The options of tavrel-filter, read from the UTF-8 arguments. Parsing is pure: it neither
// prints nor exits, so that main decides what a usage error looks like.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "language.h"

namespace tavrel::cli {

struct filter_options {
    std::string sheet_text = "1";        // as typed: the message of result 2 quotes it
    int32_t sheet_index = 0;             // the 1-based --sheet minus 1
    std::vector<int32_t> sheet_indexes;  // --sheet 2,4: each minus 1
    bool all_sheets = false;             // --sheet all
    std::string column = "A";          // handed to the engine as given, or as a list when it holds
    std::vector<std::string> columns;  // "," or ":" (--column A,C:E), split at the commas
    bool dry_run = false;
    bool list_changes = false;
    double min_size = 5.0;
    bool json = false;
    bool as_shown = false;     // --as-shown
    bool keep_format = false;  // --keep-format
    unsigned jobs = 1;
    std::string output_dir;                   // empty: each copy beside its source
    std::string password_file;                // --password-file: its first line
    bool password_stdin = false;              // --password-stdin: standard input's first line
    std::optional<language> forced_language;  // --lang
    std::vector<std::string> files;
};

struct show_help {
    std::optional<language> forced_language;  // a --lang before --help
};
struct show_version {};
// What was wrong with the command line, in both languages: which one is shown depends on a
// --lang that may come before or after the mistake, or on the environment.
struct usage_error {
    std::string english;
    std::string chinese;
    std::optional<language> forced_language;  // a --lang before the mistake

    const std::string& message(language lang) const {
        return lang == language::zh ? chinese : english;
    }
};

using command = std::variant<filter_options, show_help, show_version, usage_error>;

// How many distinct columns a pass walks on each sheet, for showing its rows as rows × columns;
// 1 when the letters are not valid (the engine refuses them then).
size_t columns_per_sheet(const filter_options& options);

// `arguments` excludes the program name.
command parse_command_line(const std::vector<std::string>& arguments);

// The --help text in the given language.
std::string help_text(language lang);

}  // namespace tavrel::cli
