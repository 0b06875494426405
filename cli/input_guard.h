// Keeps a batch from writing over its own inputs: the filtered copy of one file can be another
// file named on the same command line (`a.xlsx a_已过滤.xlsx`), which would be replaced before
// it is read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrel::cli {

// The position of another input that the filtered copy of `inputs[index]` would be written
// over: the same path, or the same existing file through another name or a link.
std::optional<size_t> input_written_over(const std::vector<std::string>& inputs, size_t index);

}  // namespace tavrel::cli
