#include "filter_job.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "file_kind.h"
#include "texts.h"

namespace tavrel::cli {
namespace {

// Creates the folders an output path needs; the OS error when that fails.
std::string create_output_folder(const std::string& output_path) {
    const std::filesystem::path folder =
        std::filesystem::path(std::u8string(output_path.begin(), output_path.end())).parent_path();
    std::error_code error;
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    return error ? error.message() : std::string();
}

// The texts come with their lengths, so that one holding U+0000 is listed whole.
void TAVREL_CDECL record_change(void* context, const char* sheet, const char* cell,
                                const char* before, size_t before_size, const char* after,
                                size_t after_size) {
    static_cast<std::vector<cell_change>*>(context)->push_back(
        {sheet, cell, std::string(before, before_size), std::string(after, after_size)});
}

void TAVREL_CDECL record_kept(void* context, const char* sheet, const char* cell, int32_t why,
                              const char* table) {
    static_cast<std::vector<kept_cell>*>(context)->push_back({sheet, cell, why, table});
}

void TAVREL_CDECL record_skipped_sheet(void* context, const char* sheet, int32_t why) {
    static_cast<std::vector<skipped_sheet>*>(context)->push_back({sheet, why});
}

}  // namespace

std::string filtered_path(const std::string& path) {
    const size_t length = TavrelFilteredPath(path.c_str(), nullptr, 0);
    std::string out(length + 1, '\0');
    TavrelFilteredPath(path.c_str(), out.data(), out.size());
    out.resize(length);
    return out;
}

filter_outcome run_filter(const filter_request& request, filter_counters& counters) {
    counters.preset();
    const auto start = std::chrono::steady_clock::now();
    filter_outcome outcome;
    outcome.output_path =
        request.output_path.empty() ? filtered_path(request.path) : request.output_path;
    TavrelFailure failure{};
    if (request.skip) return outcome;
    if (!request.problem.empty()) {
        outcome.result =
            is_output_reason(request.problem_reason) ? FilterSaveFailed : FilterOpenFailed;
        outcome.reason = request.problem_reason;
        outcome.detail = request.problem;
        return outcome;
    }
    if (!request.output_path.empty() && !request.dry_run) {
        if (std::string error = create_output_folder(request.output_path); !error.empty()) {
            outcome.result = FilterSaveFailed;
            outcome.reason = TavrelReasonCannotWrite;
            outcome.detail = std::move(error);
            return outcome;
        }
    }
    TavrelFilterOptions options{};
    options.size = sizeof options;
    options.path = request.path.c_str();
    options.sheetIndex = request.sheet_index;
    options.column = request.column.c_str();
    options.minSize = request.min_size;
    options.progress = counters.progress_address();
    options.total = counters.total_address();
    options.outputPath = request.output_path.empty() ? nullptr : request.output_path.c_str();
    options.failure = &failure;
    options.password = request.password;
    std::vector<const char*> columns;
    for (const std::string& column : request.columns) columns.push_back(column.c_str());
    options.columns = columns.data();
    options.columnCount = static_cast<uint32_t>(columns.size());
    options.sheetIndexes = request.sheet_indexes.data();
    options.sheetCount = static_cast<uint32_t>(request.sheet_indexes.size());
    if (request.dry_run) options.modes |= TavrelModeDryRun;
    if (request.all_sheets) options.modes |= TavrelModeAllSheets;
    if (request.as_shown) options.modes |= TavrelModeAsShown;
    if (request.keep_format) options.modes |= TavrelModeKeepFormat;
    // every run says what it changed, and how many cells it emptied; the changed cells' texts
    // only when they are listed, as the engine counts faster without them
    options.stats = &outcome.stats;
    options.cellsEmptied = &outcome.cells_emptied;
    options.cellsSkipped = &outcome.cells_skipped;
    if (request.list_changes) {
        options.onSizedChange = record_change;
        options.onChangeContext = &outcome.changes;
        options.onKept = record_kept;
        options.onKeptContext = &outcome.kept;
    }
    options.onSkippedSheet = record_skipped_sheet;
    options.onSkippedSheetContext = &outcome.skipped_sheets;
    outcome.result = exFilterEx(&options);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.progress = counters.progress();
    outcome.total = counters.total();
    outcome.reason = outcome.result == FilterOpenFailed || outcome.result == FilterRowsFailed
                         ? recognised_reason(request.path, failure.reason)
                         : failure.reason;
    outcome.detail = failure.detail;
    return outcome;
}

}  // namespace tavrel::cli
