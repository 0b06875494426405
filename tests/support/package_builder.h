// ZIP packages for tests, written by code of their own (independent of the engine's writer) so
// that reader tests can ask for layouts the engine never writes: stored entries, data
// descriptors, ZIP64 records, odd methods and flags, wrong CRCs. Also reads a package back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zip/zip_archive.h"

namespace tavrel::testing {

// One entry of a package. Only name and data are usually given.
struct part {
    std::string name;
    std::string data;
    std::optional<uint16_t> method{};  // none: as package_options say; not 0 or 8: `data` is
                                       // written as the entry's bytes under that method
    uint16_t extra_flags = 0;          // OR-ed into the general-purpose flags (1: encrypted)
    std::optional<uint32_t> crc{};     // written instead of the real CRC-32
};

struct package_options {
    bool stored = false;               // method 0 instead of Deflate
    bool data_descriptors = false;     // flag bit 3: zero CRC and sizes in the local headers,
                                       // a signed descriptor after the data
    bool zip64 = false;                // ZIP64 extra fields and end records although nothing
                                       // needs them
    bool local_extra_padding = false;  // an extra field in the local headers only
    std::string comment{};             // archive comment
};

// The bytes of a ZIP archive holding `parts` in order.
std::string build_package(const std::vector<part>& parts, const package_options& options = {});

// A package of `parts` (no ZIP64, no data descriptors) in which the directory record of entry
// `inner` leads to a copy of that entry's local header and data placed at the end of the data of
// entry `outer`, which is stored: two entries whose bytes overlap, as in overlapping ZIP bombs.
std::string build_overlapping_package(std::vector<part> parts, std::string_view inner,
                                      std::string_view outer);

// A package read back with the engine's reader, for assertions.
class package_view {
  public:
    explicit package_view(std::string_view bytes);
    static package_view from_file(const std::filesystem::path& path);
    package_view(package_view&&) = default;  // moving a vector keeps its buffer: entries stay valid
    package_view(const package_view&) = delete;
    package_view& operator=(const package_view&) = delete;

    zip::zip_status status() const { return directory_.status; }
    const std::vector<zip::entry>& entries() const { return directory_.entries; }
    std::vector<std::string> names() const;
    // The inflated part, or nothing when it is absent or does not extract.
    std::optional<std::string> part(std::string_view name) const;

  private:
    std::vector<uint8_t> bytes_;
    zip::directory_result directory_;
};

}  // namespace tavrel::testing
