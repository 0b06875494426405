#include "cfb/compound_file.h"

#include <algorithm>

#include "cfb/cfb_format.h"

namespace tavrel::cfb {
namespace {

using namespace format;

// The sectors of the chain that starts at `start` in `table`, at most `limit` of them: a chain
// that comes back to a sector it passed is a cycle, one that leaves the table is malformed.
cfb_status follow_chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t limit,
                        std::vector<uint32_t>& chain) {
    std::vector<bool> seen(table.size(), false);
    for (uint32_t at = start; at != kEndOfChain && chain.size() < limit; at = table[at]) {
        if (at > kLastRegularSector || at >= table.size()) return cfb_status::malformed;
        if (seen[at]) return cfb_status::cycle;
        seen[at] = true;
        chain.push_back(at);
    }
    return cfb_status::ok;
}

directory_entry parse_entry(std::span<const uint8_t> bytes) {
    directory_entry entry;
    const size_t name_bytes = std::min<size_t>(load_u16(bytes, 0x40), 64);
    for (size_t at = 0; at + 1 < name_bytes; at += 2) {
        const char16_t unit = load_u16(bytes, at);
        if (unit == 0) break;
        entry.name.push_back(unit);
    }
    const uint8_t type = bytes[0x42];
    entry.type =
        type == 1 || type == 2 || type == 5 ? static_cast<entry_type>(type) : entry_type::unused;
    entry.left = load_u32(bytes, 0x44);
    entry.right = load_u32(bytes, 0x48);
    entry.child = load_u32(bytes, 0x4C);
    entry.start = load_u32(bytes, 0x74);
    entry.size = load_u32(bytes, 0x78) | uint64_t{load_u32(bytes, 0x7C)} << 32;
    return entry;
}

}  // namespace

bool same_name(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto x, auto y) {
               return format::name_fold(x) == format::name_fold(y);
           });
}

const char* describe(cfb_status status) {
    switch (status) {
        case cfb_status::ok:
            return "ok";
        case cfb_status::not_compound:
            return "not a compound file";
        case cfb_status::malformed:
            return "malformed compound file";
        case cfb_status::cycle:
            return "a sector chain or the directory runs into itself";
        case cfb_status::truncated:
            return "truncated compound file";
        case cfb_status::too_large:
            return "stream over the memory budget";
        case cfb_status::not_found:
            return "stream not found";
    }
    return "unknown";
}

std::span<const uint8_t> compound_file::sector(uint32_t index) const {
    const uint64_t begin = (uint64_t{index} + 1) * sector_size_;
    if (index > kLastRegularSector || begin >= file_.size()) return {};
    // the last sector may be cut short: what it holds is read, the rest counts as missing
    return file_.subspan(static_cast<size_t>(begin), static_cast<size_t>(std::min<uint64_t>(
                                                         sector_size_, file_.size() - begin)));
}

cfb_status compound_file::read_fat(uint32_t fat_sectors) {
    // there cannot be more FAT sectors than sectors in the file
    const uint64_t file_sectors = file_.size() / sector_size_;
    if (fat_sectors > file_sectors) return cfb_status::malformed;
    std::vector<uint32_t> locations;
    for (size_t i = 0; i < kHeaderFatSlots && locations.size() < fat_sectors; ++i) {
        const uint32_t at = load_u32(file_, 0x4C + 4 * i);
        if (at <= kLastRegularSector) locations.push_back(at);
    }
    // further FAT sector numbers in the DIFAT chain; its last slot links the next sector
    const size_t slots = sector_size_ / 4 - 1;
    std::vector<bool> seen(static_cast<size_t>(file_sectors) + 1, false);
    for (uint32_t difat = load_u32(file_, 0x44);
         difat <= kLastRegularSector && locations.size() < fat_sectors;) {
        auto bytes = sector(difat);
        if (bytes.size() < sector_size_) return cfb_status::truncated;
        if (seen[difat]) return cfb_status::cycle;
        seen[difat] = true;
        for (size_t i = 0; i < slots && locations.size() < fat_sectors; ++i) {
            const uint32_t at = load_u32(bytes, 4 * i);
            if (at <= kLastRegularSector) locations.push_back(at);
        }
        difat = load_u32(bytes, 4 * slots);
    }
    if (locations.size() < fat_sectors) return cfb_status::malformed;
    fat_.reserve(locations.size() * (sector_size_ / 4));
    for (uint32_t at : locations) {
        auto bytes = sector(at);
        if (bytes.size() < sector_size_) return cfb_status::truncated;
        for (size_t i = 0; i < sector_size_; i += 4) fat_.push_back(load_u32(bytes, i));
    }
    return fat_.empty() ? cfb_status::malformed : cfb_status::ok;
}

cfb_status compound_file::read_chain(const std::vector<uint32_t>& table, uint32_t start,
                                     uint64_t size, size_t unit, bool mini,
                                     std::string& out) const {
    // a stream cannot hold more units than its table lists: refused before anything is held
    const uint64_t units = (size + unit - 1) / unit;
    if (units > table.size()) return cfb_status::truncated;
    std::vector<uint32_t> chain;
    if (size > 0) {
        if (cfb_status status = follow_chain(table, start, units, chain); status != cfb_status::ok)
            return status;
    }
    if (chain.size() < units) return cfb_status::truncated;
    out.clear();
    out.reserve(static_cast<size_t>(size));
    for (uint32_t at : chain) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(unit, size - out.size()));
        std::span<const uint8_t> bytes;
        if (mini) {
            const uint64_t begin = uint64_t{at} * unit;
            if (begin < mini_stream_.size()) {
                bytes = {
                    reinterpret_cast<const uint8_t*>(mini_stream_.data()) + begin,
                    static_cast<size_t>(std::min<uint64_t>(unit, mini_stream_.size() - begin))};
            }
        } else {
            bytes = sector(at);
        }
        if (bytes.size() < wanted) {
            out.clear();
            return cfb_status::truncated;
        }
        out.append(reinterpret_cast<const char*>(bytes.data()), wanted);
    }
    return cfb_status::ok;
}

cfb_status compound_file::open(std::span<const uint8_t> file) {
    file_ = file;
    if (file.size() < kHeaderSize ||
        !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
        return cfb_status::not_compound;
    }
    const uint16_t shift = load_u16(file, 0x1E);
    if (shift != 9 && shift != 12) return cfb_status::malformed;
    sector_size_ = size_t{1} << shift;
    mini_cutoff_ = load_u32(file, 0x38);
    if (cfb_status status = read_fat(load_u32(file, 0x2C)); status != cfb_status::ok) return status;

    std::string directory;
    std::vector<uint32_t> chain;
    if (cfb_status status = follow_chain(fat_, load_u32(file, 0x30), fat_.size(), chain);
        status != cfb_status::ok) {
        return status;
    }
    if (chain.empty()) return cfb_status::malformed;
    if (cfb_status status = read_chain(fat_, chain.front(), chain.size() * sector_size_,
                                       sector_size_, false, directory);
        status != cfb_status::ok) {
        return status;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(directory.data());
    for (size_t at = 0; at + kEntrySize <= directory.size(); at += kEntrySize)
        entries_.push_back(parse_entry({bytes + at, kEntrySize}));
    if (entries_.empty() || entries_.front().type != entry_type::root) return cfb_status::malformed;

    // the mini stream is the root entry's stream, in the FAT's sectors
    const directory_entry& root = entries_.front();
    if (root.size > 0) {
        if (root.size > uint64_t{fat_.size()} * sector_size_) return cfb_status::truncated;
        if (cfb_status status =
                read_chain(fat_, root.start, root.size, sector_size_, false, mini_stream_);
            status != cfb_status::ok) {
            return status;
        }
    }
    const uint32_t mini_fat_start = load_u32(file, 0x3C);
    if (mini_fat_start <= kLastRegularSector) {
        std::vector<uint32_t> mini_chain;
        if (cfb_status status = follow_chain(fat_, mini_fat_start, fat_.size(), mini_chain);
            status != cfb_status::ok) {
            return status;
        }
        for (uint32_t at : mini_chain) {
            auto sector_bytes = sector(at);
            if (sector_bytes.size() < sector_size_) return cfb_status::truncated;
            for (size_t i = 0; i < sector_size_; i += 4)
                mini_fat_.push_back(load_u32(sector_bytes, i));
        }
    }
    return cfb_status::ok;
}

uint32_t compound_file::find_child(uint32_t parent, std::u16string_view name,
                                   cfb_status& status) const {
    status = cfb_status::ok;
    if (parent >= entries_.size()) return kNoEntry;
    // the children form a binary tree of siblings; each entry is visited at most once
    std::vector<bool> seen(entries_.size(), false);
    std::vector<uint32_t> pending{entries_[parent].child};
    while (!pending.empty()) {
        const uint32_t at = pending.back();
        pending.pop_back();
        if (at == kNoEntry) continue;
        if (at >= entries_.size()) {
            status = cfb_status::malformed;
            return kNoEntry;
        }
        if (seen[at]) {
            status = cfb_status::cycle;
            return kNoEntry;
        }
        seen[at] = true;
        const directory_entry& entry = entries_[at];
        if (entry.type != entry_type::unused && same_name(entry.name, name)) return at;
        pending.push_back(entry.left);
        pending.push_back(entry.right);
    }
    return kNoEntry;
}

cfb_status compound_file::read_stream(std::u16string_view name, std::string& out,
                                      uint64_t max_bytes) const {
    cfb_status status = cfb_status::ok;
    const uint32_t at = find_child(0, name, status);
    if (status != cfb_status::ok) return status;
    if (at == kNoEntry || entries_[at].type != entry_type::stream) return cfb_status::not_found;
    return read_stream(entries_[at], out, max_bytes);
}

cfb_status compound_file::read_stream(const directory_entry& stream, std::string& out,
                                      uint64_t max_bytes) const {
    out.clear();
    // a version 3 file may leave garbage in the size's high half; such a size is refused
    if (stream.size > max_bytes) return cfb_status::too_large;
    if (stream.size < mini_cutoff_) {
        return read_chain(mini_fat_, stream.start, stream.size, kMiniSectorSize, true, out);
    }
    return read_chain(fat_, stream.start, stream.size, sector_size_, false, out);
}

}  // namespace tavrel::cfb
