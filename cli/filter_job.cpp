#include "filter_job.h"

#include <chrono>

namespace tavrel::cli {

std::string filtered_path(const std::string& path) {
    const size_t length = TavrelFilteredPath(path.c_str(), nullptr, 0);
    std::string out(length + 1, '\0');
    TavrelFilteredPath(path.c_str(), out.data(), out.size());
    out.resize(length);
    return out;
}

filter_outcome run_filter(const filter_request& request, filter_counters& counters) {
    counters.preset();
    filter_outcome outcome;
    if (!request.refusal.empty()) {
        outcome.result = FilterSaveFailed;
        outcome.output_path = filtered_path(request.path);
        outcome.note = request.refusal;
        return outcome;
    }
    const auto start = std::chrono::steady_clock::now();
    outcome.result =
        exFilter(request.path.c_str(), request.sheet_index, request.column.c_str(),
                 request.min_size, counters.progress_address(), counters.total_address());
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.progress = counters.progress();
    outcome.total = counters.total();
    outcome.output_path = filtered_path(request.path);
    return outcome;
}

}  // namespace tavrel::cli
