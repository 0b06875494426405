// Every allocation of a call failing in turn: a small workbook is filtered once per allocation
// the call makes, with that one allocation (the Nth operator new of the call, in any thread)
// throwing std::bad_alloc or, for the nothrow forms, returning null. Each call must end with a
// result code, leave no copy and no temporary file behind when it failed, give the copy it
// would give anyway when it absorbed the failure, and free every block it allocated.
//
// This is a program of its own because it replaces the global operator new and delete. What it
// covers is what goes through them: the engine's own containers, strings, trees of parts, the
// thread pool's tasks. pugixml and libdeflate allocate with malloc, which is not failed here;
// under the ASan build, LeakSanitizer checks at exit that no malloc block was lost either.
#include <gtest/gtest.h>
#include <tavrel/engine.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/parallel.h"
#include "temp_dir.h"
#include "workbook_builder.h"

namespace {

// The allocator's state. `armed` is set only around the call being tested, so the test's own
// allocations are neither counted nor failed.
std::atomic<bool> armed{false};
std::atomic<int64_t> allocations{0};  // operator new calls while armed
std::atomic<int64_t> fail_at{0};      // the allocation to fail (1-based); 0: none
std::atomic<bool> failure_met{false};
std::atomic<int64_t> live{0};  // blocks allocated and not yet freed, armed or not

// Whether this allocation is the one to fail.
bool should_fail() {
    if (!armed.load(std::memory_order_relaxed)) return false;
    const int64_t n = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != fail_at.load(std::memory_order_relaxed)) return false;
    failure_met.store(true, std::memory_order_relaxed);
    return true;
}

void* allocate(std::size_t size, std::size_t alignment) {
    if (should_fail()) return nullptr;
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else if (posix_memalign(&p, alignment, size) != 0) {
        p = nullptr;
    }
    if (p) live.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    live.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
    void* p = allocate(size, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate_or_throw(size, 0);
}
void* operator new[](std::size_t size) {
    return allocate_or_throw(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}

namespace tavrel::testing {
namespace {

// Fonts: 0 is 11 pt, 1 is 4 pt, 2 is 14 pt; cell formats 0..2 use them.
std::string styles_xml() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet xmlns=\"" +
           std::string(kMainNamespace) +
           "\"><fonts count=\"3\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
           "<font><sz val=\"4\"/></font><font><sz val=\"14\"/></font></fonts>"
           "<cellStyleXfs count=\"1\"><xf fontId=\"0\"/></cellStyleXfs><cellXfs count=\"3\">"
           "<xf numFmtId=\"0\" fontId=\"0\" xfId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" "
           "xfId=\"0\"/><xf numFmtId=\"0\" fontId=\"2\" xfId=\"0\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
           "</cellStyles></styleSheet>";
}

// Two sheets of a few rows each: rich and plain shared strings, a number, an inline string, a
// merged range, cells in columns A and B, and rows `rows_more` of one repeated item below.
std::string small_workbook(unsigned rows_more) {
    book_description book;
    std::string rows = row_xml(1, shared_cell("A1", 0) + shared_cell("B1", 1, 2)) +
                       row_xml(2, shared_cell("A2", 1, 1) + number_cell("B2", "42")) +
                       row_xml(3, inline_cell("A3", "inline") + shared_cell("B3", 2)) +
                       row_xml(4, number_cell("A4", "7") + shared_cell("B4", 3, 2)) +
                       row_xml(6, shared_cell("A6", 2, 2));
    for (unsigned r = 7; r < 7 + rows_more; ++r) {
        rows += row_xml(r, shared_cell("A" + std::to_string(r), 3));
    }
    book.sheets.push_back(
        {"First", rows, "", "<mergeCells count=\"1\"><mergeCell ref=\"A4:A5\"/></mergeCells>"});
    book.sheets.push_back(
        {"Second", row_xml(1, shared_cell("A1", 2) + shared_cell("B1", 0)), "", ""});
    book.shared_strings = shared_strings_xml({
        rich_item({{"plain "}, {"tiny", 4.0, "Arial"}, {" Keep me", 12.0}}),
        plain_item("just text"),
        rich_item({{"big", 20.0}, {" &amp; small", 3.0}}),
        rich_item({{"\xE4\xB8\xAD\xE6\x96\x87 ", 11.0, "SimSun"}, {"x", 9.0}}),
    });
    book.styles = styles_xml();
    return build_workbook(book);
}

// The pool starts its threads as work first needs them and keeps them, each with the blocks
// its start allocated: every one is started here, before anything is counted, by as many jobs
// as the pool has threads, each holding its thread until all have started.
void start_every_pool_thread() {
    const unsigned threads = std::max(platform::hardware_threads(), 2u);
    std::atomic<unsigned> started{0};
    std::atomic<bool> go{false};
    std::vector<platform::background_job> jobs;
    for (unsigned i = 0; i < threads; ++i) {
        jobs.emplace_back([&] {
            started.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
        });
    }
    while (started.load() < threads) std::this_thread::yield();
    go.store(true);
    jobs.clear();
}

// A pool thread drops its hold on a job a moment after the job is done, and a job the waiting
// thread ran itself stays queued until a pool thread passes it: blocks of a call that was not
// waited for can go during the next one, which would then count fewer blocks than it began
// with. Waits until the count of live blocks has stood still for a while.
void settle_live_blocks() {
    int64_t seen = live.load();
    for (int still = 0, i = 0; still < 100 && i < 10000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int64_t now = live.load();
        still = now == seen ? still + 1 : 0;
        seen = now;
    }
}

struct outcome {
    FilterResult result = -1;
    int32_t reason = -1;
    int64_t allocations = 0;
    bool failure_met = false;
    int64_t blocks_left = 0;         // live blocks after the call minus before
    std::vector<std::string> files;  // the folder's files after the call, sorted
    std::string output;              // the copy's bytes, when there is one
};

struct allocation_case {
    const char* name;
    uint32_t modes;
    std::vector<const char*> columns;
    unsigned rows_more;  // 256 and more start the walk's read-ahead helper
    // The modes' readers keep buffers per thread: with the read-ahead helper on whichever pool
    // thread is free, a thread that never ran it before keeps new ones, which would be counted
    // as left behind. Such cases check everything but the blocks.
    bool counts_blocks = true;
};

constexpr const char* kSource = "book.xlsx";
constexpr const char* kOutput = "copy.xlsx";

// One call on `bytes` in a folder of its own, with allocation `n` failing (0: none; -1: none,
// and the blocks left are not waited for, nor when the case does not count them).
outcome filter_once(const std::string& bytes, const allocation_case& c, int64_t n) {
    temp_dir dir;
    write_file(dir / kSource, bytes);
    const std::string source = (dir / kSource).string();
    const std::string output = (dir / kOutput).string();
    std::vector<const char*> columns = c.columns;
    TavrelFailure failure{-1, {}};
    TavrelFilterStats stats{};
    int32_t progress = 0, total = 0;
    TavrelFilterOptions options{};
    options.size = sizeof options;
    options.path = source.c_str();
    options.column = "A";
    options.minSize = 10;
    options.progress = &progress;
    options.total = &total;
    options.outputPath = output.c_str();
    options.failure = &failure;
    options.modes = c.modes | TavrelModeAllSheets;
    options.columns = columns.data();
    options.columnCount = static_cast<uint32_t>(columns.size());
    options.stats = &stats;

    outcome o;
    const int64_t live_before = live.load();
    allocations.store(0);
    failure_met.store(false);
    fail_at.store(std::max<int64_t>(n, 0));
    armed.store(true);
    o.result = exFilterEx(&options);
    armed.store(false);
    fail_at.store(0);
    // The pool's threads let go of the jobs they took (a helper that found no index left, a
    // job's handle) a moment after the call returns: wait for that, and count what stays.
    for (int i = 0; n >= 0 && c.counts_blocks && i < 10000 && live.load() != live_before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    o.blocks_left = live.load() - live_before;
    o.allocations = allocations.load();
    o.failure_met = failure_met.load();
    o.reason = failure.reason;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        o.files.push_back(entry.path().filename().string());
    }
    std::sort(o.files.begin(), o.files.end());
    if (std::filesystem::exists(dir / kOutput)) o.output = file_contents(dir / kOutput);
    return o;
}

const allocation_case kCases[] = {
    {"default rule, columns A and B", 0, {"A", "B"}, 0},
    {"default rule with the read-ahead helper", 0, {"A"}, 300},
    {"as shown", TavrelModeAsShown, {"A", "B"}, 0},
    {"keep format", TavrelModeKeepFormat, {"A", "B"}, 0},
    {"as shown and keep format", TavrelModeAsShown | TavrelModeKeepFormat, {"A", "B"}, 0},
    {"dry run", TavrelModeDryRun, {"A", "B"}, 0},
    {"as shown with the read-ahead helper", TavrelModeAsShown, {"A"}, 300, false},
    {"as shown and keep format with the read-ahead helper",
     TavrelModeAsShown | TavrelModeKeepFormat,
     {"A"},
     300,
     false},
};

TEST(allocation_failure, every_allocation_of_a_call_failing_in_turn) {
    start_every_pool_thread();
    for (const allocation_case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = small_workbook(c.rows_more);
        const bool dry = (c.modes & TavrelModeDryRun) != 0;
        // Twice with nothing failing: the first fills whatever the process keeps across calls
        // (buffers kept per thread, lazily made tables); the second is the reference.
        filter_once(bytes, c, -1);
        settle_live_blocks();
        const outcome whole = filter_once(bytes, c, 0);
        ASSERT_EQ(whole.result, FilterOk);
        if (c.counts_blocks) {
            ASSERT_EQ(whole.blocks_left, 0);
        }
        ASSERT_GT(whole.allocations, 0);
        const std::vector<std::string> only_source = {kSource};
        const std::vector<std::string> with_copy = {kSource, kOutput};
        ASSERT_EQ(whole.files, dry ? only_source : with_copy);

        int64_t failed = 0;
        for (int64_t n = 1;; ++n) {
            const outcome o = filter_once(bytes, c, n);
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " +
                         std::to_string(o.allocations));
            if (c.counts_blocks) {
                EXPECT_EQ(o.blocks_left, 0) << "blocks leaked";
            }
            EXPECT_GE(o.result, FilterOk);
            EXPECT_LE(o.result, FilterSaveFailed);
            if (o.result == FilterOk) {
                // A failure absorbed on the way (a cache not filled, a faster path not taken)
                // must still give the copy the call gives without it.
                EXPECT_EQ(o.reason, TavrelReasonNone);
                EXPECT_EQ(o.files, dry ? only_source : with_copy);
                EXPECT_TRUE(o.output == whole.output) << "the copy differs";
            } else {
                ++failed;
                EXPECT_TRUE(o.failure_met) << "failed without meeting the failure";
                EXPECT_NE(o.reason, TavrelReasonNone);
                EXPECT_EQ(o.files, only_source) << "a file was left behind";
            }
            if (::testing::Test::HasFailure() || !o.failure_met) break;
        }
        EXPECT_GT(failed, 0);
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace tavrel::testing
