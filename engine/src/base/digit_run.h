// Reading a run of decimal digits a word at a time: sheets write a number (a row's, a shared
// string's index) in most rows and cells.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavrel::base {

// The decimal digits that lead the eight bytes at `at`: how many (eight for eight or more) and,
// for one to eight, the number they write, worked out for all eight bytes at once where the
// first byte is the lowest of a word.
struct digit_run {
    size_t count;
    uint32_t value;
};
// Forced inline: it stands in the loops over every cell, whose size would otherwise make the
// compiler call it.
#if defined(__GNUC__)
[[gnu::always_inline]] inline digit_run read_digit_run(const char* at);
#endif
inline digit_run read_digit_run(const char* at) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kEach = 0x0101010101010101;
        // a digit's byte becomes 0 to 9, every other byte 10 or more
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        const uint64_t digits = word ^ (kEach * '0');
        const uint64_t others =
            (((digits & (kEach * 0x7f)) + kEach * (0x80 - 10)) | digits) & (kEach * 0x80);
        const size_t count = others == 0 ? 8 : static_cast<size_t>(std::countr_zero(others)) / 8;
        if (count == 0) return {0, 0};
        // the digits moved up to the word's top, zeros before them; then pairs, fours, eight
        uint64_t v = digits << (8 * (8 - count));
        v = (v * 10 + (v >> 8)) & 0x00ff00ff00ff00ff;
        v = (v * 100 + (v >> 16)) & 0x0000ffff0000ffff;
        v = (v * 10000 + (v >> 32)) & 0xffffffff;
        return {count, static_cast<uint32_t>(v)};
    } else {
        digit_run run{0, 0};
        for (; run.count < 8 && at[run.count] >= '0' && at[run.count] <= '9'; ++run.count) {
            run.value = run.value * 10 + static_cast<uint32_t>(at[run.count] - '0');
        }
        return run;
    }
}

}  // namespace tavrel::base
