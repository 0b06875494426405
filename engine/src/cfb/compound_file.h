// OLE compound files (the container an encrypted Office document is stored in): reading the
// directory and the streams of a file held in memory. Every sector chain is followed at most
// once through each sector, and every size is checked against what the file can hold before
// anything is allocated, so that a damaged or hostile file is refused rather than looped on.
// Knows nothing of what the streams hold.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cfb/cfb_format.h"

namespace tavrel::cfb {

enum class cfb_status {
    ok = 0,
    not_compound,  // no compound-file signature, or a header too short
    malformed,     // a header, directory or allocation table that does not hold together
    cycle,         // a sector chain or the directory tree runs into itself
    truncated,     // a chain or a stream runs past the end of the file
    too_large,     // a stream longer than the budget it is read under
    not_found,     // no stream of that name
};

const char* describe(cfb_status status);

enum class entry_type : uint8_t { unused = 0, storage = 1, stream = 2, root = 5 };

struct directory_entry {
    std::u16string name;
    entry_type type = entry_type::unused;
    uint32_t left = 0, right = 0, child = 0;  // the directory's tree, by entry index
    uint32_t start = 0;                       // first sector (or mini sector) of a stream
    uint64_t size = 0;
};

using format::kNoEntry;

// Entry names compare without regard to ASCII case, as the format compares them.
bool same_name(std::u16string_view a, std::u16string_view b);

class compound_file {
  public:
    // Reads the header, the allocation tables and the directory of `file`, which must outlive
    // this object.
    cfb_status open(std::span<const uint8_t> file);

    // Every entry of the directory as stored, the unused slots included; entry 0 is the root.
    const std::vector<directory_entry>& entries() const { return entries_; }

    // The index of the entry `name` among the children of the storage `parent` (names compare
    // without regard to ASCII case, as the format compares them), or kNoEntry; `status`
    // reports a directory tree that runs into itself.
    uint32_t find_child(uint32_t parent, std::u16string_view name, cfb_status& status) const;

    // Reads the stream `name` from the root storage into `out`; refuses a stream longer than
    // `max_bytes` before reading it.
    cfb_status read_stream(std::u16string_view name, std::string& out, uint64_t max_bytes) const;
    cfb_status read_stream(const directory_entry& stream, std::string& out,
                           uint64_t max_bytes) const;

  private:
    std::span<const uint8_t> sector(uint32_t index) const;
    cfb_status read_fat(uint32_t fat_sectors);
    cfb_status read_chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t size,
                          size_t unit, bool mini, std::string& out) const;

    std::span<const uint8_t> file_;
    size_t sector_size_ = 512;
    uint32_t mini_cutoff_ = 4096;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> mini_fat_;
    std::string mini_stream_;
    std::vector<directory_entry> entries_;
};

}  // namespace tavrel::cfb
