// Filter runs started from the window: the inputs the engine gets, the messages, the progress
// bar and the return to idle, against the real engine.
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

constexpr int kText1 = 102, kText2 = 103, kText3 = 104, kText4 = 105, kCommand2 = 110,
              kProgress1 = 111;
constexpr int kFixtureRows = 40;  // rows of every fixture workbook

std::wstring fixture(const std::wstring& name) {
    return settings().fixtures_dir + L"\\" + name;
}

std::wstring filtered_name(std::wstring path) {
    return path.substr(0, path.size() - 5) + L"_已过滤.xlsx";
}

class FilterRun : public testing::Test {
  protected:
    void SetUp() override {
        if (settings().fixtures_dir.empty()) GTEST_SKIP() << "no --fixtures";
        form_ = tavrel_.form();
        ASSERT_NE(form_, nullptr);
    }

    HWND control_(int id) const { return control(form_, id); }

    void fill(const std::wstring& path, const std::wstring& sheet, const std::wstring& column,
              const std::wstring& size) {
        set_text(control_(kText1), path);
        set_text(control_(kText2), sheet);
        set_text(control_(kText3), column);
        set_text(control_(kText4), size);
    }

    void click_filter() {
        PostMessageW(form_, WM_COMMAND, MAKEWPARAM(kCommand2, BN_CLICKED),
                     reinterpret_cast<LPARAM>(control_(kCommand2)));
    }

    // The message of the run, after which OK is pressed and the window waited for to be idle.
    std::wstring finish_run() {
        const HWND box = find_message_box(form_, 60s);
        if (!box) return L"<no message>";
        const std::wstring text = message_box_text(box);
        press_ok(box);
        EXPECT_TRUE(wait_until([&] { return is_idle(); }));
        return text;
    }

    bool is_idle() {
        return IsWindowEnabled(control_(kCommand2)) && text_of(control_(kCommand2)) == L"过滤";
    }

    TavrelProcess tavrel_;
    HWND form_ = nullptr;
};

TEST_F(FilterRun, WholeRunReportsTheOutputAndReturnsToIdle) {
    const std::wstring source = fixture(L"工作簿\\报表.xlsx");
    fill(source, L"1", L"a", L"5");
    click_filter();
    EXPECT_TRUE(wait_until([&] { return text_of(control_(kCommand2)) == L"正在过滤"; }));
    EXPECT_FALSE(IsWindowEnabled(control_(kCommand2)));

    const HWND box = find_message_box(form_, 60s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(message_box_text(box), L"过滤表格成功。\r\n\r\n" + filtered_name(source));
    // the run lasts until the message is closed and the ticks go on meanwhile: the bar's
    // upper end follows the engine's row count
    EXPECT_TRUE(
        wait_until([&] { return progress_of(control_(kProgress1)).high == kFixtureRows; }, 3s));
    EXPECT_FALSE(IsWindowEnabled(control_(kCommand2)));
    press_ok(box);

    ASSERT_TRUE(wait_until([&] { return is_idle(); }));
    const ProgressState bar = progress_of(control_(kProgress1));
    EXPECT_EQ(bar.low, 1);
    EXPECT_EQ(bar.high, kFixtureRows);
    EXPECT_EQ(bar.position, kFixtureRows);
    EXPECT_TRUE(file_exists(filtered_name(source)));

    // Timer1 has stopped: nothing moves the bar any more
    SendMessageW(control_(kProgress1), PBM_SETPOS, 5, 0);
    Sleep(1000);
    EXPECT_EQ(progress_of(control_(kProgress1)).position, 5);
}

TEST_F(FilterRun, PathOutsideCodePage936IsFilteredAndNamed) {
    const std::wstring source = fixture(L"한글 폴더\\book.xlsx");
    // the folder's name cannot be written in code page 936 at all
    BOOL lossy = FALSE;
    WideCharToMultiByte(936, 0, source.c_str(), -1, nullptr, 0, nullptr, &lossy);
    ASSERT_TRUE(lossy);
    fill(source, L"1", L"A", L"5");
    click_filter();
    EXPECT_EQ(finish_run(), L"过滤表格成功。\r\n\r\n" + filtered_name(source));
    EXPECT_TRUE(file_exists(filtered_name(source)));
}

struct FailureCase {
    const wchar_t* path;  // relative to the fixtures; empty stays empty
    const wchar_t* sheet;
    const wchar_t* column;
    const wchar_t* message;
};

TEST_F(FilterRun, EachFailureHasItsMessage) {
    const FailureCase cases[] = {
        {L"", L"1", L"A", L"打开xlsx文件失败，请选择正确的 *.xlsx 文件。 "},
        {L"工作簿\\无此文件.xlsx", L"1", L"A", L"打开xlsx文件失败，请选择正确的 *.xlsx 文件。 "},
        {L"工作簿\\报表.xlsx", L"3", L"A", L"获取第  3  个表格失败。"},
        // the message quotes the sheet box as it reads, 2.9 being sheet 2
        {L"工作簿\\报表.xlsx", L"2.9", L"A", L"获取第  2.9  个表格失败。"},
        {L"工作簿\\报表.xlsx", L"1", L"", L"获取表格列    失败。"},
        {L"工作簿\\报表.xlsx", L"1", L"1a", L"获取表格列1A    失败。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        fill(*c.path ? fixture(c.path) : L"", c.sheet, c.column, L"5");
        click_filter();
        EXPECT_EQ(finish_run(), c.message);
        EXPECT_EQ(text_of(control_(kText2)), c.sheet);
    }
    // an empty path fails before the rows are counted: the presets stay
    fill(L"", L"1", L"A", L"5");
    click_filter();
    finish_run();
    const ProgressState bar = progress_of(control_(kProgress1));
    EXPECT_EQ(bar.low, 1);
    EXPECT_EQ(bar.high, 10000);
    EXPECT_EQ(bar.position, 1);
}

TEST_F(FilterRun, SheetBoxBelowOneBecomesOne) {
    for (const wchar_t* sheet : {L"0", L"-3", L"abc", L""}) {
        SCOPED_TRACE(testing::Message() << "sheet box of " << wcslen(sheet) << " characters");
        fill(fixture(L"工作簿\\报表.xlsx"), sheet, L"A", L"5");
        click_filter();
        // the first sheet is used: the run succeeds
        EXPECT_EQ(finish_run().rfind(L"过滤表格成功。", 0), 0u);
        EXPECT_EQ(text_of(control_(kText2)), L"1");
    }
}

TEST_F(FilterRun, ClickWhileRunningStartsNothing) {
    fill(L"", L"1", L"A", L"5");
    click_filter();
    const HWND box = find_message_box(form_);
    ASSERT_NE(box, nullptr);
    // still running while the message is open; the sheet box is corrected all the same
    set_text(control_(kText2), L"0");
    SendMessageW(form_, WM_COMMAND, MAKEWPARAM(kCommand2, BN_CLICKED),
                 reinterpret_cast<LPARAM>(control_(kCommand2)));
    EXPECT_EQ(text_of(control_(kText2)), L"1");
    EXPECT_EQ(text_of(control_(kCommand2)), L"正在过滤");
    press_ok(box);
    ASSERT_TRUE(wait_until([&] { return is_idle(); }));
    EXPECT_EQ(find_message_box(form_, 1500ms), nullptr);
}

TEST_F(FilterRun, SheetWithoutRowsLeavesTheUpperEndAtItsPreset) {
    fill(fixture(L"工作簿\\空表.xlsx"), L"1", L"A", L"5");
    click_filter();
    const HWND box = find_message_box(form_, 60s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(message_box_text(box).rfind(L"过滤表格成功。", 0), 0u);
    Sleep(1000);  // ticks while the message is open: a total of 0 is not taken as the upper end
    EXPECT_EQ(progress_of(control_(kProgress1)).high, 10000);
    press_ok(box);
    ASSERT_TRUE(wait_until([&] { return is_idle(); }));
    const ProgressState bar = progress_of(control_(kProgress1));
    EXPECT_EQ(bar.high, 10000);
    EXPECT_LE(bar.position, 1);  // 0 lies below the range: the bar shows empty
}

TEST_F(FilterRun, ClosingDuringARunEndsTheProcessAtOnce) {
    fill(fixture(L"工作簿\\报表.xlsx"), L"1", L"A", L"5");
    click_filter();
    PostMessageW(form_, WM_SYSCOMMAND, SC_CLOSE, 0);
    // nothing waits for the worker, whether it is still filtering or showing its message
    EXPECT_EQ(tavrel_.wait_for_exit(), 0u);
}

}  // namespace
}  // namespace tavrel::window_test
