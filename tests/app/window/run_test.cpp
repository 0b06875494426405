// Filter runs started from the window: the inputs the engine gets, the messages, the progress
// bar and the return to idle, against the real engine.
// windows.h comes before the headers that build on it
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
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

namespace fs = std::filesystem;

std::set<std::wstring> names_in(const fs::path& folder) {
    std::set<std::wstring> names;
    std::error_code error;  // a file removed while listed ends the listing early, not the test
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.insert(it->path().filename().wstring());
    }
    return names;
}

bool is_temporary(const std::wstring& name) {
    return name.rfind(L"~tavrel-", 0) == 0;
}

bool holds_temporary_file(const fs::path& folder) {
    const auto names = names_in(folder);
    return std::any_of(names.begin(), names.end(), is_temporary);
}

std::wstring joined(const std::set<std::wstring>& names) {
    std::wstring text;
    for (const auto& name : names) text += L"\"" + name + L"\" ";
    return text;
}

std::string contents_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A package written to its end: a ZIP that opens with a local header and closes with the end
// record (the engine writes no archive comment).
bool is_complete_package(const std::string& bytes) {
    return bytes.size() >= 22 && bytes.compare(0, 4, "PK\x03\x04") == 0 &&
           bytes.compare(bytes.size() - 22, 4, "PK\x05\x06") == 0;
}

class filter_run : public testing::Test {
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

    tavrel_process tavrel_;
    HWND form_ = nullptr;
};

TEST_F(filter_run, whole_run_reports_the_output_and_returns_to_idle) {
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
    const progress_state bar = progress_of(control_(kProgress1));
    EXPECT_EQ(bar.low, 1);
    EXPECT_EQ(bar.high, kFixtureRows);
    EXPECT_EQ(bar.position, kFixtureRows);
    EXPECT_TRUE(file_exists(filtered_name(source)));

    // Timer1 has stopped: nothing moves the bar any more
    SendMessageW(control_(kProgress1), PBM_SETPOS, 5, 0);
    Sleep(1000);
    EXPECT_EQ(progress_of(control_(kProgress1)).position, 5);
}

TEST_F(filter_run, path_outside_code_page_936_is_filtered_and_named) {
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

struct failure_case {
    const wchar_t* path;  // relative to the fixtures; empty stays empty
    const wchar_t* sheet;
    const wchar_t* column;
    const wchar_t* message;
};

TEST_F(filter_run, each_failure_has_its_message) {
    const failure_case cases[] = {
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
    const progress_state bar = progress_of(control_(kProgress1));
    EXPECT_EQ(bar.low, 1);
    EXPECT_EQ(bar.high, 10000);
    EXPECT_EQ(bar.position, 1);
}

TEST_F(filter_run, sheet_box_below_one_becomes_one) {
    for (const wchar_t* sheet : {L"0", L"-3", L"abc", L""}) {
        SCOPED_TRACE(testing::Message() << "sheet box of " << wcslen(sheet) << " characters");
        fill(fixture(L"工作簿\\报表.xlsx"), sheet, L"A", L"5");
        click_filter();
        // the first sheet is used: the run succeeds
        EXPECT_EQ(finish_run().rfind(L"过滤表格成功。", 0), 0u);
        EXPECT_EQ(text_of(control_(kText2)), L"1");
    }
}

TEST_F(filter_run, click_while_running_starts_nothing) {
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

TEST_F(filter_run, sheet_without_rows_leaves_the_upper_end_at_its_preset) {
    fill(fixture(L"工作簿\\空表.xlsx"), L"1", L"A", L"5");
    click_filter();
    const HWND box = find_message_box(form_, 60s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(message_box_text(box).rfind(L"过滤表格成功。", 0), 0u);
    Sleep(1000);  // ticks while the message is open: a total of 0 is not taken as the upper end
    EXPECT_EQ(progress_of(control_(kProgress1)).high, 10000);
    press_ok(box);
    ASSERT_TRUE(wait_until([&] { return is_idle(); }));
    const progress_state bar = progress_of(control_(kProgress1));
    EXPECT_EQ(bar.high, 10000);
    EXPECT_LE(bar.position, 1);  // 0 lies below the range: the bar shows empty
}

TEST_F(filter_run, closing_during_a_run_ends_the_process_at_once) {
    fill(fixture(L"工作簿\\报表.xlsx"), L"1", L"A", L"5");
    click_filter();
    PostMessageW(form_, WM_SYSCOMMAND, SC_CLOSE, 0);
    // nothing waits for the worker, whether it is still filtering or showing its message
    EXPECT_EQ(tavrel_.wait_for_exit(), 0u);
}

// Closing the window while the output is written: the worker dies mid-save.
class closing_during_a_save : public filter_run {
  public:
    // Under wine a managed window's end waits up to two seconds for a window manager, which
    // Xvfb lacks, and the save would finish meanwhile; an unmanaged one goes at once, as the
    // window does on Windows. The setting is read as each Tavrel process starts.
    static void SetUpTestSuite() { set_unmanaged_windows(true); }
    static void TearDownTestSuite() { set_unmanaged_windows(false); }

  protected:
    // Filters a copy of the large workbook in a folder of its own, with an earlier output
    // there when `earlier_output` is not empty, and closes the window while the output is being
    // written. Afterwards the folder holds the source and either the earlier output as it was
    // or, when the save ended before the close took effect, a complete new one: never a partial
    // or temporary file. A run that ends before its save could be caught is tried again.
    void close_during_save(const wchar_t* folder_name, const std::string& earlier_output) {
        const fs::path large = fs::path(settings().fixtures_dir) / L"大工作簿" / L"大表.xlsx";
        ASSERT_TRUE(fs::exists(large));
        const fs::path folder = fs::path(settings().fixtures_dir) / folder_name;
        const fs::path source = folder / L"大表.xlsx";
        const fs::path output = folder / L"大表_已过滤.xlsx";
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::copy_file(large, source);
        std::set<std::wstring> before{source.filename().wstring()};
        const auto restore_earlier_output = [&] {
            fs::remove(output);
            if (earlier_output.empty()) return;
            std::ofstream(output, std::ios::binary) << earlier_output;
            before.insert(output.filename().wstring());
        };
        restore_earlier_output();

        bool closed_mid_save = false;
        for (int attempt = 1; attempt <= 3 && !closed_mid_save; ++attempt) {
            SCOPED_TRACE(testing::Message() << "attempt " << attempt);
            fill(source.wstring(), L"1", L"A", L"5");
            click_filter();
            // polled tightly: the temporary file exists only while the output is written
            HWND box = nullptr;
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (!closed_mid_save && !box && std::chrono::steady_clock::now() < deadline) {
                closed_mid_save = holds_temporary_file(folder);
                if (!closed_mid_save) box = find_message_box(form_, 0ms);
                if (!closed_mid_save && !box) Sleep(1);
            }
            if (closed_mid_save) break;
            ASSERT_NE(box, nullptr) << "the run neither saved nor ended";
            // the run ended first: its output is whole, and the next attempt starts afresh
            EXPECT_EQ(message_box_text(box).rfind(L"过滤表格成功。", 0), 0u);
            EXPECT_TRUE(is_complete_package(contents_of(output)));
            EXPECT_FALSE(holds_temporary_file(folder));
            press_ok(box);
            ASSERT_TRUE(wait_until([&] { return is_idle(); }));
            restore_earlier_output();
        }
        if (!closed_mid_save) GTEST_SKIP() << "every save ended before it could be interrupted";

        PostMessageW(form_, WM_SYSCOMMAND, SC_CLOSE, 0);
        ASSERT_EQ(tavrel_.wait_for_exit(), 0u);
        // the system removes the temporary file as the process's handles close
        wait_until([&] { return !holds_temporary_file(folder); });
        std::set<std::wstring> with_output = before;
        with_output.insert(output.filename().wstring());
        const std::set<std::wstring> after = names_in(folder);
        EXPECT_TRUE(after == before || after == with_output)
            << "the folder holds " << joined(after);
        if (fs::exists(output) && contents_of(output) != earlier_output) {
            // the close came as the output was put in place: only a complete one may be there
            EXPECT_TRUE(is_complete_package(contents_of(output)));
        }
        EXPECT_TRUE(contents_of(source) == contents_of(large)) << "the source changed";
    }
};

TEST_F(closing_during_a_save, leaves_only_the_source) {
    close_during_save(L"关闭于保存中", "");
}

TEST_F(closing_during_a_save, keeps_the_earlier_output) {
    // any bytes stand for the earlier output: they must survive unchanged
    close_during_save(L"关闭于保存中 旧结果", "earlier output 旧结果");
}

}  // namespace
}  // namespace tavrel::window_test
