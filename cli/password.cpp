#include "password.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "utf.h"
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace tavrel::cli {
namespace {

// Stores through a volatile pointer are kept, whatever the optimiser knows of the buffer.
void wipe(char* data, size_t size) {
    volatile char* bytes = data;
    for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

void wipe(std::string& text) {
    wipe(text.data(), text.capacity());
    text.clear();
}

}  // namespace

password::~password() {
    clear();
}

password::password(password&& other) noexcept : bytes_(std::move(other.bytes_)) {}

password& password::operator=(password&& other) noexcept {
    if (this != &other) {
        clear();
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

void password::clear() {
    wipe(bytes_.data(), bytes_.capacity());
    bytes_.clear();
}

password password::first_line_of(std::string& text) {
    size_t end = text.find_first_of("\r\n");
    if (end == std::string::npos) end = text.size();
    password out;
    out.bytes_.reserve(end + 1);  // one allocation: no copy is left behind by a growth
    out.bytes_.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end));
    out.bytes_.push_back('\0');
    wipe(text);
    return out;
}

namespace {

std::ifstream open_binary(const std::string& utf8_path) {
#ifdef _WIN32
    return std::ifstream(std::filesystem::path(text::utf8_to_utf16(utf8_path)), std::ios::binary);
#else
    return std::ifstream(utf8_path, std::ios::binary);
#endif
}

}  // namespace

bool starts_as_compound_file(const std::string& utf8_path) {
    // only a regular file is opened: opening a pipe would wait for its writer
    std::error_code error;
#ifdef _WIN32
    const std::filesystem::path path(text::utf8_to_utf16(utf8_path));
#else
    const std::filesystem::path path(utf8_path);
#endif
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream in = open_binary(utf8_path);
    char head[4] = {};
    return in.read(head, sizeof head) && std::string_view(head, 4) == "\xD0\xCF\x11\xE0";
}

std::optional<password> password_from_file(const std::string& utf8_path, std::string& why) {
    std::ifstream in = open_binary(utf8_path);
    if (!in) {
        why = "cannot read " + utf8_path;
        return std::nullopt;
    }
    std::string line;
    line.reserve(1024);
    std::getline(in, line);
    return password::first_line_of(line);
}

password password_from_stdin() {
    std::string line;
    line.reserve(1024);
    std::getline(std::cin, line);
    return password::first_line_of(line);
}

std::optional<password> password_from_environment() {
    const char* value = std::getenv(kPasswordVariable);
    if (!value) return std::nullopt;
    std::string text(value);
    return password::first_line_of(text);
}

std::optional<password> password_from_prompt(const std::string& prompt) {
    std::string line;
    line.reserve(1024);
    // asked only of a person at the terminal: a script whose input is a file or a pipe is
    // never stopped by a question
#ifdef _WIN32
    if (GetFileType(GetStdHandle(STD_INPUT_HANDLE)) != FILE_TYPE_CHAR) return std::nullopt;
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    DWORD mode = 0;
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) {
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        return std::nullopt;
    }
    const std::u16string shown = text::utf8_to_utf16(prompt);
    DWORD written = 0;
    WriteConsoleW(out, shown.data(), static_cast<DWORD>(shown.size()), &written, nullptr);
    SetConsoleMode(in, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT);
    std::u16string units(1024, u'\0');
    DWORD read = 0;
    ReadConsoleW(in, units.data(), static_cast<DWORD>(units.size()), &read, nullptr);
    SetConsoleMode(in, mode);
    WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
    CloseHandle(in);
    CloseHandle(out);
    units.resize(read);
    line = text::utf16_to_utf8(units);
    std::fill(units.begin(), units.end(), u'\0');
#else
    if (!isatty(STDIN_FILENO)) return std::nullopt;
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return std::nullopt;
    termios saved{};
    if (tcgetattr(tty, &saved) != 0) {
        close(tty);
        return std::nullopt;
    }
    // echo goes off before the prompt shows: input typed once the prompt is seen must not be
    // flushed with what was typed ahead of it, nor echoed
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON;
    tcsetattr(tty, TCSAFLUSH, &quiet);
    (void)!write(tty, prompt.data(), prompt.size());
    char c = 0;
    while (read(tty, &c, 1) == 1 && c != '\n' && line.size() < line.capacity()) line.push_back(c);
    c = 0;
    tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!write(tty, "\n", 1);
    close(tty);
#endif
    return password::first_line_of(line);
}

}  // namespace tavrel::cli
