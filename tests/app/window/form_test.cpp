// Form1 as the user meets it: its size, controls, keyboard and closing.
// windows.h comes before the headers that build on it
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <string>

#include "driver.h"

namespace tavrel::window_test {
namespace {

std::string narrow(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

struct expected_control {
    int id;
    const wchar_t* window_class;
    DWORD style;
    RECT rect;  // left, top, right, bottom in client pixels at 96 DPI
    const wchar_t* text;
};

// the child windows; labels and the frame are painted, not windows
const expected_control kChildren[] = {
    {102, L"Edit", 0x54811880, {103, 19, 460, 48}, L""},
    {103, L"Edit", 0x54811081, {119, 69, 164, 96}, L"1"},
    {104, L"Edit", 0x54811081, {233, 69, 291, 96}, L"A"},
    {105, L"Edit", 0x54811081, {387, 69, 459, 96}, L"5"},
    {107, L"Button", 0x54000F00, {478, 18, 554, 48}, L"选择"},
    {110, L"Button", 0x54000F00, {478, 67, 554, 97}, L"过滤"},
    {111, L"msctls_progress32", 0x54000000, {12, 120, 554, 148}, L""},
};

TEST(Form1, has_its_size_controls_and_texts_at_96_dpi) {
    tavrel_process tavrel;
    const HWND form = tavrel.form();
    ASSERT_NE(form, nullptr);
    const SIZE size = outer_size(form);
    EXPECT_EQ(size.cx, 575);
    EXPECT_EQ(size.cy, 194);
    EXPECT_EQ(text_of(form), L"Tavrel");
    EXPECT_EQ(GetWindowLongW(form, GWL_STYLE) & ~WS_VISIBLE, 0x86CA0000 & ~WS_VISIBLE);
    EXPECT_EQ(GetWindowLongW(form, GWL_EXSTYLE) & 0x00010110, 0x00010110);
    // the icons cannot be asked for from another process under wine (WM_GETICON is not
    // marshalled); the icon group is checked in the executable's resources instead

    // centred on the work area
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT bounds{};
    GetWindowRect(form, &bounds);
    EXPECT_EQ(bounds.left, work.left + (work.right - work.left - 575) / 2);
    EXPECT_EQ(bounds.top, work.top + (work.bottom - work.top - 194) / 2);

    for (const auto& expected : kChildren) {
        SCOPED_TRACE(expected.id);
        const HWND child = control(form, expected.id);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(_wcsicmp(class_of(child).c_str(), expected.window_class), 0)
            << narrow(class_of(child));
        // wine's edit control draws its border itself and takes WS_BORDER out of the style
        const DWORD style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
        const DWORD border = expected.window_class == std::wstring(L"Edit") ? WS_BORDER : 0;
        EXPECT_EQ(style | border, expected.style);
        EXPECT_EQ(GetWindowLongW(child, GWL_EXSTYLE), 0);
        const RECT rect = rect_in_client(child, form);
        EXPECT_EQ(rect.left, expected.rect.left);
        EXPECT_EQ(rect.top, expected.rect.top);
        EXPECT_EQ(rect.right, expected.rect.right);
        EXPECT_EQ(rect.bottom, expected.rect.bottom);
        if (expected.id != 111) EXPECT_EQ(text_of(child), expected.text) << narrow(text_of(child));
    }

    const progress_state bar = progress_of(control(form, 111));
    EXPECT_EQ(bar.low, 1);
    EXPECT_EQ(bar.high, 100);
    // 0 lies below the range; the control may keep it as 1, the bar is empty either way
    EXPECT_LE(bar.position, 1);
    EXPECT_EQ(focused_window(form), control(form, 102));
}

TEST(Form1, scales_by_the_screen_dpi_at_120) {
    set_screen_dpi(120);
    tavrel_process tavrel;
    const HWND form = tavrel.form();
    set_screen_dpi(96);
    ASSERT_NE(form, nullptr);
    const SIZE size = outer_size(form);
    EXPECT_EQ(size.cx, 719);
    EXPECT_EQ(size.cy, 242);  // 242.5 rounds to even
    const RECT text1 = rect_in_client(control(form, 102), form);
    EXPECT_EQ(text1.left, 129);
    EXPECT_EQ(text1.top, 24);
    EXPECT_EQ(text1.right - text1.left, 446);
    EXPECT_EQ(text1.bottom - text1.top, 36);
}

TEST(Form1, path_box_cannot_be_typed_into) {
    tavrel_process tavrel;
    const HWND form = tavrel.form();
    ASSERT_NE(form, nullptr);
    const HWND text1 = control(form, 102);
    EXPECT_TRUE(GetWindowLongW(text1, GWL_STYLE) & ES_READONLY);
    PostMessageW(text1, WM_CHAR, L'x', 1);
    post_key(text1, VK_BACK);
    Sleep(300);
    EXPECT_EQ(text_of(text1), L"");
    // its text can still be selected
    set_text(text1, L"C:\\book.xlsx");
    SendMessageW(text1, EM_SETSEL, 0, -1);
    DWORD start = 0, end = 0;
    SendMessageW(text1, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(end - start, 12u);
}

TEST(Form1, tab_cycles_through_the_text_boxes_only) {
    tavrel_process tavrel;
    const HWND form = tavrel.form();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(wait_until([&] { return focused_window(form) == control(form, 102); }));
    for (int id : {103, 104, 105, 102, 103}) {
        post_key(focused_window(form), VK_TAB);
        EXPECT_TRUE(wait_until([&] { return focused_window(form) == control(form, id); }, 3s))
            << "expected the focus on " << id;
    }
}

TEST(Form1, focus_returns_to_the_last_focused_box_on_activation) {
    tavrel_process tavrel;
    const HWND form = tavrel.form();
    ASSERT_NE(form, nullptr);
    post_key(control(form, 102), VK_TAB);
    post_key(control(form, 102), VK_TAB);  // posted to Text1, served where the focus is
    ASSERT_TRUE(wait_until([&] { return focused_window(form) == control(form, 104); }, 3s));
    // the form itself gets the focus, as when the user comes back from another program
    PostMessageW(form, WM_ACTIVATE, WA_ACTIVE, 0);
    Sleep(300);
    EXPECT_EQ(focused_window(form), control(form, 104));
}

TEST(Form1, enter_and_escape_neither_close_nor_press) {
    tavrel_process tavrel;
    const HWND form = tavrel.form();
    ASSERT_NE(form, nullptr);
    for (int id : {102, 103, 105}) {
        post_key(control(form, id), VK_RETURN);
        post_key(control(form, id), VK_ESCAPE);
    }
    Sleep(500);
    EXPECT_TRUE(IsWindow(form));
    EXPECT_EQ(find_message_box(form, 200ms), nullptr);
    EXPECT_EQ(text_of(control(form, 110)), L"过滤");
    EXPECT_TRUE(IsWindowEnabled(control(form, 110)));
    EXPECT_EQ(tavrel.wait_for_exit(0ms), STILL_ACTIVE);
}

// The message by which the program's worker asks the window thread for something can be sent
// by any process on the desktop: whatever it carries, it runs no code it is handed.
TEST(Form1, worker_message_from_outside_runs_nothing_it_carries) {
    tavrel_process tavrel;
    const HWND form = tavrel.form();
    ASSERT_NE(form, nullptr);
    const UINT worker_message = WM_APP + 1;
    // 1 to 3 name what the worker may ask for (timer on, timer off, Command2 enabled), harmless
    // here
    const WPARAM wparams[] = {0, 1, 2, 3, 4, 0x1000, 0x7FFFFFFF, ~WPARAM{0}};
    const LPARAM lparams[] = {0,
                              1,
                              0x41414141,
                              static_cast<LPARAM>(0xDEADBEEFDEADBEEF),
                              reinterpret_cast<LPARAM>(&wparams),
                              -1};
    for (const WPARAM wparam : wparams) {
        for (const LPARAM lparam : lparams) {
            DWORD_PTR answer = 0;
            EXPECT_NE(SendMessageTimeoutW(form, worker_message, wparam, lparam, SMTO_ABORTIFHUNG,
                                          5000, &answer),
                      0)
                << "wParam " << wparam << ", lParam " << lparam;
        }
    }
    ASSERT_EQ(tavrel.wait_for_exit(0ms), STILL_ACTIVE);
    ASSERT_TRUE(IsWindow(form));
    for (const auto& expected : kChildren) {
        if (expected.id != 111) EXPECT_EQ(text_of(control(form, expected.id)), expected.text);
    }
    // and it still runs the engine (an empty path: the open fails) and returns to idle
    const HWND command2 = control(form, 110);
    PostMessageW(form, WM_COMMAND, MAKEWPARAM(110, BN_CLICKED), reinterpret_cast<LPARAM>(command2));
    const HWND box = find_message_box(form);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(message_box_text(box), L"打开xlsx文件失败，请选择正确的 *.xlsx 文件。 ");
    press_ok(box);
    EXPECT_TRUE(
        wait_until([&] { return IsWindowEnabled(command2) && text_of(command2) == L"过滤"; }));
    PostMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(tavrel.wait_for_exit(), 0u);
}

struct close_way {
    const char* name;
    void (*close)(HWND form);
};

TEST(Form1, every_way_of_closing_ends_the_process_with_code_zero) {
    const close_way ways[] = {
        {"close button / system menu",
         [](HWND form) { PostMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"Alt+F4",
         [](HWND form) {
             PostMessageW(form, WM_SYSKEYDOWN, VK_F4, 1 | (1 << 29));  // context: Alt held
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        tavrel_process tavrel;
        const HWND form = tavrel.form();
        ASSERT_NE(form, nullptr);
        way.close(form);
        EXPECT_EQ(tavrel.wait_for_exit(), 0u);
    }
}

TEST(Form1, two_copies_run_side_by_side_and_the_command_line_is_ignored) {
    tavrel_process first;
    tavrel_process second(L"C:\\data\\book.xlsx");
    const HWND first_form = first.form();
    const HWND second_form = second.form();
    ASSERT_NE(first_form, nullptr);
    ASSERT_NE(second_form, nullptr);
    EXPECT_NE(first_form, second_form);
    EXPECT_EQ(text_of(control(second_form, 102)), L"");
    PostMessageW(first_form, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(first.wait_for_exit(), 0u);
    EXPECT_TRUE(IsWindow(second_form));
    PostMessageW(second_form, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(second.wait_for_exit(), 0u);
}

}  // namespace
}  // namespace tavrel::window_test
