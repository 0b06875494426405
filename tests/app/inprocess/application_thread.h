// The application run on a thread of its own, as its process entry would run it, for tests that
// link the window code.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include "application.h"
#include "driver.h"
#include "form1.h"

namespace tavrel::window_test {

class application_thread {
  public:
    // `first` runs on the new thread before the application starts.
    explicit application_thread(const std::function<void()>& first = {})
        : thread_([this, first] {
              if (first) first();
              result_ = app::RunApplication(GetModuleHandleW(nullptr));
              ended_ = true;
          }) {}
    application_thread(const application_thread&) = delete;
    application_thread& operator=(const application_thread&) = delete;
    ~application_thread() { close(); }

    // The form once it is shown; null when the application ended without showing it.
    HWND wait_for_form() {
        HWND form = nullptr;
        wait_until([&] {
            form = app::Form1.window;
            return (form && IsWindowVisible(form)) || ended_;
        });
        return ended_ ? nullptr : form;
    }

    // Closes the form as its close button does and waits until the application has ended.
    void close() {
        if (!thread_.joinable()) return;
        if (const HWND form = app::Form1.window) PostMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0);
        thread_.join();
    }

    // What RunApplication returned, once it has.
    int result() const { return result_; }

  private:
    std::atomic<bool> ended_{false};
    std::atomic<int> result_{-2};
    std::thread thread_;
};

}  // namespace tavrel::window_test
