#include "layout_math.h"

#include <gtest/gtest.h>

#include "utf.h"

namespace tavrel::app {
namespace {

TEST(layout_math, design_units_round_halves_to_even) {
    EXPECT_EQ(scale_design_units(575, 1.0), 575);
    EXPECT_EQ(scale_design_units(575, 1.25), 719);
    EXPECT_EQ(scale_design_units(194, 1.25), 242);  // 242.5
    EXPECT_EQ(scale_design_units(2, 1.25), 2);      // 2.5
    EXPECT_EQ(scale_design_units(6, 1.25), 8);      // 7.5
    EXPECT_EQ(scale_design_units(-2, 1.25), -2);    // -2.5
    // Text1 at 120 DPI
    EXPECT_EQ(scale_design_units(103, 1.25), 129);
    EXPECT_EQ(scale_design_units(19, 1.25), 24);
    EXPECT_EQ(scale_design_units(357, 1.25), 446);
    EXPECT_EQ(scale_design_units(29, 1.25), 36);
}

TEST(layout_math, centred_start_stays_inside_the_area) {
    EXPECT_EQ(centred_start({0, 1000}, 575), 212);
    EXPECT_EQ(centred_start({0, 1001}, 574), 213);
    EXPECT_EQ(centred_start({100, 1000}, 575), 312);
    EXPECT_EQ(centred_start({0, 400}, 575), 0);  // wider than the area: left edge kept
    EXPECT_EQ(centred_start({0, 575}, 575), 0);
}

TEST(layout_math, font_text_fields_and_defaults) {
    const font_settings regular = parse_font_text("Microsoft YaHei,9,0");
    EXPECT_EQ(regular.face, u"Microsoft YaHei");
    EXPECT_EQ(regular.points, 9);
    EXPECT_FALSE(regular.bold);
    const font_settings bold = parse_font_text(" Microsoft YaHei , 11 , 1 ");
    EXPECT_EQ(bold.face, u"Microsoft YaHei");
    EXPECT_EQ(bold.points, 11);
    EXPECT_TRUE(bold.bold);
    EXPECT_FALSE(bold.italic);
    const font_settings all = parse_font_text(",0,0,1,1,1");
    EXPECT_EQ(all.face, u"SimSun");
    EXPECT_EQ(all.points, 9);
    EXPECT_TRUE(all.italic && all.underline && all.strikeout);
    EXPECT_EQ(parse_font_text("宋体").face, text::utf8_to_utf16("宋体"));
}

TEST(layout_math, font_height_follows_the_screen) {
    EXPECT_EQ(font_height(9, 96, 96), -12);
    EXPECT_EQ(font_height(11, 96, 96), -15);  // 14.67 rounds up
    EXPECT_EQ(font_height(9, 120, 120), -15);
    EXPECT_EQ(font_height(11, 120, 120), -18);  // 18.33
}

TEST(layout_math, frame_is_lowered_by_half_a_line) {
    EXPECT_EQ(frame_lowering(17, 96), 8);   // 8.5 to even
    EXPECT_EQ(frame_lowering(21, 120), 8);  // 16.8 -> 17 -> 8.5 -> 8
    EXPECT_EQ(frame_lowering(0, 96), 0);
}

}  // namespace
}  // namespace tavrel::app
