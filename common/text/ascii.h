// ASCII rules for byte strings: case, hex digits and plain-ASCII tests. Only 'A' to 'Z' and
// 'a' to 'z' change case; every other byte (UTF-8 and code page 936 bytes included) stays as it
// is, whatever the locale, so that part names, extensions and cell names compare the same way
// on every machine.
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
inline std::string upper_case_ascii(std::string_view text) {
    std::string bytes(text);
    for (char& byte : bytes) byte = ascii_upper(byte);
    return bytes;
}

inline std::string lower_case_ascii(std::string_view text) {
    std::string bytes(text);
    for (char& byte : bytes) byte = ascii_lower(byte);
    return bytes;
}

inline bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

inline bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equal_ascii_nocase(text.substr(text.size() - suffix.size()), suffix);
}

inline bool is_ascii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The value of a hexadecimal digit of either case, -1 for any other byte.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace tavrel::text
