// ASCII case rules for byte strings: only 'A' to 'Z' and 'a' to 'z' change, every other byte
// (UTF-8 and code page 936 bytes included) stays as it is, whatever the locale.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tavrel::text {

constexpr char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Byte for byte, so a double-byte character whose second byte lies from 0x61 to 0x7A changes
// too (such a text names no column either way).
inline std::string upper_case_ascii(std::string bytes) {
    for (char& byte : bytes) byte = ascii_upper(byte);
    return bytes;
}

inline bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    text.remove_prefix(text.size() - suffix.size());
    return std::equal(text.begin(), text.end(), suffix.begin(),
                      [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

}  // namespace tavrel::text
