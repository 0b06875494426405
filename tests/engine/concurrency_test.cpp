// Several filter calls at once, each on its own workbook: calls share nothing but the one-time
// start-up, so every call must give what it gives alone (run under ThreadSanitizer in CI).
#include <barrier>
#include <thread>

#include "filter_fixture.h"

namespace tavrel::testing {
namespace {

// Builds the workbooks one after another, runs the filter calls in parallel, and checks only after
// the join, so the library calls are the only work that overlaps. Each thread repeats its call
// three times on the same source, which also covers a later call on a thread that has already run
// one.
TEST(concurrent_calls, each_call_on_its_own_file_gives_its_own_result) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    constexpr int kRows = 40;

    // These own the folders, so they must outlive the last check, which reads the output files
    // back.
    std::vector<std::unique_ptr<temp_dir>> folders;
    std::vector<std::string> sources, sources_bytes;
    for (int t = 0; t < kThreads; ++t) {
        std::vector<std::string> items;
        for (int r = 1; r <= kRows; ++r) {
            const std::string tag = std::to_string(t) + ":" + std::to_string(r);
            // the first workbook's table is large enough for its compressed blocks to be reused
            const std::string dropped = t == 0 ? " dropped" + std::string(8000, 'd') : " dropped";
            // The call below passes a minimum of 10, so the 12-point run stays and the 8-point run
            // goes. The tag makes each kept text unique: "kept 2:7" can only come from thread 2,
            // row 7.
            items.push_back(rich_item({{"kept " + tag, 12}, {dropped, 8}}));
        }
        folders.push_back(std::make_unique<temp_dir>());
        sources.push_back((*folders.back() / "book.xlsx").string());
        sources_bytes.push_back(build_workbook(column_of(items)));
        write_file(sources.back(), sources_bytes.back());
    }

    struct outcome {
        FilterResult result[kRounds];
        int32_t progress[kRounds], total[kRounds];
    };
    // Sized in full before a thread starts, so no element moves. Each thread writes only its own
    // element, which is why no lock is needed.
    std::vector<outcome> outcomes(kThreads);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing it; the rest is shared
        // by reference and outlives the threads.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                outcome& o = outcomes[static_cast<size_t>(t)];
                // A value no correct call leaves behind, so a counter that was not written shows
                // up in the checks.
                o.progress[round] = o.total[round] = -7;
                o.result[round] = exFilter(sources[static_cast<size_t>(t)].c_str(), 0, "A", 10,
                                           &o.progress[round], &o.total[round]);
            }
        });
    }
    for (auto& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        const auto index = static_cast<size_t>(t);
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_EQ(outcomes[index].result[round], FilterOk) << t << "/" << round;
            EXPECT_EQ(outcomes[index].total[round], kRows);
            EXPECT_EQ(outcomes[index].progress[round], kRows);
        }
        EXPECT_EQ(file_contents(sources[index]), sources_bytes[index]);
        // The rounds of one thread share an output name, so this reads what stands there after the
        // last one.
        filtered f;
        f.output.emplace(package_view::from_file(*folders[index] /
                                                 "book_\xE5\xB7\xB2\xE8\xBF\x87\xE6\xBB\xA4.xlsx"));
        for (int r = 1; r <= kRows; ++r) {
            EXPECT_EQ(f.text_of("A" + std::to_string(r)),
                      "kept " + std::to_string(t) + ":" + std::to_string(r));
        }
    }
}

}  // namespace
}  // namespace tavrel::testing
