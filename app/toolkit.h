// A thin window toolkit: settings records of controls, the map from window handle to record,
// windowless labels and frames painted by their form, a timer bound to the form and fonts
// shared by their settings text.
// Fixed names: ColorSpec keeps the window design's spelling; the rest is snake_case.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handles.h"

namespace tavrel::app {

// A colour setting: an RGB value, a system colour read at each use, or default (the user of
// the colour decides; for GDI+ fills and pens, default draws nothing).
class ColorSpec {
  public:
    static ColorSpec rgb(COLORREF value) { return ColorSpec(category::rgb, value, 0); }
    static ColorSpec system(int index) { return ColorSpec(category::system, 0, index); }
    static ColorSpec none() { return ColorSpec(category::none, 0, 0); }

    bool is_default() const { return kind_ == category::none; }
    std::optional<COLORREF> resolve() const;
    COLORREF resolve_or(COLORREF fallback) const { return resolve().value_or(fallback); }

  private:
    enum class category { none, rgb, system };
    ColorSpec(category kind, COLORREF value, int index)
        : kind_(kind), value_(value), index_(index) {}
    category kind_;
    COLORREF value_;
    int index_;
};

// Position and size in design units (pixels at 96 DPI).
struct design_rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The settings of one child window; the child owns it and frees it with its window.
struct control_record {
    HWND form = nullptr;
    int id = 0;
    std::wstring name;
    std::wstring design_text;
    design_rect rect;
    ColorSpec text_color = ColorSpec::none();
    ColorSpec background = ColorSpec::none();
    std::string font_text;
    gdi_object<HBRUSH> brush;  // handed out for WM_CTLCOLOR*
};

// A label or frame that has no window: its form paints it.
struct windowless_part {
    enum class category { label, frame };
    category kind = category::label;
    int id = 0;
    std::wstring name;
    std::wstring caption;
    design_rect rect;
    std::string font_text;
    ColorSpec text_color = ColorSpec::none();
    ColorSpec background = ColorSpec::none();
    bool visible = true;
    // frames only
    int border_width = 1;
    ColorSpec border_color = ColorSpec::none();
    int corner_radius = 5;
};

// A timer bound to the form. The flag may be cleared from any thread; the form's tick
// dispatch reads it after each tick and sets the system timer again only while it is set.
struct timer_record {
    int id = 0;
    uint16_t interval_ms = 0;
    std::atomic<bool> enabled{false};
};

// The form's own settings and the parts it owns.
struct form_record {
    std::wstring name;
    ColorSpec background = ColorSpec::system(COLOR_BTNFACE);
    HICON big_icon = nullptr;  // shared icons (LR_SHARED): the system frees them
    HICON small_icon = nullptr;
    HWND last_focused = nullptr;
    std::vector<windowless_part> parts;
    timer_record timer;
};

// Which record belongs to a window handle; only the window thread uses it.
namespace handle_map {
void add_form(HWND window, form_record* record);
void remove_form(HWND window);
form_record* form(HWND window);
control_record* add_control(HWND window, std::unique_ptr<control_record> record);
void remove_control(HWND window);
control_record* control(HWND window);
}  // namespace handle_map

// The font of a settings text such as "Microsoft YaHei,9,0", made once and kept for the life
// of the process; null when it cannot be made (out of memory included).
HFONT font_for_text(std::string_view font_text);

// The screen's LOGPIXELSX and LOGPIXELSY.
struct screen_dpi {
    int x = 96;
    int y = 96;
};
screen_dpi read_screen_dpi();

// Progress bars: one end of the range changed, the other kept.
void set_progress_upper(HWND bar, int upper);
void set_progress_lower(HWND bar, int lower);

// Starts or stops the form's timer; window thread only.
void set_timer_enabled(HWND form, timer_record& timer, bool enabled);

}  // namespace tavrel::app
