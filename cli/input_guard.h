// Keeps a batch from writing over its own inputs or its own copies: the filtered copy of one file
// can be another file named on the same command line (`a.xlsx a_已过滤.xlsx`), which would be
// replaced before it is read, and two inputs can have one copy (`a` and `a.xlsx` both give
// `a_已过滤.xlsx`), the later replacing the earlier's.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch_inputs.h"

namespace tavrel::cli {

// Where the copy of `input` is written: its output path, else the filtered name beside it.
std::string output_path_of(const input_file& input);

// Paths compare as the system reaches them (absolute, links and dot folders resolved), looked up
// by hash, so that a batch of many files costs a few file-system calls per file, not per pair.
class output_guard {
  public:
    explicit output_guard(const std::vector<input_file>& inputs);

    // The position of another input that the copy of `inputs[index]` would be written over: the
    // same path, or the same existing file through another name or a link.
    std::optional<size_t> input_written_over(size_t index) const;

    // Takes the copy of `inputs[index]` for that input, unless an earlier input took it: then
    // that input's position.
    std::optional<size_t> claim_output(size_t index);

  private:
    const std::vector<input_file>& inputs_;
    std::vector<std::string> outputs_;                  // resolved, by input
    std::unordered_map<std::string, size_t> by_input_;  // resolved input path: its position
    std::unordered_map<std::string, size_t> claimed_;   // resolved output path: its claimant
};

}  // namespace tavrel::cli
