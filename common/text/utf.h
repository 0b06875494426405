// Conversions between UTF-16 (window texts, Windows paths and consoles) and UTF-8 (engine paths
// and message texts). Portable so that the unit tests run natively; on Windows wchar_t and
// char16_t share a width.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrel::text {

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Malformed sequences become U+FFFD, one per offending byte.
std::u16string utf8_to_utf16(std::string_view text);

// Nothing for malformed UTF-8: a path must name the file it says, never a repaired one.
std::optional<std::u16string> utf8_to_utf16_exact(std::string_view text);

}  // namespace tavrel::text
