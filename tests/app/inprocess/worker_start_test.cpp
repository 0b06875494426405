// The window code linked into the test itself, so that the worker thread's start can be made to
// fail: the window must say so and come back to idle.
#include <gtest/gtest.h>

#include <thread>

#include "application.h"
#include "driver.h"
#include "form1.h"
#include "run_controller.h"

namespace tavrel::window_test {
namespace {

constexpr int kText2 = 103, kCommand2 = 110;

uintptr_t refuse_to_start(unsigned(__stdcall*)(void*), void*) {
    return 0;
}

// Runs the application on a thread of its own, as its process entry would, until the form
// is closed.
class WindowInThisProcess : public testing::Test {
  protected:
    void SetUp() override {
        window_thread_ = std::thread([] { app::RunApplication(GetModuleHandleW(nullptr)); });
        ASSERT_TRUE(wait_until([] {
            const HWND form = app::Form1.window;
            return form && IsWindowVisible(form);
        }));
        form_ = app::Form1.window;
    }
    void TearDown() override {
        app::set_worker_starter(nullptr);
        if (form_) PostMessageW(form_, WM_SYSCOMMAND, SC_CLOSE, 0);
        if (window_thread_.joinable()) window_thread_.join();
    }

    void click_filter() {
        PostMessageW(form_, WM_COMMAND, MAKEWPARAM(kCommand2, BN_CLICKED),
                     reinterpret_cast<LPARAM>(control(form_, kCommand2)));
    }

    std::thread window_thread_;
    HWND form_ = nullptr;
};

TEST_F(WindowInThisProcess, WorkerThatCannotStartIsReportedAndTheWindowReturnsToIdle) {
    app::set_worker_starter(refuse_to_start);
    set_text(control(form_, kText2), L"0");
    click_filter();
    const HWND box = find_message_box(form_);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(message_box_text(box), L"无法开始过滤，请重试。");
    press_ok(box);
    const HWND command2 = control(form_, kCommand2);
    EXPECT_TRUE(
        wait_until([&] { return IsWindowEnabled(command2) && text_of(command2) == L"过滤"; }));
    EXPECT_EQ(text_of(control(form_, kText2)), L"1");  // corrected before the start

    // the next click starts a run as usual (an empty path: the open fails)
    app::set_worker_starter(nullptr);
    click_filter();
    const HWND result = find_message_box(form_);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(message_box_text(result), L"打开xlsx文件失败，请选择正确的 *.xlsx 文件。 ");
    press_ok(result);
    EXPECT_TRUE(
        wait_until([&] { return IsWindowEnabled(command2) && text_of(command2) == L"过滤"; }));
}

}  // namespace
}  // namespace tavrel::window_test
