#include "driver.h"

#include <commctrl.h>

#include <cstring>
#include <thread>
#include <vector>

namespace tavrel::window_test {

test_settings& settings() {
    static test_settings values;
    return values;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

tavrel_process::tavrel_process(const std::wstring& arguments) {
    std::wstring command_line = L"\"" + settings().tavrel_exe + L"\"";
    if (!arguments.empty()) command_line += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessW(settings().tavrel_exe.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        0, nullptr, nullptr, &startup, &process_)) {
        process_ = {};
    }
}

tavrel_process::~tavrel_process() {
    if (!process_.hProcess) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

namespace {

struct window_search {
    DWORD process_id;
    std::wstring class_name;
    std::wstring title;  // empty: any
    HWND owner;          // null: any
    HWND found = nullptr;
};

BOOL CALLBACK match_window(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<window_search*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search->process_id || !IsWindowVisible(window)) return TRUE;
    if (class_of(window) != search->class_name) return TRUE;
    if (!search->title.empty() && text_of(window) != search->title) return TRUE;
    if (search->owner && GetWindow(window, GW_OWNER) != search->owner) return TRUE;
    search->found = window;
    return FALSE;
}

HWND find_top_level(DWORD process_id, const std::wstring& class_name, const std::wstring& title,
                    HWND owner, std::chrono::milliseconds timeout) {
    window_search search{process_id, class_name, title, owner};
    wait_until(
        [&] {
            EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeout);
    return search.found;
}

DWORD process_of(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

}  // namespace

HWND tavrel_process::form() {
    if (!form_ && started()) form_ = find_top_level(id(), L"Tavrel_Form1", L"", nullptr, 20s);
    return form_;
}

DWORD tavrel_process::wait_for_exit(std::chrono::milliseconds timeout) {
    if (!started()) return STILL_ACTIVE;
    WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count()));
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

std::wstring text_of(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
        return L"<no answer>";
    }
    std::vector<wchar_t> text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    return std::wstring(text.data(), copied);
}

void set_text(HWND window, const std::wstring& text) {
    SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring class_of(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

RECT rect_in_client(HWND child, HWND parent) {
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

SIZE outer_size(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

HWND control(HWND form, int id) {
    return GetDlgItem(form, id);
}

HWND focused_window(HWND form) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

void post_key(HWND window, WPARAM key) {
    const UINT scan = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    PostMessageW(window, WM_KEYDOWN, key, 1 | (static_cast<LPARAM>(scan) << 16));
    PostMessageW(window, WM_KEYUP, key, 1 | (static_cast<LPARAM>(scan) << 16) | (3LL << 30));
}

HWND find_message_box(HWND form, std::chrono::milliseconds timeout) {
    return find_top_level(process_of(form), L"#32770", L"提示", form, timeout);
}

std::wstring message_box_text(HWND box) {
    // the message's static control has the id 0xFFFF in the system's message box template
    return text_of(GetDlgItem(box, 0xFFFF));
}

void press_ok(HWND box) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

HWND find_dialog(HWND form, const std::wstring& title, std::chrono::milliseconds timeout) {
    return find_top_level(process_of(form), L"#32770", title, nullptr, timeout);
}

progress_state progress_of(HWND bar) {
    // a PBRANGE buffer cannot cross processes, so the two ends are asked one at a time
    const auto low = SendMessageW(bar, PBM_GETRANGE, TRUE, 0);
    const auto high = SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
    return {static_cast<int>(low), static_cast<int>(high),
            static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0))};
}

bool drop_files(tavrel_process& process, HWND form, const std::vector<std::wstring>& paths) {
    // DROPFILES, then every path NUL-terminated, then one more NUL
    struct drop_header {
        DWORD files_offset;
        POINT point;
        BOOL non_client;
        BOOL wide;
    };
    std::vector<wchar_t> names;
    for (const auto& path : paths) {
        names.insert(names.end(), path.begin(), path.end());
        names.push_back(L'\0');
    }
    names.push_back(L'\0');
    const drop_header header{sizeof(drop_header), {10, 10}, FALSE, TRUE};
    std::vector<char> block(sizeof(header) + names.size() * sizeof(wchar_t));
    memcpy(block.data(), &header, sizeof(header));
    memcpy(block.data() + sizeof(header), names.data(), names.size() * sizeof(wchar_t));

    // page-aligned memory reads as a fixed global handle, which DragQueryFileW locks as is
    void* remote = VirtualAllocEx(process.handle(), nullptr, block.size(), MEM_COMMIT | MEM_RESERVE,
                                  PAGE_READWRITE);
    if (!remote) return false;
    if (!WriteProcessMemory(process.handle(), remote, block.data(), block.size(), nullptr)) {
        return false;
    }
    return PostMessageW(form, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0) != 0;
}

void type_text(HWND window, const std::wstring& text) {
    for (wchar_t c : text) PostMessageW(window, WM_CHAR, c, 1);
}

bool file_exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void set_screen_dpi(DWORD dpi) {
    const struct {
        HKEY root;
        const wchar_t* key;
    } places[] = {
        {HKEY_CURRENT_USER, L"Control Panel\\Desktop"},
        {HKEY_LOCAL_MACHINE,
         L"System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"},
    };
    for (const auto& place : places) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(place.root, place.key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                           sizeof(dpi));
            RegCloseKey(key);
        }
    }
}

void set_unmanaged_windows(bool unmanaged) {
    const wchar_t* const key_name = L"Software\\Wine\\AppDefaults\\Tavrel.exe";
    if (!unmanaged) {
        RegDeleteTreeW(HKEY_CURRENT_USER, key_name);
        return;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(key_name) + L"\\X11 Driver").c_str(), 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        static const wchar_t no[] = L"N";
        RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(no), sizeof no);
        RegCloseKey(key);
    }
}

}  // namespace tavrel::window_test
