// An open-addressing index from the hash of an item to its position in a list kept elsewhere.
// A probe reads a byte per slot first, a tag made from the hash, and only where a tag matches
// does it read the slot's position and 32 bits of the hash. The tags of a million items take
// 2 MB against 16 MB of slots, so that far more of them stay in the processor's caches, and an
// item looked for in vain (what the walk asks for each new text) is mostly told absent by a
// single byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/large_buffer.h"

namespace tavrel::base {

class hashed_positions {
  public:
    // The position of the first item whose hash is `hash` and for which `matches(position)`,
    // or -1.
    template <typename Matches>
    int64_t find(uint64_t hash, Matches&& matches) const {
        if (tags_.empty()) return -1;
        const auto low = static_cast<uint32_t>(hash);
        const uint8_t wanted = tag_of(low);
        for (size_t slot = low & mask(); tags_[slot] != kFree; slot = (slot + 1) & mask()) {
            if (tags_[slot] != wanted) continue;
            const entry& known = entries_[slot];
            if (known.hash == low && matches(known.position)) return known.position;
        }
        return -1;
    }

    // Adds `position` under `hash`; an equal position already there is not looked for.
    void insert(int32_t position, uint64_t hash) {
        // kept at most half full, so that probes stay short
        if ((count_ + 1) * 2 > tags_.size()) grow();
        place({position, static_cast<uint32_t>(hash)});
        ++count_;
    }

    void release() {
        std::vector<uint8_t>().swap(tags_);
        std::vector<entry>().swap(entries_);
        count_ = 0;
    }

  private:
    struct entry {
        int32_t position = -1;
        uint32_t hash = 0;  // the low bits of the item's hash, which place it
    };
    static constexpr uint8_t kFree = 0;

    // A tag of seven bits from all 32 of the kept hash (so that growing can make it again),
    // with the high bit set to tell it from a free slot.
    static uint8_t tag_of(uint32_t hash) {
        return static_cast<uint8_t>(0x80u | ((hash * 0x9E3779B1u) >> 25));
    }
    size_t mask() const { return tags_.size() - 1; }

    void place(entry e) {
        size_t slot = e.hash & mask();
        while (tags_[slot] != kFree) slot = (slot + 1) & mask();
        tags_[slot] = tag_of(e.hash);
        entries_[slot] = e;
    }

    // Twice the slots, each entry placed again by its kept hash, which covers every slot a
    // table of fewer than 2^32 slots can use. The new slots are made before the old ones are
    // let go, so that running out of memory leaves the index as it was.
    void grow() {
        const size_t slots = tags_.empty() ? kFirstSlots : tags_.size() * 2;
        std::vector<uint8_t> tags;
        std::vector<entry> entries;
        tags.reserve(slots);
        entries.reserve(slots);
        // probes fall anywhere in them: huge pages save a miss of the address cache on each
        platform::advise_large_buffer(tags.data(), slots);
        platform::advise_large_buffer(entries.data(), slots * sizeof(entry));
        tags.resize(slots, kFree);
        entries.resize(slots);
        tags.swap(tags_);
        entries.swap(entries_);
        for (size_t i = 0; i < tags.size(); ++i) {
            if (tags[i] != kFree) place(entries[i]);
        }
    }

    static constexpr size_t kFirstSlots = 1024;
    std::vector<uint8_t> tags_;   // a power of two of them, kFree where the slot is free
    std::vector<entry> entries_;  // beside the tags
    size_t count_ = 0;
};

}  // namespace tavrel::base
