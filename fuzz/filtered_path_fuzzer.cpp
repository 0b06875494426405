// The output name: never the source's own name, changed only at its end, and the C wrapper
// gives the same text, cut to the buffer it is given.
#include <tavrel/engine.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "call/filtered_path.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

constexpr std::string_view kMark = "_\xE5\xB7\xB2\xE8\xBF\x87\xE6\xBB\xA4";

bool ends_with_any_case(std::string_view text, std::string_view lower_suffix) {
    if (text.size() < lower_suffix.size()) return false;
    std::string lower(text.substr(text.size() - lower_suffix.size()));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == lower_suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const std::string out = tavrel::filter::FilteredPath(path);

    check(out != path);
    // only the end of the name changes: a workbook extension stays last, with the mark before
    // it; any other name gets the mark and ".xlsx" appended
    size_t kept_extension = 0;
    for (std::string_view extension : {".xlsx", ".xlsm", ".xltx", ".xltm"}) {
        if (ends_with_any_case(path, extension)) kept_extension = extension.size();
    }
    const size_t stem = path.size() - kept_extension;
    check(out.starts_with(path.substr(0, stem)));
    check(out.substr(stem, kMark.size()) == kMark);
    if (kept_extension > 0) {
        check(out.size() == path.size() + kMark.size());
        check(out.ends_with(path.substr(stem)));
    } else {
        check(out.size() == path.size() + kMark.size() + 5);
        check(out.ends_with(".xlsx"));
    }

    // the C wrapper stops at the first NUL and cuts to its buffer
    const std::string c_path(path.substr(0, path.find('\0')));
    const std::string expected = tavrel::filter::FilteredPath(c_path);
    check(TavrelFilteredPath(c_path.c_str(), nullptr, 0) == expected.size());
    const size_t capacity = size % (expected.size() + 2);
    std::vector<char> buffer(capacity + 1, '\x7f');
    check(TavrelFilteredPath(c_path.c_str(), buffer.data(), capacity) == expected.size());
    if (capacity > 0) {
        const size_t kept = std::min(expected.size(), capacity - 1);
        check(std::memcmp(buffer.data(), expected.data(), kept) == 0 && buffer[kept] == '\0');
    }
    check(buffer[capacity] == '\x7f');
    return 0;
}
