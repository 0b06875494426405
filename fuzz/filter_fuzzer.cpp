// The whole filter on a mutated workbook: the bytes go to a file, exFilter (or exFilterEx in the
// modes that go by what is shown or keep formatting) runs on it, and
// a call that reports success must have left the source as it was and written a package whose
// entries all extract and whose sheet can be counted again. One input in four also goes
// through a pass over several columns and every sheet, whose dry run must write nothing and
// report what the real pass changes.
#include <stdlib.h>
#include <tavrel/engine.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "workbook/workbook.h"
#include "zip/zip_archive.h"

namespace {

using namespace tavrel;

void check(bool condition) {
    if (!condition) std::abort();
}

// One folder per fuzzing process, removed when it exits.
const std::filesystem::path& work_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavrel-fuzz-XXXXXX").string();
        check(::mkdtemp(pattern.data()) != nullptr);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(work_folder(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The call's other arguments come from the bytes, so that a mutation can also change them.
struct arguments {
    int32_t sheet;
    const char* column;
    double min_size;
    uint32_t modes;  // 0: exFilter
    bool pass;       // also a pass over several columns and every sheet, dry and real
};

arguments arguments_for(const uint8_t* data, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    static const char* const kColumns[] = {"A", "B", "c", "XFD"};
    static const double kSizes[] = {10, 9, 0, -1};
    static const uint32_t kModes[] = {0, 0, TavrelModeAsShown, TavrelModeKeepFormat,
                                      TavrelModeAsShown | TavrelModeKeepFormat};
    return {static_cast<int32_t>(hash % 3 == 2 ? 1 : 0), kColumns[(hash >> 4) % 4],
            kSizes[(hash >> 8) % 4], kModes[(hash >> 16) % 5], (hash >> 12) % 4 == 0};
}

struct pass_outcome {
    FilterResult result;
    TavrelFilterStats stats;
    int64_t changes;
};

void count_change(void* context, const char*, const char*, const char*, const char*) {
    ++*static_cast<int64_t*>(context);
}

// exFilterEx over columns A, C and D of every worksheet.
pass_outcome run_pass(const std::filesystem::path& source, double min_size, bool dry) {
    static const char* const kColumns[] = {"A", "C:D"};
    pass_outcome out{FilterOpenFailed, {-1, -1, -1, -1, -1}, 0};
    const std::string path = source.string();
    TavrelFilterOptions options{};
    options.size = sizeof options;
    options.path = path.c_str();
    options.minSize = min_size;
    options.modes = TavrelModeAllSheets;
    if (dry) options.modes |= TavrelModeDryRun;
    options.columns = kColumns;
    options.columnCount = 2;
    options.stats = &out.stats;
    options.onChange = count_change;
    options.onChangeContext = &out.changes;
    out.result = exFilterEx(&options);
    check(out.stats.cellsChanged == out.changes);
    return out;
}

// A dry run writes nothing and tells what the real run then changes.
void check_pass(const std::filesystem::path& source, const std::filesystem::path& output,
                double min_size) {
    const pass_outcome dry = run_pass(source, min_size, true);
    check(dry.result >= FilterOk && dry.result <= FilterNoSheetName);
    check(!std::filesystem::exists(output));
    const pass_outcome real = run_pass(source, min_size, false);
    check(real.result == dry.result || (dry.result == FilterOk && real.result == FilterSaveFailed));
    check(real.stats.rowsWalked == dry.stats.rowsWalked);
    check(real.stats.cellsChanged == dry.stats.cellsChanged);
    check(real.stats.charactersRemoved == dry.stats.charactersRemoved);
    check(real.stats.cellsKept == dry.stats.cellsKept);
    check(real.stats.sheetsSkipped == dry.stats.sheetsSkipped);
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path source = work_folder() / "book.xlsx";
    const std::filesystem::path output =
        work_folder() / "book_\xE5\xB7\xB2\xE8\xBF\x87\xE6\xBB\xA4.xlsx";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        check(static_cast<bool>(out.flush()));
    }
    std::error_code ignored;
    std::filesystem::remove(output, ignored);

    const arguments args = arguments_for(data, size);
    if (args.pass) check_pass(source, output, args.min_size);
    int32_t progress = -7, total = -7;
    FilterResult result = FilterOpenFailed;
    if (args.modes == 0) {
        result =
            exFilter(source.c_str(), args.sheet, args.column, args.min_size, &progress, &total);
    } else {
        TavrelFilterOptions options{};
        options.size = sizeof options;
        options.path = source.c_str();
        options.sheetIndex = args.sheet;
        options.column = args.column;
        options.minSize = args.min_size;
        options.progress = &progress;
        options.total = &total;
        options.modes = args.modes;
        result = exFilterEx(&options);
    }
    check(result >= FilterOk && result <= FilterSaveFailed);
    check(read_all(source) == bytes);
    if (result == FilterOpenFailed || result == FilterRowsFailed) {
        check(progress == -7 && total == -7);
    }
    if (result != FilterOk) {
        check(!std::filesystem::exists(output));
        return 0;
    }
    check(progress == total && total >= 0);

    // the output is a package whose every entry extracts
    const std::string written = read_all(output);
    const std::vector<uint8_t> archive(written.begin(), written.end());
    zip::directory_result directory = zip::read_directory(archive);
    check(directory.status == zip::zip_status::ok);
    for (const zip::entry& e : directory.entries) {
        std::string part;
        check(zip::extract(e, part, uint64_t{1} << 32) == zip::zip_status::ok);
    }

    // and the engine counts the rows of the same sheet in it
    workbook::Workbook copy;
    check(static_cast<bool>(workbook::OpenWorkbook(output.string(), copy)));
    check(workbook::CountSheetRows(copy, workbook::SheetNameAt(copy, args.sheet)).has_value());
    std::filesystem::remove(output, ignored);
    return 0;
}
