// The column read ahead of the walk, driven directly: what it hands the walk for a row is what
// the walk would read itself, and nothing for a cell that no longer reads as the source holds it.
#include "call/read_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "cells/cell_ref.h"
#include "filter/run_selection.h"
#include "temp_dir.h"
#include "workbook_builder.h"

namespace tavrel::testing {
namespace {

using namespace tavrel::workbook;

constexpr double kMinSize = 10;

struct read_ahead_case {
    const char* name;
    int rows;                      // more than the helper's lead
    std::string merged;            // <mergeCells> content
    std::set<int> written_before;  // rows whose cell the call wrote before the read-ahead
    std::set<int> written_during;  // ... after it started, before the walk reached them
    std::set<int> merged_away;     // rows a merged range sends to another cell
    std::set<int> large_items;     // rows whose item is too long to be read ahead
};

// Row n's cell refers to item n - 1: a rich item of a small and a large run, or a long one.
std::string book_of(const read_ahead_case& c) {
    std::vector<std::string> items;
    std::string rows;
    for (int n = 1; n <= c.rows; ++n) {
        const std::string text = "row " + std::to_string(n);
        items.push_back(c.large_items.count(n)
                            ? rich_item({{std::string(1500, 'x'), 12}, {text, 8}})
                            : rich_item({{"small " + text, 8}, {"kept " + text, 12}}));
        const std::string ref = "A" + std::to_string(n);
        rows += row_xml(static_cast<unsigned>(n), shared_cell(ref, static_cast<size_t>(n - 1)) +
                                                      number_cell("B" + std::to_string(n), "1"));
    }
    book_description book;
    book.sheets.push_back({"Sheet1", rows, "", c.merged});
    book.shared_strings = shared_strings_xml(items);
    return build_workbook(book);
}

TEST(read_ahead, hands_the_walk_what_it_would_read_and_nothing_for_changed_cells) {
    const read_ahead_case cases[] = {
        {"plain column", 300, "", {}, {}, {}, {}},
        {"merged ranges",
         120,
         "<mergeCells><mergeCell ref=\"A20:A23\"/><mergeCell ref=\"A90:B91\"/></mergeCells>",
         {},
         {},
         {21, 22, 23, 91},
         {}},
        {"cells already written", 200, "", {2, 50, 51, 199}, {9, 40, 150}, {}, {}},
        {"long items", 100, "", {}, {}, {}, {12, 60, 61}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string path = (dir.path() / "book.xlsx").string();
        write_file(path, book_of(c));
        Workbook wb;
        ASSERT_TRUE(OpenWorkbook(path, wb));
        ASSERT_EQ(CountSheetRows(wb, "Sheet1"), c.rows);
        wb.load_shared_strings();
        worksheet_part* sheet = wb.worksheet("Sheet1");
        ASSERT_TRUE(sheet && sheet->readable());

        const auto cell_of = [](int row) { return "A" + std::to_string(row); };
        const auto write = [&](int row) {
            ASSERT_TRUE(SetCellRuns(wb, "Sheet1", cell_of(row), {TextRun{"written", {}}}));
        };
        for (int row : c.written_before) write(row);
        filter::read_ahead ahead(*sheet, *wb.shared_strings(), 1, c.rows, {kMinSize});
        for (int row : c.written_during) write(row);
        // the helper starts a few rows ahead of the walk: given a moment, it reads most rows
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

        int read_ahead_rows = 0;
        for (int row = 1; row <= c.rows; ++row) {
            SCOPED_TRACE(row);
            const auto read = ahead.take(row);
            const bool changed = c.written_before.count(row) || c.written_during.count(row) ||
                                 c.merged_away.count(row);
            if (changed) {
                EXPECT_FALSE(read);
                continue;
            }
            if (!read) continue;  // the walk reads this row itself
            ++read_ahead_rows;
            if (c.large_items.count(row)) {
                EXPECT_FALSE(read->text);
            } else {
                ASSERT_TRUE(read->text);
                EXPECT_EQ(*read->text,
                          filter::selected_text(GetCellRuns(wb, "Sheet1", cell_of(row)), kMinSize));
                EXPECT_EQ(*read->text, "kept row " + std::to_string(row));
            }
        }
        RecordProperty(std::string(c.name) + " rows read ahead", read_ahead_rows);
    }
}

// The helper held up before it claims a row, while the walk reads a whole round of the slots
// past that row by itself: the walk's row in the same slot must keep what the walk read.
struct held_helper {
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline int32_t held_row = 0;
    static inline int calls = 0;
    static inline bool released = false;

    static void before_claim(int32_t row) {
        std::unique_lock lock(mutex);
        if (++calls == 1) {
            held_row = row;
            changed.notify_all();
            changed.wait(lock, [] { return released; });
        }
        changed.notify_all();
    }
};

TEST(read_ahead, a_helper_held_up_leaves_alone_the_slot_the_walk_passed_it_in) {
    constexpr int kRows = 4096 * 2 + 64;  // more than a round of the slots past the held row
    temp_dir dir;
    const std::string path = (dir.path() / "book.xlsx").string();
    write_file(path, book_of({"long column", kRows, "", {}, {}, {}, {}}));
    Workbook wb;
    ASSERT_TRUE(OpenWorkbook(path, wb));
    ASSERT_EQ(CountSheetRows(wb, "Sheet1"), kRows);
    wb.load_shared_strings();
    worksheet_part* sheet = wb.worksheet("Sheet1");
    ASSERT_TRUE(sheet && sheet->readable());

    filter::read_ahead::before_claim_for_tests = &held_helper::before_claim;
    struct unhook {
        ~unhook() {
            {
                const std::lock_guard lock(held_helper::mutex);
                held_helper::released = true;
            }
            held_helper::changed.notify_all();
            filter::read_ahead::before_claim_for_tests = nullptr;
        }
    } unhook_at_end;
    filter::read_ahead ahead(*sheet, *wb.shared_strings(), 1, kRows, {kMinSize});
    int32_t held = 0;
    {
        std::unique_lock lock(held_helper::mutex);
        if (!held_helper::changed.wait_for(lock, std::chrono::seconds(30),
                                           [] { return held_helper::calls > 0; })) {
            GTEST_SKIP() << "the helper never started";
        }
        held = held_helper::held_row;
    }
    const auto expect_row = [&](int row, const filter::read_ahead::read_row* read) {
        ASSERT_TRUE(read && read->text);
        EXPECT_EQ(*read->text, "kept row " + std::to_string(row));
    };
    const int same_slot = held + 4096;
    filter::read_ahead::read_row* read = nullptr;
    for (int row = 1; row <= same_slot; ++row) {
        read = ahead.take(row);
        expect_row(row, read);
    }
    {
        // the helper goes on, and is back for its next row once done with the held one
        std::unique_lock lock(held_helper::mutex);
        held_helper::released = true;
        held_helper::changed.notify_all();
        held_helper::changed.wait(lock, [] { return held_helper::calls > 1; });
    }
    expect_row(same_slot, read);
    for (int row = same_slot + 1; row <= kRows; ++row) expect_row(row, ahead.take(row));
}

}  // namespace
}  // namespace tavrel::testing
