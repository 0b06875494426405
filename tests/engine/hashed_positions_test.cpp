// The index the table finds its added items by.
#include "base/hashed_positions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tavrel::base {
namespace {

TEST(hashed_positions, finds_every_position_through_collisions_and_growth) {
    // Hashes that differ only above the 32 bits the index keeps (one home slot and tag for all
    // of them) must each be found through the matcher, before and after growing.
    hashed_positions index;
    std::vector<uint64_t> hashes;
    for (uint64_t i = 0; i < 5000; ++i) {
        hashes.push_back(i % 7 == 0 ? 0x1234u | i << 40 : i * 0x9E3779B97F4A7C15ull);
    }
    const auto matcher = [&](uint64_t wanted) {
        return [&, wanted](int32_t position) {
            return hashes[static_cast<size_t>(position)] == wanted;
        };
    };
    for (size_t i = 0; i < hashes.size(); ++i) {
        EXPECT_EQ(index.find(hashes[i], matcher(hashes[i])), -1) << i;
        index.insert(static_cast<int32_t>(i), hashes[i]);
        EXPECT_EQ(index.find(hashes[i], matcher(hashes[i])), static_cast<int64_t>(i)) << i;
    }
    for (size_t i = 0; i < hashes.size(); ++i) {
        ASSERT_EQ(index.find(hashes[i], matcher(hashes[i])), static_cast<int64_t>(i)) << i;
    }
    // a hash never inserted, and one whose matcher refuses every candidate
    EXPECT_EQ(index.find(0xFFFFFFFFFFull, matcher(1)), -1);
    EXPECT_EQ(index.find(0x1234u, [](int32_t) { return false; }), -1);

    index.release();
    EXPECT_EQ(index.find(hashes[0], matcher(hashes[0])), -1);
    index.insert(0, hashes[0]);
    EXPECT_EQ(index.find(hashes[0], matcher(hashes[0])), 0);
}

}  // namespace
}  // namespace tavrel::base
