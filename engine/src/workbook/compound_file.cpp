#include "workbook/compound_file.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ascii.h"

namespace tavrel::workbook {
namespace {

constexpr std::array<uint8_t, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kHeaderSize = 512;
constexpr size_t kHeaderFatSlots = 109;  // FAT sector numbers held by the header itself
constexpr size_t kDirectoryEntrySize = 128;
constexpr uint32_t kLastRegularSector = 0xFFFFFFF9;  // larger values mark chain ends and the like

uint32_t load_u32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

uint16_t load_u16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

class compound_reader {
  public:
    explicit compound_reader(std::span<const uint8_t> file) : file_(file) {}

    // Reads the FAT and the directory's entry names (lower-cased ASCII); false when the
    // structure does not hold together.
    bool read_directory_names(std::vector<std::string>& names) {
        const uint16_t shift = load_u16(file_, 0x1E);
        if (shift != 9 && shift != 12) return false;
        sector_size_ = size_t{1} << shift;
        if (!read_fat()) return false;
        // the directory chain, guarded against cycles by the number of sectors there can be
        uint32_t sector = load_u32(file_, 0x30);
        for (size_t steps = 0; sector <= kLastRegularSector; ++steps) {
            auto bytes = sector_bytes(sector);
            if (bytes.empty() || steps > fat_.size()) return false;
            for (size_t at = 0; at + kDirectoryEntrySize <= bytes.size();
                 at += kDirectoryEntrySize) {
                names.push_back(entry_name(bytes.subspan(at, kDirectoryEntrySize)));
            }
            sector = sector < fat_.size() ? fat_[sector] : ~uint32_t{0};
        }
        return !names.empty();
    }

  private:
    std::span<const uint8_t> sector_bytes(uint32_t sector) const {
        const uint64_t begin = (uint64_t{sector} + 1) * sector_size_;
        if (sector > kLastRegularSector || begin + sector_size_ > file_.size()) return {};
        return file_.subspan(static_cast<size_t>(begin), sector_size_);
    }

    bool read_fat() {
        std::vector<uint32_t> fat_sectors;
        for (size_t i = 0; i < kHeaderFatSlots; ++i) {
            const uint32_t sector = load_u32(file_, 0x4C + 4 * i);
            if (sector <= kLastRegularSector) fat_sectors.push_back(sector);
        }
        // further FAT sector numbers in the DIFAT chain; its last slot links the next sector
        uint32_t difat = load_u32(file_, 0x44);
        const size_t slots = sector_size_ / 4 - 1;
        for (size_t steps = 0; difat <= kLastRegularSector; ++steps) {
            auto bytes = sector_bytes(difat);
            if (bytes.empty() || steps > file_.size() / sector_size_) return false;
            for (size_t i = 0; i < slots; ++i) {
                const uint32_t sector = load_u32(bytes, 4 * i);
                if (sector <= kLastRegularSector) fat_sectors.push_back(sector);
            }
            difat = load_u32(bytes, 4 * slots);
        }
        for (uint32_t sector : fat_sectors) {
            auto bytes = sector_bytes(sector);
            if (bytes.empty()) break;  // a truncated file: the directory may still be readable
            for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
                fat_.push_back(load_u32(bytes, at));
        }
        return !fat_.empty();
    }

    // Names are UTF-16LE; the ones looked for are ASCII, so other characters become '?'.
    static std::string entry_name(std::span<const uint8_t> entry) {
        const size_t bytes = std::min<size_t>(load_u16(entry, 0x40), 64);
        std::string name;
        for (size_t at = 0; at + 1 < bytes; at += 2) {
            const uint16_t unit = load_u16(entry, at);
            if (unit == 0) break;
            name.push_back(text::ascii_lower(unit < 0x80 ? static_cast<char>(unit) : '?'));
        }
        return name;
    }

    std::span<const uint8_t> file_;
    size_t sector_size_ = 512;
    std::vector<uint32_t> fat_;
};

}  // namespace

compound_kind classify_compound_file(std::span<const uint8_t> file) {
    if (file.size() < kHeaderSize ||
        !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
        return compound_kind::not_compound;
    }
    std::vector<std::string> names;
    if (!compound_reader(file).read_directory_names(names)) return compound_kind::other;
    const auto has = [&](std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (has("encryptioninfo") || has("encryptedpackage")) return compound_kind::password_protected;
    if (has("workbook") || has("book")) return compound_kind::legacy_workbook;
    return compound_kind::other;
}

}  // namespace tavrel::workbook
