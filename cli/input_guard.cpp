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

// The path as the system reaches it: absolute, with the links and dot folders of the part that
// exists resolved, so that `a`, `./a` and `dir/../a` compare equal.
std::string resolved(const std::string& utf8) {
    const fs::path path = from_utf8(utf8);
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return path.lexically_normal().string();
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : canonical).string();
}

// Whether an existing file has other names (hard links), which only a comparison of the files
// themselves finds.
bool has_other_names(const std::string& utf8) {
    std::error_code error;
    const auto links = fs::hard_link_count(from_utf8(utf8), error);
    return !error && links > 1;
}

}  // namespace

std::string output_path_of(const input_file& input) {
    return input.output_path.empty() ? filtered_path(input.path) : input.output_path;
}

output_guard::output_guard(const std::vector<input_file>& inputs) : inputs_(inputs) {
    outputs_.reserve(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        // a file passed over is still read by nobody: writing over it is what a rerun does
        if (inputs[i].skip_reason.empty()) by_input_.try_emplace(resolved(inputs[i].path), i);
        outputs_.push_back(resolved(output_path_of(inputs[i])));
    }
}

std::optional<size_t> output_guard::input_written_over(size_t index) const {
    // a copy over its own source is the engine's to refuse, as it is for a single file
    if (auto found = by_input_.find(outputs_[index]); found != by_input_.end()) {
        return found->second != index ? std::optional(found->second) : std::nullopt;
    }
    const std::string output = output_path_of(inputs_[index]);
    if (!has_other_names(output)) return std::nullopt;
    for (size_t other = 0; other < inputs_.size(); ++other) {
        std::error_code error;
        if (other != index && inputs_[other].skip_reason.empty() &&
            fs::equivalent(from_utf8(output), from_utf8(inputs_[other].path), error) && !error) {
            return other;
        }
    }
    return std::nullopt;
}

std::optional<size_t> output_guard::claim_output(size_t index) {
    auto [found, added] = claimed_.try_emplace(outputs_[index], index);
    if (added) return std::nullopt;
    return found->second;
}

}  // namespace tavrel::cli
