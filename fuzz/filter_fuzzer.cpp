// The whole filter on a mutated workbook: the bytes go to a file, exFilter (or exFilterEx in the
// modes that go by what is shown or keep formatting) runs on it, and
// a call that reports success must have left the source as it was and written a package whose
// entries all extract and whose sheet can be counted again.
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
};

arguments arguments_for(const uint8_t* data, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    static const char* const kColumns[] = {"A", "B", "c", "XFD"};
    static const double kSizes[] = {10, 9, 0, -1};
    static const uint32_t kModes[] = {0, 0, TavrelModeAsShown, TavrelModeKeepFormat,
                                      TavrelModeAsShown | TavrelModeKeepFormat};
    return {static_cast<int32_t>(hash % 3 == 2 ? 1 : 0), kColumns[(hash >> 4) % 4],
            kSizes[(hash >> 8) % 4], kModes[(hash >> 12) % 5]};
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
