// The password for encrypted workbooks, from where a person may give it without it showing in
// the process list or the shell's history: a file's first line, standard input's first line,
// the TAVREL_PASSWORD environment variable, or a prompt on the terminal that does not echo.
// Held in one buffer that is wiped when it goes; never printed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrel::cli {

class password {
  public:
    password() = default;
    ~password();
    password(password&& other) noexcept;
    password& operator=(password&& other) noexcept;
    password(const password&) = delete;
    password& operator=(const password&) = delete;

    bool empty() const { return bytes_.size() <= 1; }
    const char* c_str() const { return bytes_.empty() ? nullptr : bytes_.data(); }

    // Takes the first line of `text` (without its line break); `text` is wiped.
    static password first_line_of(std::string& text);

  private:
    void clear();
    std::vector<char> bytes_;  // NUL-terminated
};

// The name of the environment variable read for the password.
inline constexpr const char* kPasswordVariable = "TAVREL_PASSWORD";

// Reads the first line of the file; nothing when it cannot be read (`why` says why).
std::optional<password> password_from_file(const std::string& utf8_path, std::string& why);
// Reads the first line of standard input.
password password_from_stdin();
// The environment variable's value, or nothing when it is not set.
std::optional<password> password_from_environment();
// Whether the file starts as a compound file, the container of an encrypted workbook.
bool starts_as_compound_file(const std::string& utf8_path);

// Asks on the terminal with echo off; nothing when standard input is not a terminal.
std::optional<password> password_from_prompt(const std::string& prompt);

}  // namespace tavrel::cli
