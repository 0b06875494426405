// Conversions between UTF-16 (window texts) and UTF-8 (engine paths and message texts).
// Portable so that the unit tests run natively; on Windows wchar_t and char16_t share a width.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::app {

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Malformed sequences become U+FFFD, one per offending byte.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace tavrel::app
