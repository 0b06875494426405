#include "input_guard.h"

#include <filesystem>
#include <system_error>

#include "filter_job.h"

namespace tavrel::cli {
namespace {

namespace fs = std::filesystem;

fs::path from_utf8(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

bool same_destination(const fs::path& a, const fs::path& b) {
    if (a.lexically_normal() == b.lexically_normal()) return true;
    std::error_code error;  // either may not exist: then only the names compare
    return fs::equivalent(a, b, error) && !error;
}

}  // namespace

std::string output_path_of(const input_file& input) {
    return input.output_path.empty() ? filtered_path(input.path) : input.output_path;
}

std::optional<size_t> input_written_over(const std::vector<input_file>& inputs, size_t index) {
    const fs::path output = from_utf8(output_path_of(inputs[index]));
    for (size_t other = 0; other < inputs.size(); ++other) {
        // a file passed over is still read by nobody: writing over it is what a rerun does
        if (other != index && inputs[other].skip_reason.empty() &&
            same_destination(output, from_utf8(inputs[other].path))) {
            return other;
        }
    }
    return std::nullopt;
}

}  // namespace tavrel::cli
