// A thin window toolkit: settings records of controls, the map from window handle to record,
// windowless labels and frames painted by their form, a timer bound to the form and fonts
// shared by their settings text.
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
    static ColorSpec rgb(COLORREF value) { return ColorSpec(Kind::rgb, value, 0); }
    static ColorSpec system(int index) { return ColorSpec(Kind::system, 0, index); }
    static ColorSpec none() { return ColorSpec(Kind::none, 0, 0); }

    bool is_default() const { return kind_ == Kind::none; }
    std::optional<COLORREF> resolve() const;
    COLORREF resolve_or(COLORREF fallback) const { return resolve().value_or(fallback); }

  private:
    enum class Kind { none, rgb, system };
    ColorSpec(Kind kind, COLORREF value, int index) : kind_(kind), value_(value), index_(index) {}
    Kind kind_;
    COLORREF value_;
    int index_;
};

// Position and size in design units (pixels at 96 DPI).
struct DesignRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The settings of one child window; the child owns it and frees it with its window.
struct ControlRecord {
    HWND form = nullptr;
    int id = 0;
    std::wstring name;
    std::wstring design_text;
    DesignRect rect;
    ColorSpec text_color = ColorSpec::none();
    ColorSpec background = ColorSpec::none();
    std::string font_spec;
    GdiObject<HBRUSH> brush;  // handed out for WM_CTLCOLOR*
};

// A label or frame that has no window: its form paints it.
struct WindowlessPart {
    enum class Kind { label, frame };
    Kind kind = Kind::label;
    int id = 0;
    std::wstring name;
    std::wstring caption;
    DesignRect rect;
    std::string font_spec;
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
struct TimerRecord {
    int id = 0;
    uint16_t interval_ms = 0;
    std::atomic<bool> enabled{false};
};

// The form's own settings and the parts it owns.
struct FormRecord {
    std::wstring name;
    ColorSpec background = ColorSpec::system(COLOR_BTNFACE);
    HICON big_icon = nullptr;  // shared icons (LR_SHARED): the system frees them
    HICON small_icon = nullptr;
    HWND last_focused = nullptr;
    std::vector<WindowlessPart> parts;
    TimerRecord timer;
};

// Which record belongs to a window handle; only the window thread uses it.
namespace handle_map {
void add_form(HWND window, FormRecord* record);
void remove_form(HWND window);
FormRecord* form(HWND window);
ControlRecord* add_control(HWND window, std::unique_ptr<ControlRecord> record);
void remove_control(HWND window);
ControlRecord* control(HWND window);
}  // namespace handle_map

// The font of a settings text such as "Microsoft YaHei,9,0", made once and kept for the life
// of the process; null when it cannot be made (out of memory included).
HFONT font_for_spec(std::string_view font_text);

// The screen's LOGPIXELSX and LOGPIXELSY.
struct ScreenDpi {
    int x = 96;
    int y = 96;
};
ScreenDpi screen_dpi();

// Progress bars: one end of the range changed, the other kept.
void set_progress_upper(HWND bar, int upper);
void set_progress_lower(HWND bar, int lower);

// Starts or stops the form's timer; window thread only.
void set_timer_enabled(HWND form, TimerRecord& timer, bool enabled);

}  // namespace tavrel::app
