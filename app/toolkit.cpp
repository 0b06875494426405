#include "toolkit.h"

#include <commctrl.h>

#include <functional>
#include <map>
#include <new>
#include <unordered_map>

#include "layout_math.h"

namespace tavrel::app {

std::optional<COLORREF> ColorSpec::resolve() const {
    switch (kind_) {
        case category::rgb:
            return value_;
        case category::system:
            return GetSysColor(index_);
        case category::none:
            break;
    }
    return std::nullopt;
}

namespace handle_map {
namespace {

std::unordered_map<HWND, form_record*>& forms() {
    static std::unordered_map<HWND, form_record*> map;
    return map;
}

std::unordered_map<HWND, std::unique_ptr<control_record>>& controls() {
    static std::unordered_map<HWND, std::unique_ptr<control_record>> map;
    return map;
}

}  // namespace

void add_form(HWND window, form_record* record) {
    forms()[window] = record;
}
void remove_form(HWND window) {
    forms().erase(window);
}
form_record* form(HWND window) {
    const auto found = forms().find(window);
    return found == forms().end() ? nullptr : found->second;
}

control_record* add_control(HWND window, std::unique_ptr<control_record> record) {
    auto& slot = controls()[window];
    slot = std::move(record);
    return slot.get();
}
void remove_control(HWND window) {
    controls().erase(window);
}
control_record* control(HWND window) {
    const auto found = controls().find(window);
    return found == controls().end() ? nullptr : found->second.get();
}

}  // namespace handle_map

screen_dpi read_screen_dpi() {
    window_dc screen(nullptr);
    return {GetDeviceCaps(screen.get(), LOGPIXELSX), GetDeviceCaps(screen.get(), LOGPIXELSY)};
}

namespace {

HFONT make_font(std::string_view font_text) {
    // keyed by the exact text: controls with the same text share one font
    static std::map<std::string, gdi_object<HFONT>, std::less<>> fonts;
    if (const auto found = fonts.find(font_text); found != fonts.end()) return found->second.get();

    const font_settings settings = parse_font_text(font_text);
    const screen_dpi dpi = read_screen_dpi();
    const int scaled_points = dpi.y > 0 ? static_cast<int>(settings.points * dpi.x) / dpi.y : 0;
    LOGFONTW font{};
    font.lfHeight = font_height(settings.points, dpi.x, dpi.y);
    font.lfWeight = settings.bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = settings.italic;
    font.lfUnderline = settings.underline;
    font.lfStrikeOut = settings.strikeout;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_TT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = scaled_points > 15 ? ANTIALIASED_QUALITY : DEFAULT_QUALITY;
    font.lfPitchAndFamily = DEFAULT_PITCH;
    const size_t face_length = std::min<size_t>(settings.face.size(), LF_FACESIZE - 1);
    for (size_t i = 0; i < face_length; ++i) font.lfFaceName[i] = settings.face[i];

    gdi_object<HFONT> made(CreateFontIndirectW(&font));
    if (!made.get()) return nullptr;  // not kept: the control shows the system font
    return fonts.emplace(std::string(font_text), std::move(made)).first->second.get();
}

}  // namespace

HFONT font_for_text(std::string_view font_text) {
    try {
        return make_font(font_text);
    } catch (const std::bad_alloc&) {
        return nullptr;  // out of memory counts as a font that cannot be made
    }
}

void set_progress_upper(HWND bar, int upper) {
    PBRANGE range{};
    SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    SendMessageW(bar, PBM_SETRANGE32, static_cast<WPARAM>(range.iLow), upper);
}

void set_progress_lower(HWND bar, int lower) {
    PBRANGE range{};
    SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    SendMessageW(bar, PBM_SETRANGE32, static_cast<WPARAM>(lower), range.iHigh);
}

void set_timer_enabled(HWND form, timer_record& timer, bool enabled) {
    timer.enabled.store(enabled, std::memory_order_relaxed);
    KillTimer(form, static_cast<UINT_PTR>(timer.id));
    if (enabled && timer.interval_ms > 0) {
        SetTimer(form, static_cast<UINT_PTR>(timer.id), timer.interval_ms, nullptr);
    }
}

}  // namespace tavrel::app
