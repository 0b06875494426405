#include "command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "ascii.h"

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

struct value_error {
    std::string english, chinese;  // both empty on success
};

std::vector<std::string> split_at_commas(std::string_view text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        pieces.emplace_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) return pieces;
        start = comma + 1;
    }
}

// --sheet N, --sheet 2,4 or --sheet all.
value_error apply_sheets(filter_options& options, const std::string& value) {
    options.sheet_text = value;
    options.sheet_indexes.clear();
    options.all_sheets = value.size() == 3 && text::ends_with_ascii_nocase(value, "all");
    if (options.all_sheets) return {};
    const std::vector<std::string> pieces = split_at_commas(value);
    for (const std::string& piece : pieces) {
        const auto number = parse_integer(piece);
        constexpr int64_t kLowest = int64_t{std::numeric_limits<int32_t>::min()} + 1;
        constexpr int64_t kHighest = int64_t{std::numeric_limits<int32_t>::max()} + 1;
        if (!number || *number < kLowest || *number > kHighest) {
            const std::string quoted = "'" + value + "'";
            return {"--sheet needs a whole number, a list such as 2,4, or all, got " + quoted,
                    "--sheet 需要一个整数、2,4 这样的列表或 all，而不是 " + quoted};
        }
        options.sheet_index = static_cast<int32_t>(*number - 1);
        if (pieces.size() > 1) options.sheet_indexes.push_back(options.sheet_index);
    }
    return {};
}

// A column's number from its letters, 0 when they are not letters; only counts, so no bound.
uint32_t column_number(std::string_view letters) {
    uint32_t number = 0;
    for (const char c : letters) {
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper < 'A' || upper > 'Z' || number > 16384) return 0;
        number = number * 26 + static_cast<uint32_t>(upper - 'A' + 1);
    }
    return number;
}

// Applies one option's value.
value_error apply_value(filter_options& options, std::string_view name, const std::string& value) {
    const std::string quoted = "'" + value + "'";
    if (name == "--sheet") {
        return apply_sheets(options, value);
    } else if (name == "--column") {
        options.column = value;
        options.columns.clear();
        // the engine checks each entry, as it checks one column
        if (value.find_first_of(",:") != std::string::npos)
            options.columns = split_at_commas(value);
    } else if (name == "--min-size") {
        const auto size = parse_double(value);
        if (!size) {
            return {"--min-size needs a number, got " + quoted,
                    "--min-size 需要一个数字，而不是 " + quoted};
        }
        options.min_size = *size;
    } else if (name == "--jobs") {
        const auto jobs = parse_integer(value);
        if (!jobs || *jobs < 1 || *jobs > kMaxJobs) {
            const std::string most = std::to_string(kMaxJobs);
            return {"--jobs needs a whole number from 1 to " + most + ", got " + quoted,
                    "--jobs 需要 1 到 " + most + " 之间的整数，而不是 " + quoted};
        }
        options.jobs = static_cast<unsigned>(*jobs);
    } else if (name == "--password-file") {
        if (value.empty()) return {"--password-file needs a file", "--password-file 需要一个文件"};
        options.password_file = value;
    } else if (name == "--output-dir") {
        if (value.empty()) return {"--output-dir needs a folder", "--output-dir 需要一个文件夹"};
        options.output_dir = value;
    } else if (name == "--lang") {
        const auto chosen = language_named(value);
        if (!chosen) {
            return {"--lang needs zh or en, got " + quoted,
                    "--lang 只能是 zh 或 en，而不是 " + quoted};
        }
        options.forced_language = chosen;
    }
    return {};
}

// The switch an option without a value turns on, or null when it is no such option.
bool* flag_named(filter_options& options, std::string_view name) {
    if (name == "--json") return &options.json;
    if (name == "--as-shown") return &options.as_shown;
    if (name == "--keep-format") return &options.keep_format;
    if (name == "--dry-run") return &options.dry_run;
    if (name == "--list-changes") return &options.list_changes;
    if (name == "--password-stdin") return &options.password_stdin;
    return nullptr;
}

bool takes_value(std::string_view name) {
    return name == "--sheet" || name == "--column" || name == "--min-size" || name == "--jobs" ||
           name == "--output-dir" || name == "--lang" || name == "--password-file";
}

}  // namespace

command parse_command_line(const std::vector<std::string>& arguments) {
    filter_options options;
    bool options_ended = false;
    const auto error = [&options](std::string english, std::string chinese) {
        return usage_error{std::move(english), std::move(chinese), options.forced_language};
    };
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
            if (equals != std::string::npos) return error("--help takes no value", "--help 不带值");
            return show_help{options.forced_language};
        }
        if (name == "--version") {
            if (equals != std::string::npos)
                return error("--version takes no value", "--version 不带值");
            return show_version{};
        }
        if (name == "--password") {
            // a password in the arguments shows in the process list and the shell's history
            return error(
                "--password is not taken: give the password with --password-file FILE, "
                "--password-stdin or the TAVREL_PASSWORD variable, or type it when asked",
                "不接受 --password：请用 --password-file 文件、--password-stdin 或环境变量 "
                "TAVREL_PASSWORD 提供密码，或在提示时输入");
        }
        if (bool* flag = flag_named(options, name)) {
            if (equals != std::string::npos) {
                return error(std::string(name) + " takes no value", std::string(name) + " 不带值");
            }
            *flag = true;
            continue;
        }
        if (!takes_value(name)) {
            const std::string quoted = "'" + std::string(name) + "'";
            return error("unknown option " + quoted, "未知选项 " + quoted);
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            return error(std::string(name) + " needs a value", std::string(name) + " 需要一个值");
        }
        if (value_error wrong = apply_value(options, name, value); !wrong.english.empty()) {
            return error(std::move(wrong.english), std::move(wrong.chinese));
        }
    }
    if (options.files.empty()) return error("no workbook given", "没有给出工作簿");
    return options;
}

size_t columns_per_sheet(const filter_options& options) {
    if (options.columns.empty()) return 1;
    std::set<uint32_t> columns;
    for (const std::string& entry : options.columns) {
        const size_t colon = entry.find(':');
        uint32_t first = column_number(std::string_view(entry).substr(0, colon));
        uint32_t last = colon == std::string::npos ? first : column_number(entry.substr(colon + 1));
        if (first == 0 || last == 0) return 1;
        if (first > last) std::swap(first, last);
        for (uint32_t c = first; c <= last && c <= 16384; ++c) columns.insert(c);
    }
    return std::max<size_t>(columns.size(), 1);
}

std::string help_text(language lang) {
    if (lang == language::zh) {
        return R"(用法：tavrel-filter [选项] 文件或文件夹...

在每个 .xlsx 工作簿的一列中，保留字号不小于最小值的富文本片段，写回为一段“宋体”9 磅
文字，并另存一份在扩展名前加 "_已过滤" 的副本。原工作簿不会改变。文件夹会被递归查找
.xlsx、.xlsm、.xltx 和 .xltm 文件（按名称排序），跳过本工具的输出（名称含 "_已过滤"）
和 Office 锁文件（~$…）。

选项（"--选项 值" 或 "--选项=值"；"--" 结束选项）：
  --sheet N           工作表位置，从 1 开始                  （默认 1）
                      2,4 为多个工作表，all 为所有工作表（不含图表工作表）
  --column 列字母     列字母，A 到 XFD，大小写均可            （默认 A）
                      A,C:E 为多个列和列范围；一次读取、一次保存
  --min-size X        保留的最小字号（磅）                    （默认 5）
  --as-shown          没有自带字号的片段和纯文本按单元格显示的字号计算；
                      不含文字的单元格和公式保持原样
  --keep-format       保留的片段保持原有格式；没有删去任何片段的单元格保持原样
  --dry-run           不写入任何文件，只报告遍历的行数、将更改的单元格数和删除的字符数
  --list-changes      列出每个更改的单元格：工作表、单元格、更改前后的文字
  --json              每个文件在标准输出上输出一行 JSON
  --jobs N            同时过滤最多 N 个文件                   （默认 1）
  --output-dir 目录   副本写入该目录，按源文件夹结构存放
  --lang zh|en        提示语言（默认按 LC_ALL、LC_MESSAGES、LANG 决定）
  --password-file 文件  用密码加密的工作簿的密码：该文件的第一行
  --password-stdin    密码：标准输入的第一行
  --help              显示本说明
  --version           显示版本

用密码加密的工作簿：密码取自 --password-file、--password-stdin 或环境变量
TAVREL_PASSWORD；都没有时在终端上提示输入（不回显）。命令行上不能给出密码。同一个密码
用于每个加密的工作簿；打不开的文件以 wrong_password 失败，其余照常处理。副本用同一密码、
同样的加密方式和算法加密（新的盐值和密钥），解密后的内容从不写入磁盘。

失败时第二行说明原因及处理方法。处理多个文件时，标准错误输出以一行汇总结束
（已保存、失败、跳过、用时）。

退出状态：单个文件时为其结果代码（0 已保存，1 无法打开，2 无法读取工作表的行，
3 列无效，4 工作表名称为空，5 无法保存）；多个文件时全部保存为 0，否则为第一个失败
文件的代码（给出的文件夹中没有工作簿时为 1）；64 用法错误；被中断时为 128 加信号编号
（Ctrl+C 为 130）。
)";
    }
    return R"(Usage: tavrel-filter [--sheet N] [--column LETTERS] [--min-size X] [--as-shown]
                     [--keep-format] [--json] [--jobs N] [--output-dir DIR] [--lang zh|en]
                     [--dry-run] [--list-changes]
                     [--password-file FILE | --password-stdin]
                     FILE|FOLDER...

In one column of each .xlsx workbook, keeps the text of the rich-text runs whose font size
reaches the minimum, writes it back as one run in "宋体" 9 pt, and saves a copy beside it
with "_已过滤" before the extension. The source workbook is not changed. A folder is searched
recursively, in sorted order, for .xlsx, .xlsm, .xltx and .xltm files, skipping this tool's
outputs (names with "_已过滤") and Office lock files (~$...).

Options (as "--opt value" or "--opt=value"; "--" ends the options):
  --sheet N          sheet position, 1-based                     (default 1);
                     2,4 for several sheets, all for every worksheet
  --column LETTERS   column letters, A to XFD, either case        (default A);
                     A,C:E for several columns and ranges, in one pass
  --min-size X       smallest font size in points that is kept    (default 5)
  --as-shown         runs without a size of their own, and plain strings, count at the size
                     the cell shows; cells without text, and formulas, stay as they are
  --keep-format      kept runs keep their formatting; a cell that loses no run stays as it is
  --dry-run          write nothing; report the rows walked, the cells that would
                     change and the characters removed
  --list-changes     list each changed cell: sheet, cell, text before and after
  --json             one JSON object per file on stdout, one line each
  --jobs N           filter up to N files at the same time        (default 1)
  --output-dir DIR   write the copies under DIR, mirroring the folders given
  --lang zh|en       language of the messages (default: from LC_ALL, LC_MESSAGES, LANG)
  --password-file FILE  the password of encrypted workbooks: the file's first line
  --password-stdin   the password: the first line of standard input
  --help             show this text
  --version          show the version

Encrypted workbooks (saved with a password): the password comes from --password-file,
--password-stdin or the TAVREL_PASSWORD variable, else a prompt on the terminal that does
not echo; it is never taken on the command line. One password is tried on every encrypted
workbook; one it does not open fails with wrong_password and the others go on. The copy is
encrypted with the same password, kind and algorithms (new salts and keys); the decrypted
workbook is never written to disk.

On failure a second line says why and what to do. With several files a summary line
(saved, failed, skipped, time) ends the run on stderr.

Exit status: with one file its result code (0 saved, 1 cannot open, 2 cannot read the
sheet's rows, 3 bad column, 4 empty sheet name, 5 cannot save); with several files 0 when
all were saved, else the code of the first that failed (1 when a folder given holds no
workbook); 64 for a usage error; when interrupted, 128 plus the signal's number (130 for
Ctrl+C).
)";
}

}  // namespace tavrel::cli
