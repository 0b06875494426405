// How the texts of the form become the arguments of one filter call.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel::app {

// The sheet box holds a 1-based number; anything below 1 (empty and non-numeric texts
// included) is corrected to the first sheet.
constexpr bool sheet_number_needs_correction(int32_t number) {
    return number < 1;
}

// The engine counts sheets from 0.
constexpr int32_t sheet_index_from_number(int32_t number) {
    return static_cast<int32_t>(static_cast<uint32_t>(number) - 1u);
}

// Column letters as the engine is given them: every byte 'a' to 'z' becomes 'A' to 'Z' and every
// other byte stays. The bytes are code page 936, whose double-byte characters may have a second
// byte from 0x40 on: one from 0x61 to 0x7A is upper-cased too and the character becomes another
// (such a text names no column either way).
std::string upper_case_ascii_letters(std::string bytes);

}  // namespace tavrel::app
