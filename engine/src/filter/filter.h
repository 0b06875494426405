// One filter call: open, count, rewrite the column row by row, save.
#pragma once

#include <tavrel/engine.h>

#include <cstdint>
#include <string>

namespace tavrel::filter {

struct filter_request {
    std::string path;     // UTF-8
    int32_t sheet_index;  // 0-based
    const char* column;   // read when the column is checked; may be null
    double min_size;
    int32_t* progress;
    int32_t* total;
};

// Runs the whole filter and returns its outcome. Throws nothing.
FilterResult run_filter(const filter_request& request) noexcept;

}  // namespace tavrel::filter
