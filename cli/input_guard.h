// Keeps a batch from writing over its own inputs: the filtered copy of one file can be another
// file named on the same command line (`a.xlsx a_已过滤.xlsx`), which would be replaced before
// it is read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch_inputs.h"

namespace tavrel::cli {

// Where the copy of `input` is written: its output path, else the filtered name beside it.
std::string output_path_of(const input_file& input);

// The position of another input that the copy of `inputs[index]` would be written over: the
// same path, or the same existing file through another name or a link.
std::optional<size_t> input_written_over(const std::vector<input_file>& inputs, size_t index);

}  // namespace tavrel::cli
