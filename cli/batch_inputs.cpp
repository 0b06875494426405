#include "batch_inputs.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "ascii.h"
#include "file_kind.h"
#include "filter_job.h"
#include "texts.h"

namespace tavrel::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFilteredMark = "_已过滤";
constexpr std::string_view kLockPrefix = "~$";

fs::path to_path(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class collector {
  public:
    explicit collector(const std::string& output_dir) : output_dir_(output_dir) {}

    void add_file(const std::string& path, const fs::path& output_folder) {
        input_file file{path, {}, {}, TavrelReasonNone, {}};
        if (!seen_.insert(identity_of(path)).second) {
            file.skip_reason = "named_twice";
            ++result.skipped;
            result.files.push_back(std::move(file));
            return;
        }
        if (!output_dir_.empty()) {
            const std::string name = to_utf8(to_path(path).filename());
            // two sources under one output name: output_guard refuses the second
            file.output_path = to_utf8(output_folder / to_path(filtered_path(name)));
        }
        result.files.push_back(std::move(file));
    }

    // Depth first, entries of each folder in the byte order of their names.
    void walk(const fs::path& folder, const fs::path& output_folder) {
        std::error_code error;
        std::vector<fs::directory_entry> entries;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            entries.push_back(*it);
        }
        if (error) {
            result.files.push_back(
                {to_utf8(folder), {}, error.message(), TavrelReasonUnreadable, {}});
            return;
        }
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.path().filename().u8string() < b.path().filename().u8string();
        });
        for (const fs::directory_entry& entry : entries) {
            const fs::path name = entry.path().filename();
            std::error_code status_error;
            if (entry.is_directory(status_error) && !entry.is_symlink(status_error)) {
                walk(entry.path(), output_folder / name);
                continue;
            }
            const std::string file_name = to_utf8(name);
            if (!is_workbook_name(file_name)) continue;
            if (is_skipped_name(file_name)) {
                input_file skipped{to_utf8(entry.path()), {}, {}, TavrelReasonNone, {}};
                skipped.skip_reason =
                    file_name.starts_with(kLockPrefix) ? "lock_file" : "filtered_copy";
                result.files.push_back(std::move(skipped));
                ++result.skipped;
                continue;
            }
            add_file(to_utf8(entry.path()), output_folder);
        }
    }

    batch_inputs result;

  private:
    // One name for one file however it is reached (./a.xlsx, a.xlsx, a link); a file that does
    // not exist keeps its name made absolute.
    static std::string identity_of(const std::string& path) {
        std::error_code error;
        const fs::path canonical = fs::weakly_canonical(to_path(path), error);
        if (!error) return to_utf8(canonical);
        return to_utf8(fs::absolute(to_path(path), error).lexically_normal());
    }

    std::string output_dir_;
    std::set<std::string> seen_;
};

}  // namespace

bool is_workbook_name(std::string_view file_name) {
    for (std::string_view extension : {".xlsx", ".xlsm", ".xltx", ".xltm"}) {
        if (text::ends_with_ascii_nocase(file_name, extension)) return true;
    }
    return false;
}

bool is_skipped_name(std::string_view file_name) {
    return file_name.starts_with(kLockPrefix) || file_name.find(kFilteredMark) != std::string::npos;
}

batch_inputs collect_inputs(const std::vector<std::string>& arguments,
                            const std::string& output_dir) {
    collector collect(output_dir);
    const fs::path output_root = to_path(output_dir);
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (fs::is_directory(to_path(argument), error) && !is_numbers_package_name(argument)) {
            collect.result.any_folder = true;
            const size_t before = collect.result.files.size();
            collect.walk(to_path(argument), output_root);
            const auto& files = collect.result.files;
            const bool none =
                std::none_of(files.begin() + static_cast<ptrdiff_t>(before), files.end(),
                             [](const input_file& f) { return f.skip_reason.empty(); });
            if (none) collect.result.folders_without_workbooks.push_back(argument);
        } else {
            collect.add_file(argument, output_root);
        }
    }
    return std::move(collect.result);
}

}  // namespace tavrel::cli
