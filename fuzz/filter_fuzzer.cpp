// The whole filter on a mutated workbook: the bytes go to a file, exFilter (or exFilterEx in the
// modes that go by what is shown or keep formatting) runs on it, and
// a call that reports success must have left the source as it was and written a package whose
// entries all extract and whose sheet can be counted again. In the modes, kept runs must arrive
// in the shared strings with their prefixes bound, and keeping formatting must keep the texts
// going by what is shown keeps. One input in four also goes
// through a pass over several columns and every sheet, whose dry run must write nothing and
// report what the real pass changes.
#include <stdlib.h>
#include <tavrel/engine.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "filter_arguments.h"
#include "workbook/workbook.h"
#include "xml/xml_namespaces.h"
#include "xml/xml_scanner.h"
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

using arguments = fuzzing::filter_arguments;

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

// Whether every prefix a part's tags use is bound where it is used (or the part does not read):
// a namespace-aware reader refuses a part that breaks this.
bool prefixes_bound(std::string_view part) {
    xml::namespace_scope scope;
    xml::scanner s(part);
    const auto bound = [&](std::string_view name) {
        return name.find(':') == std::string_view::npos || name.starts_with("xml:") ||
               name.starts_with("xmlns:") || !scope.namespace_of(name).empty();
    };
    for (xml::token t = s.next(); t.kind != xml::token_kind::end_of_input; t = s.next()) {
        if (t.kind == xml::token_kind::error) return true;
        if (t.kind == xml::token_kind::end_tag) scope.leave();
        if (t.kind != xml::token_kind::start_tag && t.kind != xml::token_kind::empty_tag) continue;
        scope.enter(t.attributes);
        if (!bound(t.name)) return false;
        xml::attribute_reader attributes(t.attributes);
        std::string_view name, raw;
        while (attributes.next(name, raw)) {
            if (!bound(name)) return false;
        }
        if (t.kind == xml::token_kind::empty_tag) scope.leave();
    }
    return true;
}

// Whether the XML parts of a package (or its shared strings alone) have every prefix bound.
bool package_prefixes_bound(const std::string& package, bool shared_strings_only) {
    const std::vector<uint8_t> archive(package.begin(), package.end());
    const zip::directory_result directory = zip::read_directory(archive);
    for (const zip::entry& e : directory.entries) {
        const bool wanted =
            shared_strings_only ? e.name == "xl/sharedStrings.xml" : e.name.ends_with(".xml");
        std::string part;
        if (wanted && zip::extract(e, part, uint64_t{1} << 32) == zip::zip_status::ok &&
            !prefixes_bound(part)) {
            return false;
        }
    }
    return true;
}

void record_change(void* context, const char* sheet, const char* cell, const char* before,
                   size_t before_size, const char* after, size_t after_size) {
    static_cast<std::vector<std::string>*>(context)->push_back(
        std::string(sheet) + '\0' + cell + '\0' + std::string(before, before_size) + '\0' +
        std::string(after, after_size));
}

// The options of exFilterEx for the call's sheet, column and minimum, in `modes`.
TavrelFilterOptions call_options(const std::filesystem::path& source, const arguments& args,
                                 uint32_t modes) {
    TavrelFilterOptions options{};
    options.size = sizeof options;
    options.path = source.c_str();
    options.sheetIndex = args.sheet;
    options.column = args.column;
    options.minSize = args.min_size;
    options.modes = modes;
    return options;
}

// The changes a dry run in `modes` lists for the call's sheet and column.
std::vector<std::string> listed_changes(const std::filesystem::path& source, const arguments& args,
                                        uint32_t modes) {
    std::vector<std::string> changes;
    TavrelFilterOptions options = call_options(source, args, modes | TavrelModeDryRun);
    options.onSizedChange = record_change;
    options.onChangeContext = &changes;
    exFilterEx(&options);
    return changes;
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

    const arguments args = fuzzing::draw_filter_arguments(data, size);
    if (args.pass) check_pass(source, output, args.min_size);
    int32_t progress = -7, total = -7;
    FilterResult result = FilterOpenFailed;
    if (args.modes == 0) {
        result =
            exFilter(source.c_str(), args.sheet, args.column, args.min_size, &progress, &total);
    } else {
        TavrelFilterOptions options = call_options(source, args, args.modes);
        options.progress = &progress;
        options.total = &total;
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

    // kept runs copied into the shared strings bring their prefixes' bindings along
    const bool source_bound = package_prefixes_bound(bytes, false);
    if (args.modes & TavrelModeKeepFormat) {
        check(!source_bound || package_prefixes_bound(written, true));
    }
    // keeping the formatting never changes which text is kept (runs whose prefixes are bound to
    // nothing cannot be kept as they were)
    if ((args.modes & TavrelModeAsShown) && source_bound) {
        check(listed_changes(source, args, TavrelModeAsShown) ==
              listed_changes(source, args, TavrelModeAsShown | TavrelModeKeepFormat));
    }
    // nor alone: every change it lists, the window's rule lists alike (which also empties
    // numbers and formulas, and at a minimum above 9 pt rereads a merged cell it wrote)
    if (args.modes == TavrelModeKeepFormat && args.min_size <= 9 && source_bound) {
        const std::vector<std::string> window = listed_changes(source, args, 0);
        for (const std::string& change : listed_changes(source, args, TavrelModeKeepFormat)) {
            check(std::find(window.begin(), window.end(), change) != window.end());
        }
    }

    // and the engine counts the rows of the same sheet in it
    workbook::Workbook copy;
    check(static_cast<bool>(workbook::OpenWorkbook(output.string(), copy)));
    check(workbook::CountSheetRows(copy, workbook::SheetNameAt(copy, args.sheet)).has_value());
    std::filesystem::remove(output, ignored);
    return 0;
}
