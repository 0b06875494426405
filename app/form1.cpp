#include "form1.h"

#include <commctrl.h>

#include <cmath>
#include <memory>
#include <new>

#include "application.h"
#include "form1_layout.h"
#include "form1_paint.h"
#include "layout_math.h"
#include "toolkit.h"

namespace tavrel::app {

form1_object Form1;

namespace {

constexpr wchar_t kOldWndProcProperty[] = L"OLDWNDPROC";
constexpr wchar_t kIconName[] = L"AAAAA_APPICON";

// The DPI scale of the layout, fixed when the form is built.
double g_scale = 1.0;

int scaled(int design_units) {
    return scale_design_units(design_units, g_scale);
}

// S: the screen DPI over 96 when the process is DPI-aware (asked of user32 by name, as old
// systems lack the function), else 1.
double layout_scale() {
    using is_process_dpi_aware_function = BOOL(WINAPI*)();
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const FARPROC found = user32 ? GetProcAddress(user32, "IsProcessDPIAware") : nullptr;
    if (!found) return 1.0;
    const auto is_aware =
        reinterpret_cast<is_process_dpi_aware_function>(reinterpret_cast<void (*)()>(found));
    return is_aware() ? read_screen_dpi().x / 96.0 : 1.0;
}

form_record* form_record_of(HWND window) {
    return reinterpret_cast<form_record*>(GetWindowLongPtrW(window, 0));
}

bool register_form_class(HINSTANCE instance) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(instance, kForm1ClassName, &existing)) return true;
    WNDCLASSEXW form_class{};
    form_class.cbSize = sizeof(form_class);
    form_class.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    form_class.lpfnWndProc = Form1_WndProc;
    form_class.cbWndExtra = sizeof(LONG_PTR);  // slot 0: the form's record
    form_class.hInstance = instance;
    form_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form_class.lpszClassName = kForm1ClassName;
    return RegisterClassExW(&form_class) != 0;
}

void set_icons(HWND window, form_record& record, HINSTANCE instance) {
    record.big_icon =
        static_cast<HICON>(LoadImageW(instance, kIconName, IMAGE_ICON, 48, 48, LR_SHARED));
    record.small_icon =
        static_cast<HICON>(LoadImageW(instance, kIconName, IMAGE_ICON, 32, 32, LR_SHARED));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(record.big_icon));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(record.small_icon));
}

void centre_on_work_area(HWND window) {
    RECT area{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
        area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    RECT bounds{};
    GetWindowRect(window, &bounds);
    const int left = centred_start({area.left, area.right - area.left}, bounds.right - bounds.left);
    const int top = centred_start({area.top, area.bottom - area.top}, bounds.bottom - bounds.top);
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

// The class background follows the form's colour; the brush lives as long as the class.
void set_class_background(HWND window, const form_record& record) {
    static gdi_object<HBRUSH> brush;
    brush.reset(CreateSolidBrush(record.background.resolve_or(GetSysColor(COLOR_BTNFACE))));
    SetClassLongPtrW(window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush.get()));
}

const wchar_t* window_class_of(control_kind kind) {
    switch (kind) {
        case control_kind::textbox:
            return L"Edit";
        case control_kind::button:
            return L"BUTTON";
        case control_kind::progress_bar:
            return PROGRESS_CLASSW;
        default:
            return nullptr;
    }
}

void set_font(HWND child, const char* font_text) {
    if (const HFONT font = font_for_text(font_text)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
}

std::unique_ptr<control_record> make_control_record(HWND form, const control_design& row) {
    auto record = std::make_unique<control_record>();
    record->form = form;
    record->id = row.id;
    record->name = row.name;
    record->design_text = row.text;
    record->rect = row.rect;
    record->text_color = row.text_color;
    record->background = row.background;
    record->font_text = row.font_text;
    return record;
}

// A child window from its row of the control table; null when it cannot be made, or its
// record cannot (out of memory), and the form goes on without it.
HWND create_child(HWND form, const control_design& row, HINSTANCE instance) {
    std::unique_ptr<control_record> record;
    try {
        record = make_control_record(form, row);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const HWND child = CreateWindowExW(
        0, window_class_of(row.kind), row.text, row.style | WS_CHILD, scaled(row.rect.x),
        scaled(row.rect.y), scaled(row.rect.width), scaled(row.rect.height), form,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), instance, nullptr);
    if (!child) return nullptr;
    if (row.kind == control_kind::progress_bar) {
        SendMessageW(child, PBM_SETRANGE32, 0, 100);
        SendMessageW(child, PBM_SETPOS, 0, 0);
    }

    const LONG_PTR previous =
        SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Form1_ChildProc));
    if (!SetPropW(child, kOldWndProcProperty, reinterpret_cast<HANDLE>(previous))) {
        // without the class procedure kept the control could not work: leave it out
        SetWindowLongPtrW(child, GWLP_WNDPROC, previous);
        DestroyWindow(child);
        return nullptr;
    }
    try {
        handle_map::add_control(child, std::move(record));
    } catch (const std::bad_alloc&) {
        DestroyWindow(child);  // puts the class procedure back
        return nullptr;
    }

    switch (row.kind) {
        case control_kind::textbox:
            if (*row.text) SendMessageW(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(row.text));
            set_font(child, row.font_text);
            break;
        case control_kind::button:
            SendMessageW(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(row.text));
            set_font(child, row.font_text);
            break;
        case control_kind::progress_bar:
            set_progress_upper(child, 100);
            set_progress_lower(child, 1);
            SendMessageW(child, PBM_SETPOS, 0, 0);
            break;
        default:
            break;
    }
    return child;
}

windowless_part make_windowless_part(const control_design& row) {
    windowless_part part;
    part.kind = row.kind == control_kind::frame ? windowless_part::category::frame
                                                : windowless_part::category::label;
    part.id = row.id;
    part.name = row.name;
    part.caption = row.text;
    part.rect = row.rect;
    part.font_text = row.font_text;
    part.text_color = row.text_color;
    part.background = row.background;
    if (part.kind == windowless_part::category::frame) part.border_color = kFrame1Border;
    return part;
}

// A part whose window or record cannot be made is left out: its slot stays empty.
void create_controls(HWND form, form_record& record, form1_object& object, HINSTANCE instance) {
    for (const control_design& row : kForm1Controls) {
        control_slot& slot = object.slots[static_cast<size_t>(row.id - kFirstControlId)];
        slot = {};
        switch (row.kind) {
            case control_kind::textbox:
            case control_kind::button:
            case control_kind::progress_bar:
                if (const HWND child = create_child(form, row, instance)) slot = {child, row.id};
                break;
            case control_kind::label:
            case control_kind::frame:
                try {
                    record.parts.push_back(make_windowless_part(row));
                    slot = {form, row.id};
                } catch (const std::bad_alloc&) {
                }
                break;
            case control_kind::timer:
                record.timer.id = row.id;
                record.timer.interval_ms = kTimer1IntervalMs;
                slot = {form, row.id};
                break;
        }
    }
}

// The form's window with its record, mapped and named; null when the window or its record
// cannot be made.
HWND create_form_window(HWND parent, HINSTANCE instance) {
    std::unique_ptr<form_record> owned_record;
    try {
        owned_record = std::make_unique<form_record>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    form_record* record = owned_record.get();
    const HWND window = CreateWindowExW(kForm1ExStyle, kForm1ClassName, kForm1Caption, kForm1Style,
                                        0, 0, scaled(kForm1Width), scaled(kForm1Height), parent,
                                        nullptr, instance, &owned_record);
    if (!window) return nullptr;  // the record is still ours unless the window took it
    try {
        handle_map::add_form(window, record);
        record->name = L"Form1";
    } catch (const std::bad_alloc&) {
        DestroyWindow(window);  // its record with it
        return nullptr;
    }
    return window;
}

// --- message handlers of the form ---

void on_shown(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
}

void on_command(HWND window, int id, int code, LPARAM control) {
    if (code != BN_CLICKED) return;
    // Enter and Escape arrive as commands 1 and 2 and are ignored with every other id
    if (id == IDC_COMMAND1) Command1_Click(window, reinterpret_cast<HWND>(control));
    if (id == IDC_COMMAND2) Command2_Click(window, reinterpret_cast<HWND>(control));
}

// The system timer is killed before the tick and set again only while the flag is set, so
// ticks never nest and a cleared flag ends them at the next tick at the latest.
void on_timer1(HWND window, timer_record& timer) {
    KillTimer(window, static_cast<UINT_PTR>(timer.id));
    Timer1_Tick(window, static_cast<UINT_PTR>(timer.id));
    if (timer.enabled.load(std::memory_order_relaxed)) {
        SetTimer(window, static_cast<UINT_PTR>(timer.id), timer.interval_ms, nullptr);
    }
}

LRESULT on_ctl_color(const form_record& form, HDC dc, HWND child) {
    control_record* record = handle_map::control(child);
    if (!record) return 0;
    if (const auto text = record->text_color.resolve()) SetTextColor(dc, *text);
    const COLORREF background = record->background.resolve().value_or(
        form.background.resolve_or(GetSysColor(COLOR_BTNFACE)));
    SetBkColor(dc, background);
    record->brush.reset(CreateSolidBrush(background));
    return reinterpret_cast<LRESULT>(record->brush.get());
}

void on_set_focus(HWND window, const form_record& record) {
    const HWND last = record.last_focused;
    if (last && IsWindow(last) && GetAncestor(last, GA_ROOT) == window) SetFocus(last);
}

void on_system_colours_changed(HWND window, const form_record& form) {
    const COLORREF form_colour = form.background.resolve_or(GetSysColor(COLOR_BTNFACE));
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (control_record* record = handle_map::control(child)) {
            record->brush.reset(CreateSolidBrush(record->background.resolve_or(form_colour)));
        }
    }
}

void on_destroy(HWND window, form_record* record) {
    KillTimer(window, IDC_TIMER1);
    Form1.window = nullptr;
    SetWindowLongPtrW(window, 0, 0);
    delete record;  // its parts and settings; the shared icons belong to the system
    handle_map::remove_form(window);
}

// Another thread's request, served here on the window thread.
void on_window_action(HWND window, form_record& record, WPARAM action) {
    switch (static_cast<window_action>(action)) {
        case window_action::start_timer1:
            set_timer_enabled(window, record.timer, true);
            break;
        case window_action::stop_timer1:
            set_timer_enabled(window, record.timer, false);
            break;
        case window_action::enable_command2:
            if (const HWND command2 = Form1.control(IDC_COMMAND2)) EnableWindow(command2, TRUE);
            break;
        default:
            break;  // no action of this program
    }
}

LRESULT dispatch_form_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    form_record* record = form_record_of(window);
    if (!record) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
        case WM_PAINT:
            paint_form(window, *record);
            return 1;
        case WM_ERASEBKGND:
            return 1;  // the paint covers the whole client area
        case WM_FORM1_SHOWN:
            if (wparam != WM_FORM1_SHOWN) break;
            on_shown(window);
            return 0;
        case WM_COMMAND:
            on_command(window, LOWORD(wparam), HIWORD(wparam), lparam);
            break;
        case WM_TIMER:
            if (wparam == static_cast<WPARAM>(record->timer.id)) on_timer1(window, record->timer);
            break;
        case WM_DROPFILES:
            Form1_DropFiles(window, reinterpret_cast<HDROP>(wparam));
            break;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSTATIC:
            if (const LRESULT brush = on_ctl_color(*record, reinterpret_cast<HDC>(wparam),
                                                   reinterpret_cast<HWND>(lparam))) {
                return brush;
            }
            break;
        case WM_SETFOCUS:
            on_set_focus(window, *record);
            break;
        case WM_SYSCOLORCHANGE:
        case WM_THEMECHANGED:
            on_system_colours_changed(window, *record);
            break;
        case WM_SYSCOMMAND:
            if ((wparam & 0xFFF0) == SC_CLOSE) {
                SendMessageW(window, WM_CLOSE, wparam, lparam);
                return 0;
            }
            break;
        case WM_CLOSE:
            if (const HWND owner = GetWindow(window, GW_OWNER)) {
                EnableWindow(GetAncestor(owner, GA_ROOT), TRUE);
            }
            break;
        case WM_DESTROY:
            on_destroy(window, record);
            break;
        case WM_FORM1_WINDOW_ACTION:
            on_window_action(window, *record, wparam);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The child's form is its parent, or its grandparent when the parent is itself a child.
form_record* form_of_child(HWND child) {
    HWND parent = GetParent(child);
    if (parent && (GetWindowLongPtrW(parent, GWL_STYLE) & WS_CHILD)) parent = GetParent(parent);
    return parent ? handle_map::form(parent) : nullptr;
}

}  // namespace

int Form1_Show(form1_object& form, HWND parent, bool modal, LPARAM user_value) {
    static_cast<void>(modal);  // Form1 is always modal: it has no owner to disable
    const HINSTANCE instance = application_instance();
    INITCOMMONCONTROLSEX common_controls{};
    common_controls.dwSize = sizeof(common_controls);
    common_controls.dwICC = 0x7FFF;  // every class
    InitCommonControlsEx(&common_controls);
    g_scale = layout_scale();
    if (!register_form_class(instance)) return 0;

    const HWND window = create_form_window(parent, instance);
    if (!window) return 0;
    form.window = window;
    form_record* record = form_record_of(window);

    set_icons(window, *record, instance);
    centre_on_work_area(window);
    record->background = ColorSpec::system(COLOR_BTNFACE);
    set_class_background(window, *record);
    create_controls(window, *record, form, instance);

    PostMessageW(window, WM_FORM1_SHOWN, WM_FORM1_SHOWN, user_value);
    SetFocus(form.control(IDC_TEXT1));
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    return run_modal_loop(window);
}

LRESULT CALLBACK Form1_WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        // the window takes the record it was created with; WM_DESTROY frees it
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* owner = static_cast<std::unique_ptr<form_record>*>(create->lpCreateParams);
        SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(owner->release()));
        return DefWindowProcW(window, message, wparam, lparam);
    }
    try {
        return dispatch_form_message(window, message, wparam, lparam);
    } catch (...) {
        // nothing may unwind into the system's code; the message falls back to the default
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

LRESULT CALLBACK Form1_ChildProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    const auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, kOldWndProcProperty));
    switch (message) {
        case WM_SETFOCUS:
            if (form_record* form = form_of_child(window)) form->last_focused = window;
            break;
        case WM_DESTROY:
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
            RemovePropW(window, kOldWndProcProperty);
            handle_map::remove_control(window);  // its brush and record with it
            break;
        default:
            break;
    }
    return previous ? CallWindowProcW(previous, window, message, wparam, lparam)
                    : DefWindowProcW(window, message, wparam, lparam);
}

void do_on_window_thread(window_action action) {
    const HWND window = Form1.window;
    if (!window) return;
    SendMessageW(window, WM_FORM1_WINDOW_ACTION, static_cast<WPARAM>(action), 0);
}

void set_timer1_enabled(bool enabled) {
    do_on_window_thread(enabled ? window_action::start_timer1 : window_action::stop_timer1);
}

}  // namespace tavrel::app
