// The C boundary: arguments checked, every exception caught, the outcome a code.
#include <tavrel/engine.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "call/filtered_path.h"
#include "call/run_filter.h"
#include "code_points.h"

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
// The second version ends with `onChangeContext`; a shorter struct leaves its fields unset.
constexpr size_t kSecondOptionsSize =
    offsetof(TavrelFilterOptions, onChangeContext) + sizeof(void*);
// The third ends with `onSkippedSheetContext`, and its callers' stats hold the fields it added.
constexpr size_t kThirdOptionsSize =
    offsetof(TavrelFilterOptions, onSkippedSheetContext) + sizeof(void*);
// The fourth ends with `onSizedChange`.
constexpr size_t kFourthOptionsSize =
    offsetof(TavrelFilterOptions, onSizedChange) + sizeof(TavrelSizedChangeCallback);
constexpr size_t kSecondStatsSize = offsetof(TavrelFilterStats, cellsKept);

// The stats as far as the caller's struct holds them.
void write_stats(const TavrelFilterOptions& options, const TavrelFilterStats& stats) {
    if (options.size < kSecondOptionsSize || !options.stats) return;
    std::memcpy(options.stats, &stats,
                options.size < kThirdOptionsSize ? kSecondStatsSize : sizeof stats);
}

// The fifth ends with `password`.
constexpr size_t kFifthOptionsSize = offsetof(TavrelFilterOptions, password) + sizeof(const char*);

// The sixth ends with `cellsEmptied`, the seventh with `cellsSkipped`.
constexpr size_t kSixthOptionsSize = offsetof(TavrelFilterOptions, cellsEmptied) + sizeof(int64_t*);
constexpr size_t kSeventhOptionsSize =
    offsetof(TavrelFilterOptions, cellsSkipped) + sizeof(int64_t*);

// The request of exFilterEx: its first version as exFilter's call, with the lists of the second,
// the callbacks of the third and fourth, the password of the fifth and the counts of the sixth
// and seventh.
tavrel::filter::filter_request request_of(const TavrelFilterOptions& options,
                                          tavrel::filter::failure_report* report,
                                          TavrelFilterStats* stats, int64_t* cells_emptied,
                                          int64_t* cells_skipped) {
    tavrel::filter::filter_request request{options.path ? options.path : "",
                                           options.sheetIndex,
                                           options.column,
                                           options.minSize,
                                           options.progress,
                                           options.total,
                                           options.outputPath ? options.outputPath : "",
                                           report};
    if (options.size < kSecondOptionsSize) return request;
    if (options.sheetCount > 0) {
        // no list to read is a list of positions no sheet has
        request.sheet_indexes.assign(options.sheetCount, -1);
        if (options.sheetIndexes) {
            request.sheet_indexes.assign(options.sheetIndexes,
                                         options.sheetIndexes + options.sheetCount);
        }
    }
    request.all_sheets = (options.modes & TavrelModeAllSheets) != 0;
    if (options.columnCount > 0) {
        // a missing entry reads as empty letters, as exFilter's null column does
        request.columns.resize(options.columnCount);
        for (uint32_t i = 0; options.columns && i < options.columnCount; ++i) {
            if (options.columns[i]) request.columns[i] = options.columns[i];
        }
    }
    request.dry_run = (options.modes & TavrelModeDryRun) != 0;
    request.as_shown = (options.modes & TavrelModeAsShown) != 0;
    request.keep_format = (options.modes & TavrelModeKeepFormat) != 0;
    if (options.stats) request.stats = stats;
    request.callbacks.on_change = options.onChange;
    request.callbacks.on_change_context = options.onChangeContext;
    if (options.size < kThirdOptionsSize) return request;
    request.callbacks.on_kept = options.onKept;
    request.callbacks.on_kept_context = options.onKeptContext;
    request.callbacks.on_skipped_sheet = options.onSkippedSheet;
    request.callbacks.on_skipped_sheet_context = options.onSkippedSheetContext;
    if (options.size < kFourthOptionsSize) return request;
    request.callbacks.on_sized_change = options.onSizedChange;
    if (options.size < kFifthOptionsSize) return request;
    if (options.password) {
        const std::string_view password(options.password);
        request.password.assign(password.begin(), password.end());
    }
    if (options.size < kSixthOptionsSize) return request;
    if (options.cellsEmptied) request.cells_emptied = cells_emptied;
    if (options.size < kSeventhOptionsSize) return request;
    if (options.cellsSkipped) request.cells_skipped = cells_skipped;
    return request;
}

void write_failure(TavrelFailure* out, const tavrel::filter::failure_report& report) {
    if (!out) return;
    out->reason = report.reason;
    // cut to fit between two characters, so that the detail stays valid UTF-8
    const std::string_view detail =
        tavrel::text::utf8_prefix(report.detail, sizeof out->detail - 1);
    std::memcpy(out->detail, detail.data(), detail.size());
    out->detail[detail.size()] = '\0';
}

}  // namespace

extern "C" FilterResult exFilterEx(const TavrelFilterOptions* options) {
    if (!options || options->size < kFirstOptionsSize) return FilterOpenFailed;
    tavrel::filter::failure_report report;
    FilterResult result = FilterOpenFailed;
    TavrelFilterStats stats{};
    int64_t cells_emptied = 0, cells_skipped = 0;
    try {
        result = tavrel::filter::run_filter(
            request_of(*options, &report, &stats, &cells_emptied, &cells_skipped));
    } catch (...) {
        report = {TavrelReasonOverMemoryBudget, {}};  // copying the arguments ran out of memory
        stats = {};
        cells_emptied = cells_skipped = 0;
    }
    write_stats(*options, stats);
    if (options->size >= kSixthOptionsSize && options->cellsEmptied) {
        *options->cellsEmptied = cells_emptied;
    }
    if (options->size >= kSeventhOptionsSize && options->cellsSkipped) {
        *options->cellsSkipped = cells_skipped;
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
