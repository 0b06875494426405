// Holds Tavrel's window open, filled in as a user would fill it, while the test script takes a
// screenshot for people to look at. Runs only when given --screenshot-dir: it writes "ready"
// there once the window is painted and ends when "done" appears.
#include <gtest/gtest.h>
#include <windows.h>

#include "driver.h"

namespace tavrel::window_test {
namespace {

TEST(screenshot, window_for_people) {
    const std::wstring& dir = settings().screenshot_dir;
    if (dir.empty()) GTEST_SKIP() << "no --screenshot-dir";
    tavrel_process tavrel;
    const HWND form = tavrel.form();
    ASSERT_NE(form, nullptr);
    set_text(control(form, 102), L"C:\\数据\\2024年销售报表.xlsx");
    Sleep(1000);  // the first paint and the fonts settle
    const HANDLE ready = CreateFileW((dir + L"\\ready").c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(ready, INVALID_HANDLE_VALUE);
    CloseHandle(ready);
    EXPECT_TRUE(wait_until([&] { return file_exists(dir + L"\\done"); }, 60s));
    PostMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(tavrel.wait_for_exit(), 0u);
}

}  // namespace
}  // namespace tavrel::window_test
