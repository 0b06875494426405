/*
 * Turns the engine's refusal of a file into a more telling reason, from the cheapest evidence to
 * the dearest. The path's ending is tried first, and the contents are read only for a ZIP without
 * a workbook whose name settled nothing. That reading takes a piece of each end of the file: the
 * start shows an OpenDocument type, the end a Numbers entry name. Whenever no rule matches, the
 * engine's reason passes through unchanged.
 */
#include "file_kind.h"

#include <tavrel/engine.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "ascii.h"
#include "texts.h"

namespace tavrel::cli {
namespace {

namespace fs = std::filesystem;

// An OpenDocument package opens with an uncompressed entry "mimetype" naming its type.
constexpr std::string_view kOdfStart = "PK\x03\x04";
constexpr std::string_view kOdfSpreadsheet =
    "mimetypeapplication/vnd.oasis.opendocument.spreadsheet";
// A Numbers document (since 2013 one ZIP file) keeps its tables under Index/.
constexpr std::string_view kNumbersEntry = "Index/Document.iwa";
constexpr size_t kTailBytes = 64 * 1024;  // where a ZIP's directory of names is

bool has_extension(const std::string& path, std::initializer_list<std::string_view> extensions) {
    for (std::string_view extension : extensions) {
        if (text::ends_with_ascii_nocase(path, extension)) return true;
    }
    return false;
}

struct file_ends {
    std::string head, tail;
};

// Reads up to 128 bytes from the start and up to kTailBytes from the end; in a short file the two
// overlap. A file that does not open gives two empty strings, which match neither signature.
file_ends read_ends(const std::string& path) {
    std::ifstream in(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    file_ends ends;
    if (!in) return ends;
    ends.head.resize(128);
    in.read(ends.head.data(), static_cast<std::streamsize>(ends.head.size()));
    ends.head.resize(static_cast<size_t>(in.gcount()));
    // A file under 128 bytes leaves the stream in a failed state after the first read, and the
    // seek would then fail too.
    in.clear();
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::streamoff>(in.tellg());
    // A file of 100,000 bytes is read from 34,464 on; one of 65,536 or less from 0.
    const std::streamoff start =
        size > static_cast<std::streamoff>(kTailBytes) ? size - kTailBytes : 0;
    in.seekg(start);
    ends.tail.resize(static_cast<size_t>(size - start));
    in.read(ends.tail.data(), static_cast<std::streamsize>(ends.tail.size()));
    ends.tail.resize(static_cast<size_t>(in.gcount()));
    return ends;
}

// The type must end within the 128 bytes of the head: 30 + 8 for the name + 46 for the type is 84.
// As only the beginning is compared, a longer type such as the spreadsheet template's matches as
// well.
bool is_open_document_spreadsheet(const file_ends& ends) {
    // the local header is 30 bytes, then the name, then (stored) the type
    return ends.head.starts_with(kOdfStart) && ends.head.size() > 30 &&
           std::string_view(ends.head).substr(30).starts_with(kOdfSpreadsheet);
}

}  // namespace

int32_t recognised_reason(const std::string& path, int32_t engine_reason) {
    if (engine_reason == TavrelReasonUnreadable && is_numbers_package_name(path)) {
        // The error_code overload keeps a failed lookup from throwing; it counts as no folder, and
        // the engine's reason is returned below.
        std::error_code error;
        if (fs::is_directory(fs::path(std::u8string(path.begin(), path.end())), error)) {
            return kReasonNumbers;
        }
    }
    const bool not_a_workbook = engine_reason == TavrelReasonNotZip ||
                                engine_reason == TavrelReasonNoWorkbook ||
                                engine_reason == TavrelReasonLegacyWorkbook;
    if (!not_a_workbook) return engine_reason;
    // WPS writes .et as a compound file, like .xls: its name tells the two apart
    if (has_extension(path, {".et", ".ett"})) return kReasonWpsSpreadsheet;
    // Must follow the .et test: both kinds arrive with this reason, and returning earlier would
    // report a WPS file as a legacy workbook.
    if (engine_reason == TavrelReasonLegacyWorkbook) return engine_reason;
    if (has_extension(path, {".numbers"})) return kReasonNumbers;
    if (has_extension(path, {".ods", ".ots", ".fods"})) return kReasonOpenDocument;
    // Without a ZIP there is no entry to look for, so the name alone decides and the file stays
    // unopened.
    if (engine_reason == TavrelReasonNotZip) {
        return has_extension(path, {".csv", ".tsv", ".tab", ".txt"}) ? kReasonTextTable
                                                                     : engine_reason;
    }
    const file_ends ends = read_ends(path);
    if (is_open_document_spreadsheet(ends)) return kReasonOpenDocument;
    // A ZIP's central directory, with the entry names uncompressed, lies at the end of the file,
    // so a plain search of the tail finds the name.
    if (ends.tail.find(kNumbersEntry) != std::string::npos) return kReasonNumbers;
    return engine_reason;
}

bool is_numbers_package_name(const std::string& path) {
    // A folder may be given with slashes at its end: "a.numbers/" is compared as "a.numbers".
    std::string_view name = path;
    while (name.ends_with('/')) name.remove_suffix(1);
    return text::ends_with_ascii_nocase(name, ".numbers");
}

}  // namespace tavrel::cli
