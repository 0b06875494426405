#include "application.h"

// clang-format off
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <cstdlib>
#include <utility>

#include "form1.h"

namespace tavrel::app {
namespace {

HINSTANCE g_instance = nullptr;
int g_modal_result = 0;  // nothing in this program sets it

// GdiplusStartup to GdiplusShutdown.
class gdiplus_session {
  public:
    gdiplus_session() {
        const Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback
        if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
    }
    gdiplus_session(const gdiplus_session&) = delete;
    gdiplus_session& operator=(const gdiplus_session&) = delete;
    ~gdiplus_session() {
        if (token_) Gdiplus::GdiplusShutdown(token_);
    }

  private:
    ULONG_PTR token_ = 0;
};

void end_of_process() {
    Application_End(g_instance);
    // the form's windows are gone after a normal close; a window still standing is taken down
    if (Form1.window && IsWindow(Form1.window)) DestroyWindow(Form1.window);
}

const bool g_end_registered = std::atexit(end_of_process) == 0;

// The message's top-level window: up the parents while the window is a child, stopping at an
// MDI child.
HWND top_level_window(HWND window) {
    while (window && (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) &&
           !(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_MDICHILD)) {
        window = GetParent(window);
    }
    return window;
}

}  // namespace

HINSTANCE application_instance() {
    return g_instance;
}

int Application_Start(HINSTANCE) {
    return 0;
}
int Application_PreTranslateMessage(const MSG&) {
    return 0;
}
void Application_End(HINSTANCE) {}

int RunApplication(HINSTANCE instance) {
    g_instance = instance;
    const gdiplus_session gdiplus;
    if (Application_Start(instance) != 0) return -1;
    Form1_Show(Form1, nullptr, true, 0);
    return 0;
}

int run_modal_loop(HWND form) {
    MSG message{};
    // 0 is WM_QUIT, which nothing here posts; -1 cannot happen for the thread's own queue
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (Application_PreTranslateMessage(message) == 0) {
            // no window of this program has an accelerator table, so keyboard navigation
            // between the controls is the only translation to offer
            const HWND top = top_level_window(message.hwnd);
            if (!top || !IsDialogMessageW(top, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        if (!IsWindow(form)) break;
    }
    return std::exchange(g_modal_result, 0);
}

}  // namespace tavrel::app
