#include "console.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <algorithm>
#include <memory>

#include "wide_text.h"
#else
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace tavrel::cli {

#if defined(_WIN32)
namespace {

struct local_free {
    void operator()(LPWSTR* p) const { LocalFree(p); }
};

HANDLE handle_of(std_stream stream) {
    return GetStdHandle(stream == std_stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

std::vector<std::string> utf8_arguments(int, char**) {
    // argv holds the arguments in the ANSI code page, which loses characters; the wide
    // command line keeps them all.
    int count = 0;
    std::unique_ptr<LPWSTR, local_free> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> arguments;
    if (!wide) return arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(text::wide_to_utf8(wide.get()[i]));
    }
    return arguments;
}

bool write_text(std_stream stream, std::string_view utf8) {
    const HANDLE handle = handle_of(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    if (utf8.empty()) return true;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = text::utf8_to_wide(utf8);
        DWORD written = 0;
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) != 0;
    }
    // redirected: the bytes go out as UTF-8
    size_t offset = 0;
    while (offset < utf8.size()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<size_t>(utf8.size() - offset, 1u << 20));
        if (!WriteFile(handle, utf8.data() + offset, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        offset += written;
    }
    return true;
}

bool is_terminal(std_stream stream) {
    DWORD mode = 0;
    return GetConsoleMode(handle_of(stream), &mode) != 0;
}

unsigned terminal_width(std_stream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(handle_of(stream), &info)) return 0;
    return static_cast<unsigned>(std::max(0, info.srWindow.Right - info.srWindow.Left + 1));
}

#else

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool write_text(std_stream stream, std::string_view utf8) {
    std::FILE* file = stream == std_stream::out ? stdout : stderr;
    const size_t written = std::fwrite(utf8.data(), 1, utf8.size(), file);
    return std::fflush(file) == 0 && written == utf8.size();
}

bool is_terminal(std_stream stream) {
    return isatty(stream == std_stream::out ? STDOUT_FILENO : STDERR_FILENO) != 0;
}

unsigned terminal_width(std_stream stream) {
    winsize size{};
    if (::ioctl(stream == std_stream::out ? STDOUT_FILENO : STDERR_FILENO, TIOCGWINSZ, &size) !=
        0) {
        return 0;
    }
    return size.ws_col;
}

#endif

}  // namespace tavrel::cli
