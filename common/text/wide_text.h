// Texts of the Windows API (wchar_t, UTF-16 there) through the portable conversions of utf.h.
#pragma once

#ifdef _WIN32

#include <optional>
#include <string>
#include <string_view>

#include "utf.h"

namespace tavrel::text {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows texts are UTF-16");

// The same text seen as char16_t, as the portable readers take it.
inline std::u16string_view as_u16(std::wstring_view wide) {
    return {reinterpret_cast<const char16_t*>(wide.data()), wide.size()};
}

inline std::string wide_to_utf8(std::wstring_view wide) {
    return utf16_to_utf8(as_u16(wide));
}

inline std::wstring utf8_to_wide(std::string_view utf8) {
    const std::u16string wide = utf8_to_utf16(utf8);
    return {wide.begin(), wide.end()};
}

inline std::optional<std::wstring> utf8_to_wide_exact(std::string_view utf8) {
    const std::optional<std::u16string> wide = utf8_to_utf16_exact(utf8);
    if (!wide) return std::nullopt;
    return std::wstring(wide->begin(), wide->end());
}

}  // namespace tavrel::text

#endif
