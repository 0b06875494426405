// A batch of calls that the pool's threads start and the joining thread finishes: each index is
// called once whoever takes it, a failure reaches the joiner, and a batch dropped unjoined
// leaves no call running or yet to come.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/parallel.h"

namespace tavrel::platform {
namespace {

TEST(parallel_batch, each_index_is_called_once_by_the_pool_or_the_joiner) {
    constexpr size_t kCalls = 2000;
    for (const unsigned pool_threads : {0u, 1u, 3u, 64u}) {
        std::vector<std::atomic<int>> calls(kCalls);
        parallel_batch batch(kCalls, pool_threads, [&](size_t i) { ++calls[i]; });
        batch.join();
        EXPECT_FALSE(batch.valid());
        for (size_t i = 0; i < kCalls; ++i) ASSERT_EQ(calls[i], 1) << i << " / " << pool_threads;
    }
}

TEST(parallel_batch, a_call_that_throws_reaches_the_joiner_after_the_others_ran) {
    std::atomic<int> calls{0};
    parallel_batch batch(50, 2, [&](size_t i) {
        ++calls;
        if (i == 7) throw std::runtime_error("seven");
    });
    EXPECT_THROW(batch.join(), std::runtime_error);
    EXPECT_EQ(calls, 50);
}

TEST(parallel_batch, a_batch_dropped_unjoined_waits_for_its_running_calls_and_starts_no_more) {
    std::atomic<int> started{0}, finished{0};
    {
        parallel_batch batch(1000, 2, [&](size_t) {
            ++started;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++finished;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int after_drop = started;
    EXPECT_EQ(finished, after_drop);
    EXPECT_LT(after_drop, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(started, after_drop);
}

}  // namespace
}  // namespace tavrel::platform
