// The arguments the filter fuzzer draws for an input: the call's sheet, column, minimum size and
// modes come from the input's bytes, so that a mutation can also change them. The starting
// corpus draws with the same function, to give a workbook of a new shape one copy per mode.
#pragma once

#include <tavrel/engine.h>

#include <cstddef>
#include <cstdint>

namespace tavrel::fuzzing {

struct filter_arguments {
    int32_t sheet;
    const char* column;
    double min_size;
    uint32_t modes;  // 0: exFilter
    bool pass;       // also a pass over several columns and every sheet, dry and real
};

inline constexpr uint32_t kDrawnModes[] = {0, 0, TavrelModeAsShown, TavrelModeKeepFormat,
                                           TavrelModeAsShown | TavrelModeKeepFormat};

inline filter_arguments draw_filter_arguments(const uint8_t* data, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    static const char* const kColumns[] = {"A", "B", "c", "XFD"};
    static const double kSizes[] = {10, 9, 0, -1};
    return {static_cast<int32_t>(hash % 3 == 2 ? 1 : 0), kColumns[(hash >> 4) % 4],
            kSizes[(hash >> 8) % 4], kDrawnModes[(hash >> 16) % 5], (hash >> 12) % 4 == 0};
}

}  // namespace tavrel::fuzzing
