// One filter run: Command2 starts it, FilterWorker runs the engine on a thread of its own,
// Timer1 copies the engine's counters into Progress1, and the outcome is reported in a message
// box before the window returns to idle. The run state is Command2's: disabled with the caption
// "正在过滤" while a run is going.
// windows.h comes before the headers that build on it
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <process.h>
// clang-format on
#include "run_controller.h"

#include <tavrel/engine.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "ascii.h"
#include "form1.h"
#include "handles.h"
#include "number_parsing.h"
#include "result_messages.h"
#include "run_inputs.h"
#include "toolkit.h"
#include "window_text.h"

namespace tavrel::app {
namespace {

constexpr wchar_t kIdleCaption[] = L"过滤";
constexpr wchar_t kRunningCaption[] = L"正在过滤";
constexpr wchar_t kMessageCaption[] = L"提示";
constexpr wchar_t kWorkerNotStarted[] = L"无法开始过滤，请重试。";
constexpr int32_t kPresetProgress = 1;
constexpr int32_t kPresetTotal = 10000;

// Written by the engine on the worker thread, read by the timer tick: single 32-bit accesses
// with no ordering between them, as the engine's own stores are.
alignas(std::atomic_ref<int32_t>::required_alignment) int32_t g_progress = 0;
alignas(std::atomic_ref<int32_t>::required_alignment) int32_t g_total = 0;

int32_t load_counter(int32_t& counter) {
    return std::atomic_ref<int32_t>(counter).load(std::memory_order_relaxed);
}
void store_counter(int32_t& counter, int32_t value) {
    std::atomic_ref<int32_t>(counter).store(value, std::memory_order_relaxed);
}

uintptr_t begin_thread(unsigned(__stdcall* procedure)(void*), void* argument) {
    return _beginthreadex(nullptr, 0, procedure, argument, 0, nullptr);
}

std::atomic<worker_starter> g_worker_starter{begin_thread};

HWND control(control_id id) {
    return Form1.control(id);
}

// Reads the sheet box and puts "1" there when it holds no number of 1 or more.
void correct_sheet_number() {
    const HWND text2 = control(IDC_TEXT2);
    if (sheet_number_needs_correction(parse_integer_text(as_u16(read_window_text(text2))))) {
        set_window_text(text2, L"1");
    }
}

// Every box is owned by the form. Once the form is gone (a run that ends while the process is
// closing) nothing is shown: the handle taken here is that of a destroyed window by then, with
// which no box can be made, so a box without an owner never appears.
void show_message(const std::wstring& text) {
    const HWND owner = Form1.window;
    if (!owner || !IsWindow(owner)) return;
    MessageBoxW(owner, text.c_str(), kMessageCaption, MB_OK);
}

// Idle again: no ticks, the bar at the engine's last count, Command2 ready. Enabling a window
// is no window message, so the window thread is asked to do it.
void return_to_idle() {
    set_timer1_enabled(false);
    SendMessageW(control(IDC_PROGRESS1), PBM_SETPOS, static_cast<WPARAM>(load_counter(g_progress)),
                 0);
    do_on_window_thread(window_action::enable_command2);
    set_window_text(control(IDC_COMMAND2), kIdleCaption);
}

struct run_inputs {
    std::string path;  // UTF-8
    int32_t sheet_index = 0;
    std::string column;  // code page 936, letters upper-cased
    double min_size = 0;
};

run_inputs read_run_inputs() {
    run_inputs inputs;
    // straight to UTF-8, so that a path with characters outside code page 936 still names
    // the file the user chose
    inputs.path = wide_to_utf8(read_window_text(control(IDC_TEXT1)));
    correct_sheet_number();
    inputs.sheet_index =
        sheet_index_from_number(parse_integer_text(as_u16(read_window_text(control(IDC_TEXT2)))));
    // the column letters go to the engine in code page 936, with 'a' to 'z' upper-cased byte
    // for byte
    inputs.column =
        text::upper_case_ascii(wide_to_code_page_936(read_window_text(control(IDC_TEXT3))));
    inputs.min_size = parse_decimal_text(as_u16(read_window_text(control(IDC_TEXT4))));
    return inputs;
}

std::string filtered_path(const std::string& path) {
    const size_t length = TavrelFilteredPath(path.c_str(), nullptr, 0);
    std::string result(length + 1, '\0');
    TavrelFilteredPath(path.c_str(), result.data(), result.size());
    result.resize(length);
    return result;
}

std::optional<std::wstring> result_text(FilterResult result, const run_inputs& inputs) {
    const std::string output = result == FilterOk ? filtered_path(inputs.path) : std::string();
    // the sheet box as it reads now, which the user may have changed during the run
    const std::string sheet_text =
        result == FilterRowsFailed ? wide_to_utf8(read_window_text(control(IDC_TEXT2))) : "";
    const std::string column = wide_to_utf8(code_page_936_to_wide(inputs.column));
    const auto message = messages::result_message(result, {output, sheet_text, column});
    if (!message) return std::nullopt;
    return utf8_to_wide(*message);
}

const char* text_or_null(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

unsigned __stdcall FilterWorker(void*) {
    try {
        const run_inputs inputs = read_run_inputs();
        const FilterResult result =
            exFilter(text_or_null(inputs.path), inputs.sheet_index, text_or_null(inputs.column),
                     inputs.min_size, &g_progress, &g_total);
        if (const auto text = result_text(result, inputs)) show_message(*text);
    } catch (...) {
        // out of memory while reading the inputs or building the message: the run is over
    }
    try {
        return_to_idle();
    } catch (...) {
        // nothing may leave the thread's procedure
    }
    return 0;
}

}  // namespace

void set_worker_starter(worker_starter starter) {
    g_worker_starter.store(starter ? starter : begin_thread);
}

void Command2_Click(HWND, HWND) {
    correct_sheet_number();
    const HWND command2 = control(IDC_COMMAND2);
    if (read_window_text(command2) == kRunningCaption) return;  // a run is going

    EnableWindow(command2, FALSE);
    set_window_text(command2, kRunningCaption);
    store_counter(g_progress, kPresetProgress);
    store_counter(g_total, kPresetTotal);

    const uintptr_t thread = g_worker_starter.load()(FilterWorker, nullptr);
    if (thread == 0) {
        show_message(kWorkerNotStarted);
        EnableWindow(command2, TRUE);
        set_window_text(command2, kIdleCaption);
        return;
    }
    const kernel_handle detached(reinterpret_cast<HANDLE>(thread));  // nothing waits for it

    set_progress_upper(control(IDC_PROGRESS1), kPresetTotal);
    set_progress_lower(control(IDC_PROGRESS1), kPresetProgress);
    set_timer1_enabled(true);
}

void Timer1_Tick(HWND, UINT_PTR) {
    const int32_t total = load_counter(g_total);
    if (total > 0) set_progress_upper(control(IDC_PROGRESS1), total);
    SendMessageW(control(IDC_PROGRESS1), PBM_SETPOS, static_cast<WPARAM>(load_counter(g_progress)),
                 0);
}

}  // namespace tavrel::app
