// The C boundary: arguments checked, every exception caught, the outcome a code.
#include <tavrel/engine.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "filter/filter.h"
#include "filter/filtered_path.h"

extern "C" FilterResult exFilter(const char* path, int32_t sheetIndex, const char* column,
                                 double minSize, int32_t* progress, int32_t* total) {
    try {
        tavrel::filter::filter_request request{path ? path : "", sheetIndex, column,
                                               minSize,          progress,   total};
        return tavrel::filter::run_filter(request);
    } catch (...) {
        // only copying the path can throw here (out of memory): nothing was opened
        return FilterOpenFailed;
    }
}

namespace {

// The first version of TavrelFilterOptions ends with `failure`; later versions append fields.
constexpr size_t kFirstOptionsSize =
    offsetof(TavrelFilterOptions, failure) + sizeof(TavrelFailure*);

void write_failure(TavrelFailure* out, const tavrel::filter::failure_report& report) {
    if (!out) return;
    out->reason = report.reason;
    // cut to fit, at a character boundary, so that the detail stays valid UTF-8
    size_t n = std::min(report.detail.size(), sizeof out->detail - 1);
    while (n > 0 && n < report.detail.size() &&
           (static_cast<unsigned char>(report.detail[n]) & 0xC0) == 0x80) {
        --n;
    }
    std::memcpy(out->detail, report.detail.data(), n);
    out->detail[n] = '\0';
}

}  // namespace

extern "C" FilterResult exFilterEx(const TavrelFilterOptions* options) {
    if (!options || options->size < kFirstOptionsSize) return FilterOpenFailed;
    tavrel::filter::failure_report report;
    FilterResult result = FilterOpenFailed;
    try {
        tavrel::filter::filter_request request{options->path ? options->path : "",
                                               options->sheetIndex,
                                               options->column,
                                               options->minSize,
                                               options->progress,
                                               options->total,
                                               options->outputPath ? options->outputPath : "",
                                               &report};
        result = tavrel::filter::run_filter(request);
    } catch (...) {
        report = {TavrelReasonOverMemoryBudget, {}};  // copying the paths ran out of memory
    }
    if (result == FilterOk) report = {};
    write_failure(options->failure, report);
    return result;
}

extern "C" size_t TavrelFilteredPath(const char* path, char* out, size_t capacity) {
    try {
        std::string result = tavrel::filter::FilteredPath(path ? path : "");
        if (out && capacity > 0) {
            size_t n = result.size() < capacity - 1 ? result.size() : capacity - 1;
            std::memcpy(out, result.data(), n);
            out[n] = '\0';
        }
        return result.size();
    } catch (...) {
        if (out && capacity > 0) out[0] = '\0';
        return 0;
    }
}
