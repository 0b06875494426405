// How the texts of the form become the arguments of one filter call.
#pragma once

#include <cstdint>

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

}  // namespace tavrel::app
