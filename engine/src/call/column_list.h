// The columns of a pass, from a list of column letters and ranges of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavrel::filter {

// Each entry is column letters ("C", either case) or a range of them ("C:E", ends in either
// order). The columns named, ascending, each once; nothing when an entry is not valid.
std::optional<std::vector<uint32_t>> column_numbers(std::span<const std::string> entries);

}  // namespace tavrel::filter
