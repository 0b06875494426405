/*
 * Builds the output name in one left-to-right pass over the source path, falling back to a
 * case-insensitive look at its end only when that pass replaced nothing.
 */
#include "filter/filtered_path.h"

namespace tavrel::filter {
namespace {

constexpr std::string_view kExtension = ".xlsx";
constexpr std::string_view kMark = "_\xE5\xB7\xB2\xE8\xBF\x87\xE6\xBB\xA4";  // "_已过滤"

bool ends_with_extension_any_case(std::string_view path) {
    if (path.size() < kExtension.size()) return false;
    std::string_view tail = path.substr(path.size() - kExtension.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        // Folds ASCII letters only, so the bytes of UTF-8 characters pass unchanged and no locale
        // matters.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kExtension[i]) return false;
    }
    return true;
}

}  // namespace

std::string FilteredPath(std::string_view path) {
    std::string out;
    out.reserve(path.size() + 2 * kMark.size());
    size_t pos = 0;
    bool replaced = false;
    for (size_t found = path.find(kExtension); found != std::string_view::npos;
         found = path.find(kExtension, pos)) {
        out.append(path.substr(pos, found - pos));
        out.append(kMark);
        out.append(kExtension);
        pos = found + kExtension.size();
        replaced = true;
    }
    // With no match `pos` is still 0, so `out` now holds the whole path, which the last fallback
    // extends: "a.xls" gives "a.xls_已过滤.xlsx".
    out.append(path.substr(pos));
    if (replaced) return out;
    if (ends_with_extension_any_case(path)) {
        out = std::string(path.substr(0, path.size() - kExtension.size()));
        out.append(kMark);
        // Taken from the path, not `kExtension`, to keep its case: "A.XLSX" gives "A_已过滤.XLSX".
        out.append(path.substr(path.size() - kExtension.size()));
        return out;
    }
    out.append(kMark);
    out.append(kExtension);
    return out;
}

}  // namespace tavrel::filter
