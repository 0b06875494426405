// Filling Text1: the open dialog of Command1 and files dropped on the window.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver.h"

namespace tavrel::window_test {
namespace {

constexpr int kText1 = 102, kCommand1 = 107;
constexpr wchar_t kDialogTitle[] = L"选择需要过滤的表格";

class selection : public testing::Test {
  protected:
    void SetUp() override {
        form_ = tavrel_.form();
        ASSERT_NE(form_, nullptr);
    }

    HWND open_dialog() {
        PostMessageW(form_, WM_COMMAND, MAKEWPARAM(kCommand1, BN_CLICKED),
                     reinterpret_cast<LPARAM>(control(form_, kCommand1)));
        return find_dialog(form_, kDialogTitle, 20s);
    }

    std::wstring text1() { return text_of(control(form_, kText1)); }

    tavrel_process tavrel_;
    HWND form_ = nullptr;
};

TEST_F(selection, dialog_driven_by_keyboard_fills_the_box_and_cancel_empties_it) {
    if (settings().fixtures_dir.empty()) GTEST_SKIP() << "no --fixtures";
    const std::wstring chosen = settings().fixtures_dir + L"\\工作簿\\报表.xlsx";
    HWND dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);

    // centred on the desktop and kept on top
    EXPECT_TRUE(
        wait_until([&] { return (GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }));
    RECT desktop{}, bounds{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(dialog, &bounds);
    const auto centred = [](long area, long size) {
        return static_cast<long>(std::nearbyint((area - size) / 2.0));
    };
    EXPECT_EQ(bounds.left,
              desktop.left + centred(desktop.right - desktop.left, bounds.right - bounds.left));
    EXPECT_EQ(bounds.top,
              desktop.top + centred(desktop.bottom - desktop.top, bounds.bottom - bounds.top));

    // the file name box has the focus: type the path and press Enter
    HWND name_box = nullptr;
    ASSERT_TRUE(wait_until([&] { return (name_box = focused_window(dialog)) != nullptr; }));
    type_text(name_box, chosen);
    post_key(name_box, VK_RETURN);
    EXPECT_TRUE(wait_until([&] { return text1() == chosen; }, 10s)) << "Text1 not filled";

    dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(wait_until([&] { return focused_window(dialog) != nullptr; }));
    post_key(focused_window(dialog), VK_ESCAPE);
    EXPECT_TRUE(wait_until([&] { return text1().empty(); }, 10s));
}

TEST_F(selection, drop_leaves_the_last_item_and_cuts_long_paths) {
    ASSERT_TRUE(drop_files(tavrel_, form_, {L"C:\\in\\a.xlsx", L"C:\\in\\b.txt", L"C:\\in\\c"}));
    EXPECT_TRUE(wait_until([&] { return text1() == L"C:\\in\\c"; }, 5s));

    const std::wstring long_path = L"C:\\" + std::wstring(296, L'x') + L".xlsx";  // 304
    ASSERT_TRUE(drop_files(tavrel_, form_, {long_path}));
    EXPECT_TRUE(wait_until([&] { return text1() == long_path.substr(0, 259); }, 5s))
        << text1().size() << " characters";

    // the window is still served after the drops were released
    EXPECT_TRUE(IsWindow(form_));
    EXPECT_EQ(tavrel_.wait_for_exit(0ms), STILL_ACTIVE);
}

}  // namespace
}  // namespace tavrel::window_test
