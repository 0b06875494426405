// The arithmetic of the main window's layout: design units scaled by the screen DPI, centring
// on the work area and font settings given as text.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::app {

// A design unit is one pixel at 96 DPI; scaled values round to nearest, halves to even, so
// that 194 design units at 120 DPI give 242 pixels.
int scale_design_units(double units, double scale);

struct pixel_span {
    int start = 0;
    int length = 0;
};

// Where a window of `length` pixels starts when centred on `area`: half the difference, cut
// toward zero, then kept inside the area on the left (top) first and the right (bottom) next.
int centred_start(pixel_span area, int length);

// "face,points,bold,italic,underline,strikeout"; missing trailing fields read as 0, an empty
// face as "SimSun" and 0 points as 9.
struct font_settings {
    std::u16string face;
    double points = 9;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
};
font_settings parse_font_text(std::string_view font_text);

// The LOGFONT height of a font of `points` on a screen with the given LOGPIXELS: points are
// scaled by the aspect (integer division) and the height is negative (character height).
int font_height(double points, int logpixels_x, int logpixels_y);

// The lowering of a frame's outline below its top, in design units: half the caption line
// height measured in pixels, each step rounded to nearest, halves to even.
int frame_lowering(int caption_height_pixels, int logpixels_y);

}  // namespace tavrel::app
