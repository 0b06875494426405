#include "call/filtered_path.h"

#include <array>

#include "ascii.h"

namespace tavrel::filter {
namespace {

constexpr std::string_view kMark = "_\xE5\xB7\xB2\xE8\xBF\x87\xE6\xBB\xA4";  // "_已过滤"
constexpr std::string_view kDefaultExtension = ".xlsx";
// The extensions a spreadsheet program opens as a workbook: the copy keeps the source's, so
// that a macro-enabled package or a template is not saved under a name that Excel refuses.
constexpr std::array<std::string_view, 4> kKeptExtensions = {".xlsx", ".xlsm", ".xltx", ".xltm"};

}  // namespace

std::string FilteredPath(std::string_view path) {
    std::string out;
    out.reserve(path.size() + kMark.size() + kDefaultExtension.size());
    for (std::string_view extension : kKeptExtensions) {
        if (!text::ends_with_ascii_nocase(path, extension)) continue;
        const size_t stem = path.size() - extension.size();
        out.append(path.substr(0, stem));
        out.append(kMark);
        out.append(path.substr(stem));
        return out;
    }
    out.append(path);
    out.append(kMark);
    out.append(kDefaultExtension);
    return out;
}

}  // namespace tavrel::filter
