/*
 * Takes a text's two lengths, both widened to 64 bits for summing.
 */
#include "filter/text_length.h"

#include "code_points.h"

namespace tavrel::filter {

text_length text_length::of(std::string_view text) {
    return {static_cast<int64_t>(text.size()), static_cast<int64_t>(text::count_code_points(text))};
}

}  // namespace tavrel::filter
