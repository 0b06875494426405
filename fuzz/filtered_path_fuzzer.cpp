// The output name: never the source's own name, 10 bytes longer per ".xlsx" it replaces, and
// the C wrapper gives the same text, cut to the buffer it is given.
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

#include "filter/filtered_path.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

constexpr std::string_view kMark = "_\xE5\xB7\xB2\xE8\xBF\x87\xE6\xBB\xA4";

size_t occurrences(std::string_view text, std::string_view what) {
    size_t count = 0;
    for (size_t pos = text.find(what); pos != std::string_view::npos;
         pos = text.find(what, pos + what.size())) {
        ++count;
    }
    return count;
}

bool ends_with_any_case(std::string_view text, std::string_view lower_suffix) {
    std::string lower(text.substr(text.size() - std::min(text.size(), lower_suffix.size())));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == lower_suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const std::string out = tavrel::filter::FilteredPath(path);

    check(out != path);
    check(out.find(kMark) != std::string::npos);
    const size_t replaced = occurrences(path, ".xlsx");
    if (replaced > 0) {
        check(out.size() == path.size() + replaced * kMark.size());
        if (path.ends_with(".xlsx")) check(out.ends_with(std::string(kMark) + ".xlsx"));
    } else {
        check(out.size() ==
              path.size() + kMark.size() + (ends_with_any_case(path, ".xlsx") ? 0 : 5));
        check(ends_with_any_case(out, ".xlsx"));
        check(out.starts_with(
            path.substr(0, path.size() - (ends_with_any_case(path, ".xlsx") ? 5 : 0))));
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
