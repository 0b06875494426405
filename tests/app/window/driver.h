// Drives the real Tavrel.exe from outside, as a user's tools would: start it, find its windows,
// read and send window messages, wait for things to happen.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tavrel::window_test {

using namespace std::chrono_literals;

// Settings given on the command line of the test program.
struct test_settings {
    std::wstring tavrel_exe;    // the program under test
    std::wstring fixtures_dir;  // workbooks made by the test script (Windows path)
    std::wstring screenshot_dir;
};
test_settings& settings();

// Polls `condition` until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// One running Tavrel.exe. The destructor ends it when a test left it running.
class tavrel_process {
  public:
    explicit tavrel_process(const std::wstring& arguments = L"");
    tavrel_process(const tavrel_process&) = delete;
    tavrel_process& operator=(const tavrel_process&) = delete;
    ~tavrel_process();

    bool started() const { return process_.hProcess != nullptr; }
    DWORD id() const { return process_.dwProcessId; }
    HANDLE handle() const { return process_.hProcess; }
    // The visible main window, waited for; null when it did not appear.
    HWND form();
    // Exit code once the process has ended within `timeout`, else STILL_ACTIVE.
    DWORD wait_for_exit(std::chrono::milliseconds timeout = 10s);

  private:
    PROCESS_INFORMATION process_{};
    HWND form_ = nullptr;
};

// Texts, classes and geometry seen from outside.
std::wstring text_of(HWND window);
void set_text(HWND window, const std::wstring& text);
std::wstring class_of(HWND window);
RECT rect_in_client(HWND child, HWND parent);  // left, top, right, bottom
SIZE outer_size(HWND window);
HWND control(HWND form, int id);

// The window that has the keyboard focus in the thread that owns `form`.
HWND focused_window(HWND form);

// Posts a key press (down and up) to `window`, as the keyboard would deliver it.
void post_key(HWND window, WPARAM key);

// The message box titled "提示" owned by `form`, waited for; null when none came.
HWND find_message_box(HWND form, std::chrono::milliseconds timeout = 10s);
// Its message text.
std::wstring message_box_text(HWND box);
// Presses its OK button.
void press_ok(HWND box);

// The open dialog titled `title` of the process that owns `form`.
HWND find_dialog(HWND form, const std::wstring& title, std::chrono::milliseconds timeout = 10s);

// Progress bar state.
struct progress_state {
    int low = 0;
    int high = 0;
    int position = 0;
};
progress_state progress_of(HWND bar);

// Drops `paths` on `form` as the shell would: the drop's file list is written into the
// process that owns the form and WM_DROPFILES carries its address.
bool drop_files(tavrel_process& process, HWND form, const std::vector<std::wstring>& paths);

// Types `text` into the window that has the keyboard focus in `window`'s thread.
void type_text(HWND window, const std::wstring& text);

bool file_exists(const std::wstring& path);

// The screen DPI that Tavrel processes started from now on see (the registry of the prefix).
void set_screen_dpi(DWORD dpi);

// Whether wine's X11 driver leaves the windows of Tavrel processes started from now on to a
// window manager (the default) or handles them itself. Has no effect on Windows.
void set_unmanaged_windows(bool unmanaged);

}  // namespace tavrel::window_test
