#include "form1_paint.h"

// clang-format off
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <cmath>

#include "layout_math.h"

namespace tavrel::app {
namespace {

// Pixels per design unit of the device being painted.
struct paint_scale {
    double x = 1;
    double y = 1;
};

int round_pixel(double value) {
    return static_cast<int>(std::nearbyint(value));
}

RECT pixel_rect(double x, double y, double width, double height, paint_scale scale) {
    return {round_pixel(x * scale.x), round_pixel(y * scale.y), round_pixel((x + width) * scale.x),
            round_pixel((y + height) * scale.y)};
}

Gdiplus::Color opaque(COLORREF colour) {
    return Gdiplus::Color(255, GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

void draw_label(HDC dc, const windowless_part& label, paint_scale scale) {
    const HFONT font = font_for_text(label.font_text);
    selected_object selected_font(dc,
                                  font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    if (const auto colour = label.text_color.resolve()) SetTextColor(dc, *colour);
    RECT area = pixel_rect(label.rect.x, label.rect.y, label.rect.width, label.rect.height, scale);
    // an ampersand marks a mnemonic; text that does not fit is cut at the rectangle
    DrawTextW(dc, label.caption.c_str(), static_cast<int>(label.caption.size()), &area,
              DT_LEFT | DT_TOP | DT_WORDBREAK | DT_EXPANDTABS);
}

// The rounded outline, all four corners quarter arcs joined by straight edges.
void draw_outline(Gdiplus::Graphics& graphics, const windowless_part& frame, int lowering,
                  paint_scale scale) {
    const auto border = frame.border_color.resolve();
    if (!border) return;  // a default colour draws nothing
    const Gdiplus::REAL left = static_cast<Gdiplus::REAL>(frame.rect.x * scale.x);
    const Gdiplus::REAL top = static_cast<Gdiplus::REAL>((frame.rect.y + lowering) * scale.y);
    const Gdiplus::REAL width = static_cast<Gdiplus::REAL>(frame.rect.width * scale.x);
    const Gdiplus::REAL height =
        static_cast<Gdiplus::REAL>((frame.rect.height - lowering) * scale.y);
    const Gdiplus::REAL arc_width = static_cast<Gdiplus::REAL>(2 * frame.corner_radius * scale.x);
    const Gdiplus::REAL arc_height = static_cast<Gdiplus::REAL>(2 * frame.corner_radius * scale.y);

    Gdiplus::GraphicsPath outline;
    outline.AddArc(left, top, arc_width, arc_height, 180, 90);
    outline.AddArc(left + width - arc_width, top, arc_width, arc_height, 270, 90);
    outline.AddArc(left + width - arc_width, top + height - arc_height, arc_width, arc_height, 0,
                   90);
    outline.AddArc(left, top + height - arc_height, arc_width, arc_height, 90, 90);
    outline.CloseFigure();
    const Gdiplus::Pen pen(opaque(*border),
                           static_cast<Gdiplus::REAL>(frame.border_width * scale.x));
    graphics.DrawPath(&pen, &outline);
}

void draw_frame(HDC dc, Gdiplus::Graphics& graphics, const windowless_part& frame,
                COLORREF form_colour, paint_scale scale) {
    const HFONT font = font_for_text(frame.font_text);
    selected_object selected_font(dc,
                                  font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    SetTextColor(dc, frame.text_color.resolve_or(GetSysColor(COLOR_WINDOWTEXT)));
    SetBkColor(dc, frame.background.resolve_or(form_colour));
    SetBkMode(dc, OPAQUE);

    // the outline is lowered by half a line of the caption's font, empty caption or not
    const RECT caption_area = pixel_rect(frame.rect.x + 10, frame.rect.y, frame.rect.width - 20,
                                         frame.rect.height, scale);
    RECT measured = caption_area;
    DrawTextW(dc, frame.caption.c_str(), static_cast<int>(frame.caption.size()), &measured,
              DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_LEFT);
    int line_height = measured.bottom - measured.top;
    if (line_height <= 0) {
        TEXTMETRICW metrics{};
        if (GetTextMetricsW(dc, &metrics)) line_height = metrics.tmHeight;
    }
    const int lowering = frame_lowering(line_height, read_screen_dpi().y);
    draw_outline(graphics, frame, lowering, scale);

    RECT caption = caption_area;
    DrawTextW(dc, frame.caption.c_str(), static_cast<int>(frame.caption.size()), &caption,
              DT_LEFT | DT_SINGLELINE | DT_EXPANDTABS);
    SetBkMode(dc, TRANSPARENT);
}

}  // namespace

void paint_form(HWND window, const form_record& record) {
    const COLORREF form_colour = record.background.resolve_or(GetSysColor(COLOR_BTNFACE));
    const paint_scope paint(window);
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right + 1;
    const int height = client.bottom + 1;

    const memory_dc memory(paint.dc());
    const gdi_object<HBITMAP> bitmap(CreateCompatibleBitmap(paint.dc(), width, height));
    if (!memory.get() || !bitmap.get()) return;
    const selected_object selected_bitmap(memory.get(), bitmap.get());
    {
        const gdi_object<HBRUSH> fill(CreateSolidBrush(form_colour));
        const RECT all{0, 0, width, height};
        FillRect(memory.get(), &all, fill.get());
    }
    SetBkMode(memory.get(), TRANSPARENT);
    const paint_scale scale{GetDeviceCaps(paint.dc(), LOGPIXELSX) / 96.0,
                            GetDeviceCaps(paint.dc(), LOGPIXELSY) / 96.0};
    {
        Gdiplus::Graphics graphics(memory.get());
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        // the frame first, then the labels from the last made to the first
        for (auto part = record.parts.rbegin(); part != record.parts.rend(); ++part) {
            if (!part->visible) continue;
            if (part->kind == windowless_part::category::frame) {
                draw_frame(memory.get(), graphics, *part, form_colour, scale);
            } else {
                draw_label(memory.get(), *part, scale);
            }
        }
    }
    BitBlt(paint.dc(), 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
}

}  // namespace tavrel::app
