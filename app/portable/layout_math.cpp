#include "layout_math.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "number_parsing.h"
#include "utf.h"

namespace tavrel::app {
namespace {

// std::nearbyint rounds in the current rounding mode, which this program never changes from
// round-to-nearest-even.
int round_half_even(double value) {
    return static_cast<int>(std::nearbyint(value));
}

std::string_view trimmed(std::string_view field) {
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t'))
        field.remove_prefix(1);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
    return field;
}

double field_number(std::string_view field) {
    return parse_decimal_text(text::utf8_to_utf16(field));
}

}  // namespace

int scale_design_units(double units, double scale) {
    return round_half_even(units * scale);
}

int centred_start(pixel_span area, int length) {
    int start = area.start + (area.length - length) / 2;
    if (start < area.start) {
        start = area.start;
    } else if (start + length > area.start + area.length) {
        start = area.start + area.length - length;
    }
    return start;
}

font_settings parse_font_text(std::string_view font_text) {
    std::string_view fields[6];
    size_t count = 0;
    while (count < 6) {
        const size_t comma = font_text.find(',');
        fields[count++] = trimmed(font_text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        font_text.remove_prefix(comma + 1);
    }
    font_settings font;
    font.face = fields[0].empty() ? u"SimSun" : text::utf8_to_utf16(fields[0]);
    const double points = field_number(fields[1]);
    font.points = points == 0 ? 9 : points;
    font.bold = field_number(fields[2]) != 0;
    font.italic = field_number(fields[3]) != 0;
    font.underline = field_number(fields[4]) != 0;
    font.strikeout = field_number(fields[5]) != 0;
    return font;
}

int font_height(double points, int logpixels_x, int logpixels_y) {
    if (logpixels_y <= 0) return 0;
    // MulDiv(P, LOGPIXELSY, 72) with P taken whole: P is the points scaled by the aspect
    const auto scaled_points = static_cast<int64_t>(points * logpixels_x) / logpixels_y;
    const int64_t numerator = scaled_points * logpixels_y;
    const int64_t height = (numerator >= 0 ? numerator + 36 : numerator - 36) / 72;
    return -static_cast<int>(height);
}

int frame_lowering(int caption_height_pixels, int logpixels_y) {
    if (logpixels_y <= 0) return 0;
    const int design_height = round_half_even(caption_height_pixels / (logpixels_y / 96.0));
    return round_half_even(design_height / 2.0);
}

}  // namespace tavrel::app
