// The window code linked into the test itself, so that the worker thread can be made to fail to
// start, or be held until the form is gone.
#include <gtest/gtest.h>
#include <process.h>
#include <windows.h>

#include <atomic>

#include "application_thread.h"
#include "driver.h"
#include "form1.h"
#include "handles.h"
#include "run_controller.h"

namespace tavrel::window_test {
namespace {

constexpr int kText2 = 103, kCommand2 = 110;

uintptr_t refuse_to_start(unsigned(__stdcall*)(void*), void*) {
    return 0;
}

class window_in_this_process : public testing::Test {
  protected:
    void SetUp() override {
        form_ = application_.wait_for_form();
        ASSERT_NE(form_, nullptr);
    }
    void TearDown() override {
        application_.close();
        app::set_worker_starter(nullptr);
    }

    void click_filter() {
        PostMessageW(form_, WM_COMMAND, MAKEWPARAM(kCommand2, BN_CLICKED),
                     reinterpret_cast<LPARAM>(control(form_, kCommand2)));
    }

    application_thread application_;
    HWND form_ = nullptr;
};

TEST_F(window_in_this_process,
       worker_that_cannot_start_is_reported_and_the_window_returns_to_idle) {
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

// A worker that waits for the test's signal before it runs.
std::atomic<unsigned(__stdcall*)(void*)> g_held_procedure{nullptr};
app::kernel_handle g_release_worker(CreateEventW(nullptr, TRUE, FALSE, nullptr));
app::kernel_handle g_worker_done(CreateEventW(nullptr, TRUE, FALSE, nullptr));

unsigned __stdcall held_worker(void* argument) {
    WaitForSingleObject(g_release_worker.get(), INFINITE);
    g_held_procedure.load()(argument);
    SetEvent(g_worker_done.get());
    return 0;
}

uintptr_t start_held(unsigned(__stdcall* procedure)(void*), void* argument) {
    g_held_procedure = procedure;
    return _beginthreadex(nullptr, 0, held_worker, argument, 0, nullptr);
}

// A message box of this process titled "提示", owned or not.
HWND any_result_box() {
    const HWND box = FindWindowW(L"#32770", L"提示");
    DWORD process = 0;
    if (box) GetWindowThreadProcessId(box, &process);
    return process == GetCurrentProcessId() ? box : nullptr;
}

TEST_F(window_in_this_process, run_that_ends_after_the_form_is_destroyed_shows_nothing) {
    ResetEvent(g_release_worker.get());
    ResetEvent(g_worker_done.get());
    app::set_worker_starter(start_held);
    click_filter();  // an empty path: the run ends with a result that has a message
    ASSERT_TRUE(wait_until([&] { return text_of(control(form_, kCommand2)) == L"正在过滤"; }));

    application_.close();  // the form is destroyed and the modal loop has returned
    ASSERT_EQ(app::Form1.window.load(), nullptr);
    SetEvent(g_release_worker.get());

    HWND box = nullptr;
    ASSERT_TRUE(wait_until([&] {
        box = any_result_box();
        return box || WaitForSingleObject(g_worker_done.get(), 0) == WAIT_OBJECT_0;
    }));
    EXPECT_EQ(box, nullptr) << "a message box without its form";
    if (box) {
        press_ok(box);
        WaitForSingleObject(g_worker_done.get(), 10000);
    }
}

}  // namespace
}  // namespace tavrel::window_test
