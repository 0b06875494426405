// How much text a filter removes is counted in bytes and in characters: the stats report both.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrel::filter {

// A text's length in bytes and in code points: what the stats need of a text that changed.
struct text_length {
    int64_t bytes = 0;
    int64_t points = 0;
    static text_length of(std::string_view text);
    text_length operator+(const text_length& more) const {
        return {bytes + more.bytes, points + more.points};
    }
};

}  // namespace tavrel::filter
