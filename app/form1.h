// Form1, the program's one window: its process-wide object, its building and modal show, and
// its window procedures.
// Fixed names: Form1, its controls and the Form1_*, Command*_Click and Timer1_Tick procedures
// keep the window design's spelling, which its tests use too; the rest is snake_case.
#pragma once

// windows.h comes before the headers that build on it
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <array>
#include <atomic>

#include "control_ids.h"

namespace tavrel::app {

// One slot per control in creation order: a child window's handle and id, or for a windowless
// part the form's handle and the part's id.
struct control_slot {
    HWND window = nullptr;
    int id = 0;
};

// The form as the rest of the program sees it. Its window handle is null before the window
// exists and again after it is destroyed.
struct form1_object {
    // read by the worker thread too
    std::atomic<HWND> window{nullptr};
    std::array<control_slot, kControlCount> slots{};

    HWND control(control_id id) const {
        return slots[static_cast<size_t>(id - kFirstControlId)].window;
    }
    // Releases what the slots still hold; after a normal close nothing is left.
    void clear() {
        window = nullptr;
        slots = {};
    }
};

extern form1_object Form1;

// Private messages of the form.
enum form1_message : UINT {
    WM_FORM1_SHOWN = 0x1000,              // posted once after building, wParam 0x1000
    WM_FORM1_WINDOW_ACTION = WM_APP + 1,  // wParam: a window_action; lParam unused
};

// What another thread may ask the window thread to do. Any process can send the form this
// message, so it names one of these and carries nothing that is followed or run: any other
// value is ignored.
enum class window_action : WPARAM {
    start_timer1 = 1,
    stop_timer1 = 2,
    enable_command2 = 3,
};

// Does `action` on the window thread and returns when it is done: a direct call there, served
// by the window thread's message loop from any other. Nothing happens once the form is gone.
void do_on_window_thread(window_action action);

// Builds Form1 hidden, shows it and runs its modal loop until the window is gone. Returns the
// modal result (always 0), or 0 at once when the window cannot be created.
int Form1_Show(form1_object& form, HWND parent, bool modal, LPARAM user_value);

LRESULT CALLBACK Form1_WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK Form1_ChildProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Starts or stops Timer1; on any thread (another thread's request is served by the window
// thread).
void set_timer1_enabled(bool enabled);

// The handlers the form routes to.
void Command1_Click(HWND hWndForm, HWND hWndControl);
void Command2_Click(HWND hWndForm, HWND hWndControl);
void Timer1_Tick(HWND hWndForm, UINT_PTR timerId);
void Form1_DropFiles(HWND hWndForm, HDROP hDrop);

}  // namespace tavrel::app
