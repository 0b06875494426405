// The block searches the readers make, each path on its own over one table of cases: the
// portable path through its seam in the header, and the SSE2 path where the build compiles it.
// A case sits at every offset of the first blocks, in texts of every length around a block's,
// among bytes from 0x80 on (which a signed compare takes for small ones); every text is a buffer
// of exactly its length, so that a read past its end shows under the address sanitizer.
#include "base/byte_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::base {
namespace {

// Each path as the tests call it: a type whose members are the searches of its namespace.
#define TAVREL_FORWARD(path, search)          \
    template <typename... Args>               \
    static auto search(Args... args) {        \
        return detail::path::search(args...); \
    }
#define TAVREL_SEARCH_PATH(path)                              \
    struct path##_path {                                      \
        static constexpr const char* kName = #path;           \
        TAVREL_FORWARD(path, find_first_of)                   \
        TAVREL_FORWARD(path, find_first_of_or_not_ascii_text) \
        TAVREL_FORWARD(path, find_noting)                     \
        TAVREL_FORWARD(path, find_in_block)                   \
        TAVREL_FORWARD(path, letters_and_digits_runs)         \
    };

TAVREL_SEARCH_PATH(portable)
#if TAVREL_BYTE_SEARCH_SSE2
TAVREL_SEARCH_PATH(sse2)
#endif

// Lengths around one, two and three blocks.
const std::vector<size_t> kLengths = {0, 1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 50};

// A text of exactly `length` bytes of `filler`, `marks` put at their offsets where they fit.
struct text_buffer {
    text_buffer(size_t length, char filler, std::vector<std::pair<size_t, char>> marks = {})
        : bytes(new char[length == 0 ? 1 : length]), size(length) {
        for (size_t i = 0; i < length; ++i) bytes[i] = filler;
        for (const auto& [at, c] : marks) {
            if (at < length) bytes[at] = c;
        }
    }
    std::unique_ptr<char[]> bytes;
    size_t size;
};

template <typename Path>
void check_first_of() {
    // fillers with the high bit set, one of them a needle's byte plus 0x80
    for (const char filler : {'a', '\x80', '\xBC', '\xA6', '\xFF'}) {
        for (const char needle : {'<', '&', '"'}) {
            for (const size_t length : kLengths) {
                for (size_t at = 0; at <= length; ++at) {
                    // a second needle after the first must not be the one found
                    const text_buffer text(length, filler, {{at, needle}, {at + 1, '<'}});
                    ASSERT_EQ(Path::find_first_of(text.bytes.get(), 0, text.size, '<', '&', '"'),
                              at)
                        << Path::kName << " filler " << int(filler) << " needle " << needle
                        << " length " << length << " at " << at;
                    // nor one before where the search starts
                    if (at == length) continue;
                    ASSERT_EQ(
                        Path::find_first_of(text.bytes.get(), at + 1, text.size, '<', '&', '"'),
                        std::min(at + 1, length))
                        << Path::kName << " filler " << int(filler) << " needle " << needle
                        << " length " << length << " from " << at + 1;
                }
            }
        }
    }
}

template <typename Path>
void check_first_of_or_not_ascii_text() {
    for (const char filler : {'a', ' ', '~', '\x7F'}) {
        for (const char stop : {'&', '_', '\x1F', '\0', '\x80', '\xC3', '\xFF'}) {
            for (const size_t length : kLengths) {
                for (size_t at = 0; at <= length; ++at) {
                    const text_buffer text(length, filler, {{at, stop}});
                    ASSERT_EQ(Path::find_first_of_or_not_ascii_text(text.bytes.get(), 0, text.size,
                                                                    '&', '<', '>', '_'),
                              at)
                        << Path::kName << " filler " << int(filler) << " stop " << int(stop)
                        << " length " << length << " at " << at;
                }
            }
        }
    }
}

template <typename Path>
void check_noting() {
    for (const char filler : {'a', '\x80', '\xBC', '\xFF'}) {
        for (const char noted : {'&', '\r', '_'}) {
            for (const size_t length : kLengths) {
                for (size_t stop_at = 0; stop_at <= length; ++stop_at) {
                    // a noted byte just before the stop, at it (the stop wins) and after it
                    for (const size_t noted_at :
                         {stop_at == 0 ? length : stop_at - 1, stop_at + 1, stop_at + 16, length}) {
                        const text_buffer text(length, filler, {{noted_at, noted}, {stop_at, '<'}});
                        const noted_stop found =
                            Path::find_noting(text.bytes.get(), 0, text.size, '<', '&', '\r', '_');
                        ASSERT_EQ(found.at, stop_at) << Path::kName << " length " << length;
                        ASSERT_EQ(found.noted, noted_at < stop_at)
                            << Path::kName << " filler " << int(filler) << " length " << length
                            << " stop " << stop_at << " noted " << noted_at;
                    }
                }
            }
        }
    }
}

template <typename Path>
void check_in_block() {
    for (const char filler : {'a', '\x80', '\xA2', '\xFF'}) {
        for (const char needle : {'"', '<', '&'}) {
            for (size_t at = 0; at <= kBlockBytes; ++at) {
                const text_buffer block(kBlockBytes, filler, {{at, needle}, {at + 1, '&'}});
                ASSERT_EQ(Path::find_in_block(block.bytes.get(), '"', '<', '&'), at)
                    << Path::kName << " filler " << int(filler) << " at " << at;
            }
        }
    }
}

template <typename Path>
void check_letters_and_digits() {
    // bytes next to the ranges, and bytes from 0x80 on that are a letter or a digit plus 0x80 or
    // whose low bits a case fold would take for one
    for (const char other :
         {' ', '/', '=', '@', '[', '`', '{', ':', '\x80', '\xC1', '\xE1', '\xB0', '\xFF'}) {
        for (const char filler : {'a', 'Z', '0', '9'}) {
            for (const size_t length : kLengths) {
                for (size_t first = 0; first <= length; ++first) {
                    for (const size_t second : {first + 1, first + 2, first + 17, length}) {
                        const text_buffer text(length, filler, {{first, other}, {second, other}});
                        const run_ends ends =
                            Path::letters_and_digits_runs(text.bytes.get(), 0, text.size);
                        const size_t expected_second =
                            first >= length ? length : std::min(second, length);
                        ASSERT_EQ(ends.first, first)
                            << Path::kName << " other " << int(other) << " length " << length;
                        ASSERT_EQ(ends.second, expected_second)
                            << Path::kName << " other " << int(other) << " length " << length
                            << " first " << first << " second " << second;
                    }
                }
            }
        }
    }
}

template <typename Path>
void check_every_search() {
    check_first_of<Path>();
    check_first_of_or_not_ascii_text<Path>();
    check_noting<Path>();
    check_in_block<Path>();
    check_letters_and_digits<Path>();
}

TEST(byte_search, portable_path_finds_every_case) {
    check_every_search<portable_path>();
}

TEST(byte_search, sse2_path_finds_every_case) {
#if TAVREL_BYTE_SEARCH_SSE2
    check_every_search<sse2_path>();
#else
    GTEST_SKIP() << "this build compiles the portable path alone";
#endif
}

}  // namespace
}  // namespace tavrel::base
