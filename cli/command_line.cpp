#include "command_line.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

namespace tavrel::cli {
namespace {

constexpr unsigned kMaxJobs = 1024;

std::optional<int64_t> parse_integer(std::string_view text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
    return value;
}

// Read as a C double (strtod), so that nan, inf, negatives and 0 pass unchanged; the whole
// text must be consumed.
std::optional<double> parse_double(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* stop = nullptr;
    const double value = std::strtod(text.c_str(), &stop);
    if (stop != text.c_str() + text.size()) return std::nullopt;
    return value;
}

// Applies one option's value; returns an error message, empty on success.
std::string apply_value(filter_options& options, std::string_view name, const std::string& value) {
    if (name == "--sheet") {
        const auto number = parse_integer(value);
        constexpr int64_t kLowest = int64_t{std::numeric_limits<int32_t>::min()} + 1;
        constexpr int64_t kHighest = int64_t{std::numeric_limits<int32_t>::max()} + 1;
        if (!number || *number < kLowest || *number > kHighest) {
            return "--sheet needs a whole number, got '" + value + "'";
        }
        options.sheet_text = value;
        options.sheet_index = static_cast<int32_t>(*number - 1);
    } else if (name == "--column") {
        options.column = value;
    } else if (name == "--min-size") {
        const auto size = parse_double(value);
        if (!size) return "--min-size needs a number, got '" + value + "'";
        options.min_size = *size;
    } else if (name == "--jobs") {
        const auto jobs = parse_integer(value);
        if (!jobs || *jobs < 1 || *jobs > kMaxJobs) {
            return "--jobs needs a whole number from 1 to " + std::to_string(kMaxJobs) + ", got '" +
                   value + "'";
        }
        options.jobs = static_cast<unsigned>(*jobs);
    }
    return {};
}

bool takes_value(std::string_view name) {
    return name == "--sheet" || name == "--column" || name == "--min-size" || name == "--jobs";
}

}  // namespace

command parse_command_line(const std::vector<std::string>& arguments) {
    filter_options options;
    bool options_ended = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // "-" alone and anything after "--" are file names
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        const size_t equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(0, equals);
        if (name == "--help" || name == "-h") {
            if (equals != std::string::npos) return usage_error{"--help takes no value"};
            return show_help{};
        }
        if (name == "--version") {
            if (equals != std::string::npos) return usage_error{"--version takes no value"};
            return show_version{};
        }
        if (name == "--json") {
            if (equals != std::string::npos) return usage_error{"--json takes no value"};
            options.json = true;
            continue;
        }
        if (!takes_value(name)) return usage_error{"unknown option '" + std::string(name) + "'"};
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            return usage_error{std::string(name) + " needs a value"};
        }
        if (std::string error = apply_value(options, name, value); !error.empty()) {
            return usage_error{std::move(error)};
        }
    }
    if (options.files.empty()) return usage_error{"no workbook given"};
    return options;
}

std::string help_text() {
    return R"(Usage: tavrel-filter [--sheet N] [--column LETTERS] [--min-size X] [--json] FILE...

In one column of each .xlsx workbook, keeps the text of the rich-text runs whose font size
reaches the minimum, writes it back as one run in "宋体" 9 pt, and saves a copy beside it
with "_已过滤" before the extension. The source workbook is not changed.

Options (as "--opt value" or "--opt=value"; "--" ends the options):
  --sheet N          sheet position, 1-based                     (default 1)
  --column LETTERS   column letters, A to XFD, either case        (default A)
  --min-size X       smallest font size in points that is kept    (default 5)
  --json             one JSON object per file on stdout, one line each
  --jobs N           filter up to N files at the same time        (default 1)
  --help             show this text
  --version          show the version

Exit status: with one file its result code (0 saved, 1 cannot open, 2 cannot read the
sheet's rows, 3 bad column, 4 empty sheet name, 5 cannot save); with several files 0 when
all were saved, else the code of the first that failed; 64 for a usage error.
)";
}

}  // namespace tavrel::cli
