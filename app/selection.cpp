// Choosing the source workbook: the open dialog of Command1 and files dropped on the form.
// Both only replace Text1's text; nothing is opened or checked here.
// windows.h comes before the headers that build on it
// clang-format off
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
// clang-format on

#include <cmath>
#include <string>
#include <vector>

#include "form1.h"
#include "window_text.h"

namespace tavrel::app {
namespace {

constexpr wchar_t kDialogTitle[] = L"选择需要过滤的表格";
// description and pattern, each NUL-terminated, and a second NUL to end the list
constexpr wchar_t kWorkbookFilter[] = L"Excel 工作簿(*.xlsx)\0*.xlsx\0";
// room for the longest path the file system allows
constexpr DWORD kChosenPathCapacity = 32768;
constexpr UINT kDropPathCapacity = 260;

int half_to_even(int difference) {
    return static_cast<int>(std::nearbyint(difference / 2.0));
}

// Once the dialog has finished initialising it is centred on the desktop and kept on top.
UINT_PTR CALLBACK open_dialog_hook(HWND child, UINT message, WPARAM, LPARAM lparam) {
    if (message != WM_NOTIFY) return 0;
    const auto* notification = reinterpret_cast<const OFNOTIFYW*>(lparam);
    if (!notification || notification->hdr.code != CDN_INITDONE) return 0;
    const HWND dialog = GetParent(child);
    RECT desktop{};
    RECT bounds{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(dialog, &bounds);
    const int left =
        desktop.left + half_to_even((desktop.right - desktop.left) - (bounds.right - bounds.left));
    const int top =
        desktop.top + half_to_even((desktop.bottom - desktop.top) - (bounds.bottom - bounds.top));
    SetWindowPos(dialog, HWND_TOPMOST, left, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    return 0;
}

// The chosen file's full path; empty when the user cancels or the dialog fails.
std::wstring choose_workbook(HWND owner) {
    std::vector<wchar_t> path(kChosenPathCapacity, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = kWorkbookFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = kChosenPathCapacity;
    dialog.lpstrTitle = kDialogTitle;
    dialog.lpstrDefExt = L"";  // present but empty: no extension is appended
    dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_ENABLEHOOK;
    dialog.lpfnHook = open_dialog_hook;
    if (!GetOpenFileNameW(&dialog)) return {};
    return path.data();
}

// DragFinish whatever way the drop is handled.
class drop_handle {
  public:
    explicit drop_handle(HDROP drop) : drop_(drop) {}
    drop_handle(const drop_handle&) = delete;
    drop_handle& operator=(const drop_handle&) = delete;
    ~drop_handle() {
        if (drop_) DragFinish(drop_);
    }
    HDROP get() const { return drop_; }

  private:
    HDROP drop_;
};

}  // namespace

void Command1_Click(HWND hWndForm, HWND) {
    set_window_text(Form1.control(IDC_TEXT1), choose_workbook(hWndForm));
}

void Form1_DropFiles(HWND, HDROP hDrop) {
    const drop_handle drop(hDrop);
    const UINT count = DragQueryFileW(drop.get(), 0xFFFFFFFF, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
        // a longer path arrives cut to its first 259 characters
        wchar_t path[kDropPathCapacity] = {};
        if (DragQueryFileW(drop.get(), index, path, kDropPathCapacity) != 0) {
            set_window_text(Form1.control(IDC_TEXT1), path);  // the last item wins
        }
    }
}

}  // namespace tavrel::app
