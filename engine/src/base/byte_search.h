// The searches the readers make for a few bytes in text, sixteen bytes a step where the
// processor allows. This is the engine's one file of code written for one kind of processor:
// each search has its SSE2 path and its portable path side by side, and the one below them that
// the compiler's target allows is the one `base::` names. Both give the same answer for every
// input, which the tests check by calling the portable path directly.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>

// The one place that decides whether the SSE2 path is built; the tests read it to run that path.
#if defined(__SSE2__)
#include <emmintrin.h>
#define TAVREL_BYTE_SEARCH_SSE2 1
#else
#define TAVREL_BYTE_SEARCH_SSE2 0
#endif

#include "base/always_inline.h"

namespace tavrel::base {

// The bytes one step of the SSE2 path reads.
inline constexpr size_t kBlockBytes = 16;

// Where a search for one byte stopped, and whether one of the bytes it noted came before.
struct noted_stop {
    size_t at;
    bool noted;
};

// Where two runs of ASCII letters and digits end: the one from where the search started, and
// the one from the byte after the first's end (`first` when that is the end of the text).
struct run_ends {
    size_t first;
    size_t second;
};

namespace detail::portable {

TAVREL_ALWAYS_INLINE inline bool is_letter_or_digit(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return static_cast<unsigned char>((byte | 0x20) - 'a') < 26 ||
           static_cast<unsigned char>(byte - '0') < 10;
}

// Where the first of `wanted` lies in `text` from `pos` up to `size`; `size` when none does.
template <std::same_as<char>... Wanted>
TAVREL_ALWAYS_INLINE inline size_t find_first_of(const char* text, size_t pos, size_t size,
                                                 Wanted... wanted) {
    for (; pos < size; ++pos) {
        if (((text[pos] == wanted) || ...)) return pos;
    }
    return size;
}

// Where the first byte from `pos` lies that is one of `wanted` or is not ASCII text (a control
// byte below 0x20, or a byte from 0x80 on); `size` when none does.
template <std::same_as<char>... Wanted>
TAVREL_ALWAYS_INLINE inline size_t find_first_of_or_not_ascii_text(const char* text, size_t pos,
                                                                   size_t size, Wanted... wanted) {
    for (; pos < size; ++pos) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x20 || byte >= 0x80 || ((text[pos] == wanted) || ...)) return pos;
    }
    return size;
}

// Where the first `stop` lies from `pos` (`size` when none does), and whether one of `noted`
// comes before it.
template <std::same_as<char>... Noted>
TAVREL_ALWAYS_INLINE inline noted_stop find_noting(const char* text, size_t pos, size_t size,
                                                   char stop, Noted... noted) {
    bool seen = false;
    for (; pos < size && text[pos] != stop; ++pos) seen = seen || ((text[pos] == noted) || ...);
    return {pos, seen};
}

// Where the first of `wanted` lies among the kBlockBytes bytes at `block`, all of which can be
// read; kBlockBytes when none of them is there.
template <std::same_as<char>... Wanted>
TAVREL_ALWAYS_INLINE inline size_t find_in_block(const char* block, Wanted... wanted) {
    size_t at = 0;
    while (at < kBlockBytes && !((block[at] == wanted) || ...)) ++at;
    return at;
}

// Where the ASCII letters and digits from `pos` end.
TAVREL_ALWAYS_INLINE inline size_t letters_and_digits_end(const char* text, size_t pos,
                                                          size_t size) {
    while (pos < size && is_letter_or_digit(text[pos])) ++pos;
    return pos;
}

// The ends of the run of letters and digits from `pos` and of the run from one byte past it: a
// tag's name and the name of an attribute after one space.
TAVREL_ALWAYS_INLINE inline run_ends letters_and_digits_runs(const char* text, size_t pos,
                                                             size_t size) {
    const size_t first = letters_and_digits_end(text, pos, size);
    return {first, first < size ? letters_and_digits_end(text, first + 1, size) : first};
}

}  // namespace detail::portable

#if TAVREL_BYTE_SEARCH_SSE2
namespace detail::sse2 {

TAVREL_ALWAYS_INLINE inline __m128i load_block(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// 0xFF in each byte of `block` that is one of `first` and `rest`.
template <std::same_as<char>... Rest>
TAVREL_ALWAYS_INLINE inline __m128i equal_any(__m128i block, char first, Rest... rest) {
    __m128i found = _mm_cmpeq_epi8(block, _mm_set1_epi8(first));
    ((found = _mm_or_si128(found, _mm_cmpeq_epi8(block, _mm_set1_epi8(rest)))), ...);
    return found;
}

// One bit for each byte of a block, the first byte the lowest bit.
TAVREL_ALWAYS_INLINE inline unsigned bits_of(__m128i bytes) {
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}

TAVREL_ALWAYS_INLINE inline size_t first_bit(unsigned bits) {
    return static_cast<size_t>(std::countr_zero(bits));
}

template <std::same_as<char>... Wanted>
TAVREL_ALWAYS_INLINE inline size_t find_first_of(const char* text, size_t pos, size_t size,
                                                 Wanted... wanted) {
    for (; pos + kBlockBytes <= size; pos += kBlockBytes) {
        if (const unsigned found = bits_of(equal_any(load_block(text + pos), wanted...))) {
            return pos + first_bit(found);
        }
    }
    return portable::find_first_of(text, pos, size, wanted...);
}

template <std::same_as<char>... Wanted>
TAVREL_ALWAYS_INLINE inline size_t find_first_of_or_not_ascii_text(const char* text, size_t pos,
                                                                   size_t size, Wanted... wanted) {
    for (; pos + kBlockBytes <= size; pos += kBlockBytes) {
        const __m128i bytes = load_block(text + pos);
        // compared as signed bytes, those from 0x80 on are below 0x20 too
        const __m128i other =
            _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)), equal_any(bytes, wanted...));
        if (const unsigned found = bits_of(other)) return pos + first_bit(found);
    }
    return portable::find_first_of_or_not_ascii_text(text, pos, size, wanted...);
}

template <std::same_as<char>... Noted>
TAVREL_ALWAYS_INLINE inline noted_stop find_noting(const char* text, size_t pos, size_t size,
                                                   char stop, Noted... noted) {
    bool seen = false;
    for (; pos + kBlockBytes <= size; pos += kBlockBytes) {
        const __m128i bytes = load_block(text + pos);
        const unsigned stops = bits_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(stop)));
        const unsigned notes = bits_of(equal_any(bytes, noted...));
        if (stops != 0) {
            // the noted bytes before the first stop
            const unsigned before = (stops & (0u - stops)) - 1;
            return {pos + first_bit(stops), seen || (notes & before) != 0};
        }
        seen = seen || notes != 0;
    }
    const noted_stop rest = portable::find_noting(text, pos, size, stop, noted...);
    return {rest.at, seen || rest.noted};
}

template <std::same_as<char>... Wanted>
TAVREL_ALWAYS_INLINE inline size_t find_in_block(const char* block, Wanted... wanted) {
    const unsigned found = bits_of(equal_any(load_block(block), wanted...));
    return found != 0 ? first_bit(found) : kBlockBytes;
}

// One bit for each byte of the block at `at` that is neither an ASCII letter nor a digit.
TAVREL_ALWAYS_INLINE inline unsigned other_than_letters_and_digits(const char* at) {
    const __m128i bytes = load_block(at);
    // a byte is in a range when its distance above the range's start, compared without sign,
    // is at most the range's width
    const __m128i above_a =
        _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i above_0 = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(above_a, _mm_set1_epi8(25)), above_a);
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(above_0, _mm_set1_epi8(9)), above_0);
    return ~bits_of(_mm_or_si128(letter, digit)) & 0xFFFFu;
}

TAVREL_ALWAYS_INLINE inline size_t letters_and_digits_end(const char* text, size_t pos,
                                                          size_t size) {
    for (; pos + kBlockBytes <= size; pos += kBlockBytes) {
        if (const unsigned others = other_than_letters_and_digits(text + pos)) {
            return pos + first_bit(others);
        }
    }
    return portable::letters_and_digits_end(text, pos, size);
}

TAVREL_ALWAYS_INLINE inline run_ends letters_and_digits_runs(const char* text, size_t pos,
                                                             size_t size) {
    if (pos + kBlockBytes <= size) {
        // both ends from one look where the block holds the first run's end
        if (const unsigned others = other_than_letters_and_digits(text + pos)) {
            const size_t first = pos + first_bit(others);
            const unsigned after_first = others & (others - 1);
            return {first, after_first != 0
                               ? pos + first_bit(after_first)
                               : letters_and_digits_end(text, pos + kBlockBytes, size)};
        }
    }
    const size_t first = letters_and_digits_end(text, pos, size);
    return {first, first < size ? letters_and_digits_end(text, first + 1, size) : first};
}

}  // namespace detail::sse2
#endif

// The searches as the readers call them: the SSE2 path where the compiler targets SSE2.
namespace detail {
#if TAVREL_BYTE_SEARCH_SSE2
namespace chosen = sse2;
#else
namespace chosen = portable;
#endif
}  // namespace detail
using detail::chosen::find_first_of;
using detail::chosen::find_first_of_or_not_ascii_text;
using detail::chosen::find_in_block;
using detail::chosen::find_noting;
using detail::chosen::letters_and_digits_end;
using detail::chosen::letters_and_digits_runs;

}  // namespace tavrel::base
