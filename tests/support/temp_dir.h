// A temporary folder that deletes itself, and whole-file helpers for tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrel::testing {

class temp_dir {
  public:
    temp_dir();   // a new, empty folder under the system's temporary folder
    ~temp_dir();  // removes it with everything inside
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string file_contents(const std::filesystem::path& path);  // throws when unreadable

}  // namespace tavrel::testing
