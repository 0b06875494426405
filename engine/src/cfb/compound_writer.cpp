#include "cfb/compound_writer.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "cfb/cfb_format.h"

namespace tavrel::cfb {
namespace {

using namespace format;

constexpr size_t kSectorSize = 512;
constexpr size_t kMiniCutoff = 4096;
constexpr size_t kIdsPerSector = kSectorSize / 4;

size_t units_of(size_t bytes, size_t unit) {
    return (bytes + unit - 1) / unit;
}

struct flat_entry {
    const compound_node* node = nullptr;  // null for the root
    uint32_t left = kNoEntry, right = kNoEntry, child = kNoEntry;
    bool red = false;
    uint32_t start = kEndOfChain;
    uint64_t size = 0;
};

class layout {
  public:
    std::string write(const std::vector<compound_node>& root) {
        entries_.push_back({});
        entries_[0].child = add_children(root);
        place_streams();
        return assemble();
    }

  private:
    // Adds a storage's children as a balanced tree; the nodes of its deepest level, when the
    // tree is not full, are red, which keeps every path's count of black nodes equal.
    uint32_t add_children(const std::vector<compound_node>& children) {
        std::vector<const compound_node*> sorted;
        for (const auto& child : children) sorted.push_back(&child);
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto* a, const auto* b) { return name_before(a->name, b->name); });
        std::vector<uint32_t> indices;
        for (const auto* child : sorted) {
            indices.push_back(static_cast<uint32_t>(entries_.size()));
            entries_.push_back({child});
        }
        size_t full_depth = 0;  // the depth down to which the tree is full
        while ((size_t{2} << full_depth) - 1 <= indices.size()) ++full_depth;
        const uint32_t top = link(indices, 0, indices.size(), 0, full_depth);
        for (uint32_t index : indices) {
            const compound_node* node = entries_[index].node;
            if (node->storage) entries_[index].child = add_children(node->children);
        }
        return top;
    }

    uint32_t link(const std::vector<uint32_t>& indices, size_t begin, size_t end, size_t depth,
                  size_t full_depth) {
        if (begin >= end) return kNoEntry;
        const size_t middle = begin + (end - begin) / 2;
        flat_entry& entry = entries_[indices[middle]];
        entry.red = depth >= full_depth;
        const uint32_t left = link(indices, begin, middle, depth + 1, full_depth);
        const uint32_t right = link(indices, middle + 1, end, depth + 1, full_depth);
        entries_[indices[middle]].left = left;
        entries_[indices[middle]].right = right;
        return indices[middle];
    }

    // Small streams go into the mini stream, the others into sectors of their own.
    void place_streams() {
        for (flat_entry& entry : entries_) {
            if (entry.node == nullptr || entry.node->storage) continue;
            const std::string& data = entry.node->data;
            entry.size = data.size();
            if (data.empty()) continue;
            if (data.size() < kMiniCutoff) {
                entry.start = static_cast<uint32_t>(mini_stream_.size() / kMiniSectorSize);
                append_chain(mini_fat_, units_of(data.size(), kMiniSectorSize));
                mini_stream_ += data;
                mini_stream_.resize(mini_fat_.size() * kMiniSectorSize, '\0');
            } else {
                big_streams_.push_back(&entry);
            }
        }
    }

    static uint32_t append_chain(std::vector<uint32_t>& table, size_t count) {
        const auto start = static_cast<uint32_t>(table.size());
        for (size_t i = 1; i < count; ++i) table.push_back(static_cast<uint32_t>(table.size() + 1));
        table.push_back(kEndOfChain);
        return start;
    }

    std::string assemble() {
        const size_t directory_sectors = units_of(entries_.size() * kEntrySize, kSectorSize);
        const size_t mini_fat_sectors = units_of(mini_fat_.size() * 4, kSectorSize);
        const size_t mini_stream_sectors = units_of(mini_stream_.size(), kSectorSize);
        size_t data_sectors = directory_sectors + mini_fat_sectors + mini_stream_sectors;
        for (const flat_entry* entry : big_streams_)
            data_sectors += units_of(entry->node->data.size(), kSectorSize);
        // the FAT describes itself and the DIFAT too: grown until it covers every sector
        size_t fat_sectors = 1, difat_sectors = 0;
        for (;;) {
            difat_sectors = fat_sectors > kHeaderFatSlots
                                ? units_of(fat_sectors - kHeaderFatSlots, kIdsPerSector - 1)
                                : 0;
            const size_t needed =
                units_of(data_sectors + fat_sectors + difat_sectors, kIdsPerSector);
            if (needed <= fat_sectors) break;
            fat_sectors = needed;
        }

        std::vector<uint32_t> fat;
        for (size_t i = 0; i < fat_sectors; ++i) fat.push_back(kFatSector);
        for (size_t i = 0; i < difat_sectors; ++i) fat.push_back(kDifatSector);
        const uint32_t directory_start = append_chain(fat, directory_sectors);
        const uint32_t mini_fat_start =
            mini_fat_sectors > 0 ? append_chain(fat, mini_fat_sectors) : kEndOfChain;
        entries_[0].start =
            mini_stream_sectors > 0 ? append_chain(fat, mini_stream_sectors) : kEndOfChain;
        entries_[0].size = mini_stream_.size();
        for (flat_entry* entry : big_streams_)
            entry->start = append_chain(fat, units_of(entry->node->data.size(), kSectorSize));
        fat.resize(fat_sectors * kIdsPerSector, kFreeSector);

        std::string out(kSectorSize * (1 + fat_sectors + difat_sectors + data_sectors), '\0');
        write_header(out, fat_sectors, difat_sectors, directory_start, mini_fat_start,
                     mini_fat_sectors);
        for (size_t i = 0; i < fat.size(); ++i) store_u32(out, kSectorSize + 4 * i, fat[i]);
        write_difat(out, fat_sectors, difat_sectors);
        write_directory(out, directory_start);
        write_table(out, mini_fat_start, mini_fat_, mini_fat_sectors);
        if (!mini_stream_.empty()) write_bytes(out, entries_[0].start, mini_stream_);
        for (const flat_entry* entry : big_streams_)
            write_bytes(out, entry->start, entry->node->data);
        return out;
    }

    static void write_header(std::string& out, size_t fat_sectors, size_t difat_sectors,
                             uint32_t directory_start, uint32_t mini_fat_start,
                             size_t mini_fat_sectors) {
        std::copy(kSignature.begin(), kSignature.end(), out.begin());
        store_u16(out, 0x18, 0x3E);    // minor version
        store_u16(out, 0x1A, 3);       // major version
        store_u16(out, 0x1C, 0xFFFE);  // little-endian
        store_u16(out, 0x1E, 9);       // 512-byte sectors
        store_u16(out, 0x20, 6);       // 64-byte mini sectors
        store_u32(out, 0x2C, static_cast<uint32_t>(fat_sectors));
        store_u32(out, 0x30, directory_start);
        store_u32(out, 0x38, kMiniCutoff);
        store_u32(out, 0x3C, mini_fat_start);
        store_u32(out, 0x40, static_cast<uint32_t>(mini_fat_sectors));
        store_u32(out, 0x44, difat_sectors > 0 ? static_cast<uint32_t>(fat_sectors) : kEndOfChain);
        store_u32(out, 0x48, static_cast<uint32_t>(difat_sectors));
        for (size_t i = 0; i < kHeaderFatSlots; ++i)
            store_u32(out, 0x4C + 4 * i, i < fat_sectors ? static_cast<uint32_t>(i) : kFreeSector);
    }

    // FAT sectors past the header's 109 are listed in DIFAT sectors, which follow the FAT.
    static void write_difat(std::string& out, size_t fat_sectors, size_t difat_sectors) {
        size_t next_fat = kHeaderFatSlots;
        for (size_t d = 0; d < difat_sectors; ++d) {
            const size_t base = kSectorSize * (1 + fat_sectors + d);
            for (size_t slot = 0; slot + 1 < kIdsPerSector; ++slot, ++next_fat)
                store_u32(out, base + 4 * slot,
                          next_fat < fat_sectors ? static_cast<uint32_t>(next_fat) : kFreeSector);
            const bool last = d + 1 == difat_sectors;
            store_u32(out, base + kSectorSize - 4,
                      last ? kEndOfChain : static_cast<uint32_t>(fat_sectors + d + 1));
        }
    }

    void write_directory(std::string& out, uint32_t start) const {
        const size_t base = kSectorSize * (1 + size_t{start});
        const size_t slots =
            units_of(entries_.size() * kEntrySize, kSectorSize) * kSectorSize / kEntrySize;
        for (size_t i = 0; i < slots; ++i) {
            const size_t at = base + i * kEntrySize;
            if (i >= entries_.size()) {  // an unused slot links nothing
                store_u32(out, at + 0x44, kNoEntry);
                store_u32(out, at + 0x48, kNoEntry);
                store_u32(out, at + 0x4C, kNoEntry);
                continue;
            }
            const flat_entry& entry = entries_[i];
            const std::u16string_view name =
                entry.node == nullptr ? std::u16string_view(u"Root Entry") : entry.node->name;
            for (size_t c = 0; c < name.size() && c < 31; ++c) store_u16(out, at + 2 * c, name[c]);
            store_u16(out, at + 0x40,
                      static_cast<uint16_t>(2 * (std::min<size_t>(name.size(), 31) + 1)));
            out[at + 0x42] = static_cast<char>(entry.node == nullptr ? 5
                                               : entry.node->storage ? 1
                                                                     : 2);
            out[at + 0x43] = static_cast<char>(entry.red ? 0 : 1);
            store_u32(out, at + 0x44, entry.left);
            store_u32(out, at + 0x48, entry.right);
            store_u32(out, at + 0x4C, entry.child);
            const bool storage = entry.node != nullptr && entry.node->storage;
            store_u32(out, at + 0x74, storage ? 0 : entry.start);
            store_u32(out, at + 0x78, static_cast<uint32_t>(entry.size));
        }
    }

    static void write_table(std::string& out, uint32_t start, const std::vector<uint32_t>& table,
                            size_t sectors) {
        const size_t base = kSectorSize * (1 + size_t{start});
        for (size_t i = 0; i < sectors * kIdsPerSector; ++i)
            store_u32(out, base + 4 * i, i < table.size() ? table[i] : kFreeSector);
    }

    // Chains are laid out in consecutive sectors.
    static void write_bytes(std::string& out, uint32_t start, std::string_view data) {
        out.replace(kSectorSize * (1 + size_t{start}), data.size(), data);
    }

    std::vector<flat_entry> entries_;
    std::vector<uint32_t> mini_fat_;
    std::string mini_stream_;
    std::vector<flat_entry*> big_streams_;
};

}  // namespace

std::string write_compound_file(const std::vector<compound_node>& root) {
    return layout().write(root);
}

}  // namespace tavrel::cfb
