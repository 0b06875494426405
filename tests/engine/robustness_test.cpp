// Hostile and broken workbooks: every call ends with a result code within bounded memory and
// time (a hang is caught by ctest's timeout), and the source is never changed.
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

#include "filter_fixture.h"
#include "package/package.h"
#include "platform/file_io.h"
#include "platform/memory_budget.h"
#include "platform/memory_lease.h"
#include "sheet/merged_ranges.h"
#include "sheet/worksheet.h"

namespace tavrel::testing {
namespace {

// Little-endian field of a ZIP header.
void put_u16(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}
void put_u32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
void put_u64(std::string& bytes, size_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// In a package built with zip64 = true, turns the stored entry `name` (whose data is a raw
// Deflate stream) into a Deflate entry that declares `uncompressed` bytes and `crc`.
void declare_deflate_entry(std::string& package, std::string_view name, uint64_t uncompressed,
                           uint32_t crc = 0) {
    const std::string signature("PK\x01\x02", 4);
    for (size_t at = package.find(signature); at != std::string::npos;
         at = package.find(signature, at + 1)) {
        const size_t name_size =
            static_cast<uint8_t>(package[at + 28]) | static_cast<uint8_t>(package[at + 29]) << 8;
        if (std::string_view(package).substr(at + 46, name_size) != name) continue;
        put_u16(package, at + 10, 8);
        put_u32(package, at + 16, crc);
        put_u64(package, at + 46 + name_size + 4, uncompressed);
        return;
    }
    FAIL() << "no central record for " << name;
}

// A Deflate stream (one block with the fixed codes) that inflates to `matches` * 258 + 1 zero
// bytes: a literal zero, then matches of length 258 at distance 1.
std::string zeros_stream(size_t matches) {
    std::string out;
    uint64_t buffer = 0;
    int used = 0;
    auto bits = [&](uint32_t value, int count) {  // least significant bit first
        buffer |= uint64_t{value} << used;
        used += count;
        while (used >= 8) {
            out += static_cast<char>(buffer & 0xFF);
            buffer >>= 8;
            used -= 8;
        }
    };
    auto code = [&](uint32_t value, int count) {  // Huffman codes go most significant bit first
        for (int i = count - 1; i >= 0; --i) bits((value >> i) & 1, 1);
    };
    bits(1, 1);     // last block
    bits(1, 2);     // fixed codes
    code(0x30, 8);  // literal 0
    for (size_t i = 0; i < matches; ++i) {
        code(0xC5, 8);  // length 258
        code(0x00, 5);  // distance 1
    }
    code(0x00, 7);  // end of block
    if (used > 0) bits(0, 8 - used);
    return out;
}

// A one-sheet workbook whose column A holds one rich item, with an extra part holding `data`.
std::string workbook_with_entry(const std::string& entry_data) {
    book_description description = column_of({rich_item({{"kept", 12}})});
    description.extra_parts.push_back({"xl/media/blob.bin", entry_data, uint16_t{0}});
    package_options options;
    options.zip64 = true;
    return build_package(workbook_parts(description), options);
}

TEST(hostile_packages, zip_bombs_are_refused_before_they_are_inflated) {
    struct scenario {
        const char* what;
        std::string data;
        uint64_t declared;
    };
    const uint64_t over_budget = tavrel::platform::uncompressed_budget() + 1;
    const scenario cases[] = {
        // a terabyte, and a gibibyte (within the budget), claimed by a few bytes: more than
        // Deflate can reproduce from them
        {"declared huge, data small", zeros_stream(4), uint64_t{1} << 40},
        {"declared large, data small", zeros_stream(4), uint64_t{1} << 30},
        // 256 MiB of zeros behind a claim of one KiB: inflation stops at the claim
        {"real size huge, declared small", zeros_stream(size_t{1} << 20), 1024},
        // a claim Deflate could meet, but over the memory budget for the whole package
        {"declared over the budget", std::string(static_cast<size_t>(over_budget / 1032 + 1), '\0'),
         over_budget},
    };
    for (const scenario& c : cases) {
        std::string bytes = workbook_with_entry(c.data);
        declare_deflate_entry(bytes, "xl/media/blob.bin", c.declared);
        filtered f = run_on_bytes(bytes);
        EXPECT_EQ(f.result, FilterOpenFailed) << c.what;
        EXPECT_EQ(f.total, -7) << c.what;
        EXPECT_TRUE(f.source_unchanged) << c.what;
    }

    // the same stream under an honest claim is an ordinary part
    std::string honest = workbook_with_entry(zeros_stream(4));
    declare_deflate_entry(honest, "xl/media/blob.bin", 4 * 258 + 1,
                          zip::crc32(std::string(4 * 258 + 1, '\0')));
    EXPECT_EQ(run_on_bytes(honest).result, FilterOk);
}

// Deflate stored blocks holding `data` as it is: a stream that compresses nothing.
std::string stored_stream(std::string_view data) {
    std::string out;
    do {
        const size_t length = std::min<size_t>(data.size(), 0xFFFF);
        out += static_cast<char>(length == data.size() ? 1 : 0);  // last block?, type 00
        for (const uint16_t field :
             {static_cast<uint16_t>(length), static_cast<uint16_t>(~length & 0xFFFF)}) {
            out += static_cast<char>(field & 0xFF);
            out += static_cast<char>(field >> 8);
        }
        out.append(data.substr(0, length));
        data.remove_prefix(length);
    } while (!data.empty());
    return out;
}

// A small entry may claim what Deflate could make of it (over a thousand times its size); the
// memory set aside grows with what the stream really yields, so the claim costs little.
// Filters a workbook whose entry claims far more than it holds, and exits 0 when it was refused
// with memory grown by much less than the claim.
void filter_and_exit_by_growth(const std::string& path) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    int32_t progress = 0, total = 0;
    const FilterResult result = exFilter(path.c_str(), 0, "A", 5, &progress, &total);
    ::getrusage(RUSAGE_SELF, &after);
    const long grown_mib = (after.ru_maxrss - before.ru_maxrss) / 1024;
    if (result != FilterOpenFailed) {
        std::fprintf(stderr, "the short entry was not refused\n");
        std::_Exit(1);
    }
    if (grown_mib >= 200) {
        std::fprintf(stderr, "memory grew by %ld MiB, with the claim, not with the data\n",
                     grown_mib);
        std::_Exit(2);
    }
    std::_Exit(0);
}

TEST(hostile_packages, a_claim_costs_only_what_the_data_holds) {
    const uint64_t claim = std::min(uint64_t{1} << 30, tavrel::platform::uncompressed_budget() / 2);
    const std::string data(static_cast<size_t>(claim / 1032 + 1), 'a');
    std::string bytes = workbook_with_entry(stored_stream(data));
    declare_deflate_entry(bytes, "xl/media/blob.bin", claim, zip::crc32(data));
    temp_dir dir;
    write_file(dir / "book.xlsx", bytes);
    // measured in a new process running only this test, whose peak resident size starts from its
    // own: a child forked from this one would inherit the thread pool without its threads
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(filter_and_exit_by_growth((dir / "book.xlsx").string()),
                ::testing::ExitedWithCode(0), "");
}

// Calls running at once share the process's budget: one that needs what others hold waits for
// them, and one that could never fit is refused at once.
TEST(memory_budget, calls_at_the_same_time_share_one_budget) {
    constexpr uint64_t kBudget = 100;
    std::optional<workbook::memory_lease> first(std::in_place);
    ASSERT_TRUE(first->acquire(60, kBudget));
    EXPECT_FALSE(first->acquire(1, kBudget));  // one share per lease
    workbook::memory_lease too_big;
    EXPECT_FALSE(too_big.acquire(kBudget + 1, kBudget));

    std::atomic<bool> second_has_it{false};
    std::thread second([&] {
        workbook::memory_lease lease;
        EXPECT_TRUE(lease.acquire(60, kBudget));
        second_has_it = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(second_has_it);  // 60 + 60 do not fit in 100
    first.reset();
    second.join();
    EXPECT_TRUE(second_has_it);
}

// A 32-bit process sizes its budget by its address space, whatever its system: what the bench
// measured to fit stays within it, what it measured to fail late is refused up front.
TEST(memory_budget, in_32_bits_the_budget_follows_the_address_space) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    // declared bytes (file and inflated parts) of the bench's workbooks of a million rows
    constexpr uint64_t kFitsIn2GiB = 1471 * kMiB;   // 11 columns
    constexpr uint64_t kFailsIn2GiB = 1525 * kMiB;  // 12 columns: an allocation failed at open
    constexpr uint64_t kFitsIn3GiB = 2001 * kMiB;   // 16 columns
    constexpr uint64_t kFitsIn4GiB = 2963 * kMiB;   // 24 columns
    EXPECT_GE(platform::budget_for_address_space(2 * kGiB), kFitsIn2GiB);
    EXPECT_LT(platform::budget_for_address_space(2 * kGiB), kFailsIn2GiB);
    EXPECT_GE(platform::budget_for_address_space(3 * kGiB), kFitsIn3GiB);
    EXPECT_GE(platform::budget_for_address_space(4 * kGiB), kFitsIn4GiB);
    // unknown reads as the least space; more space never gives less
    EXPECT_EQ(platform::budget_for_address_space(0), platform::budget_for_address_space(2 * kGiB));
    uint64_t previous = 0;
    for (uint64_t space = 2 * kGiB; space <= 5 * kGiB; space += kGiB / 4) {
        EXPECT_GE(platform::budget_for_address_space(space), previous) << space;
        previous = platform::budget_for_address_space(space);
    }

    const uint64_t space = platform::address_space_bytes();
    if constexpr (sizeof(void*) == 4) {
        // Windows reports a little less than the whole: 2 GiB less 128 KiB
        EXPECT_GE(space, 2 * kGiB - kMiB);
        EXPECT_LE(space, 4 * kGiB);
        EXPECT_EQ(platform::uncompressed_budget(), platform::budget_for_address_space(space));
    } else {
        EXPECT_EQ(space, 0u);
    }
}

TEST(hostile_packages, directories_claiming_more_entries_than_they_hold) {
    book_description description = column_of({rich_item({{"kept", 12}})});
    std::string plain = build_workbook(description);
    // the end record claims 65535 entries
    put_u16(plain, plain.size() - 12, 0xFFFF);
    put_u16(plain, plain.size() - 14, 0xFFFF);

    package_options zip64;
    zip64.zip64 = true;
    std::string wide = build_workbook(description, zip64);
    // the ZIP64 end record (56 bytes before the 20-byte locator and the 22-byte end record)
    // claims ten million
    const size_t record = wide.size() - 22 - 20 - 56;
    ASSERT_EQ(wide.substr(record, 4), std::string("PK\x06\x06", 4));
    put_u64(wide, record + 24, 10'000'000);
    put_u64(wide, record + 32, 10'000'000);

    for (const std::string* bytes : {&plain, &wide}) {
        filtered f = run_on_bytes(*bytes);
        EXPECT_EQ(f.result, FilterOpenFailed);
        EXPECT_TRUE(f.source_unchanged);
    }
}

// The copy holds every entry of the source: the directory is walked by its size, and a count
// that wrapped past 65,535 without ZIP64 is read as what it is; any other disagreement between
// the count and the records is refused rather than half read.
TEST(nothing_lost, every_entry_of_the_directory_reaches_the_copy_or_the_package_is_refused) {
    book_description description = column_of({rich_item({{"kept", 12}})});
    std::vector<part> parts;
    for (int i = 0; i < 65'540; ++i) {
        parts.push_back({"xl/media/m" + std::to_string(i) + ".bin", "x", uint16_t{0}});
    }
    // the workbook's own parts come last, where a count taken at its word would not reach
    for (part& p : workbook_parts(description)) parts.push_back(std::move(p));
    const std::string wrapped = build_package(parts);  // 16-bit count: the total minus 65,536
    const size_t count_at = wrapped.size() - 22 + 10;
    ASSERT_EQ(static_cast<uint8_t>(wrapped[count_at]) | static_cast<uint8_t>(wrapped[count_at + 1])
                                                            << 8,
              parts.size() % 65'536);
    {
        filtered f = run_on_bytes(wrapped);
        ASSERT_EQ(f.result, FilterOk);
        ASSERT_TRUE(f.output);
        EXPECT_EQ(f.output->entries().size(), parts.size());
        EXPECT_EQ(f.part("xl/media/m65539.bin"), "x");
    }

    std::string clamped = wrapped;  // some writers stop the count at 0xFFFF
    put_u16(clamped, count_at - 2, 0xFFFF);
    put_u16(clamped, count_at, 0xFFFF);
    EXPECT_EQ(run_on_bytes(clamped).result, FilterOk);

    const std::string small = build_workbook(description);
    std::string short_count = small;  // one record more than the count says
    const size_t small_count_at = small.size() - 22 + 10;
    const uint16_t records = static_cast<uint8_t>(small[small_count_at]);
    put_u16(short_count, small_count_at - 2, records - 1);
    put_u16(short_count, small_count_at, records - 1);
    std::string wrong_wrap = wrapped;  // not the total modulo 65,536
    put_u16(wrong_wrap, count_at - 2, static_cast<uint16_t>(parts.size() % 65'536 - 1));
    put_u16(wrong_wrap, count_at, static_cast<uint16_t>(parts.size() % 65'536 - 1));
    for (const std::string* bytes : {&short_count, &wrong_wrap}) {
        filtered f = run_on_bytes(*bytes);
        EXPECT_EQ(f.result, FilterOpenFailed);
        EXPECT_TRUE(f.source_unchanged);
    }
}

// Two entries that name one part (part names ignore letter case and percent-encoding;
// backslashes read as slashes): a reader may show either, so unless they hold the same bytes
// nothing is saved.
part& part_named(std::vector<part>& parts, std::string_view name) {
    for (part& p : parts) {
        if (p.name == name) return p;
    }
    throw std::runtime_error("no part " + std::string(name));
}

TEST(nothing_lost, entries_that_name_one_part_twice_are_refused_unless_identical) {
    const book_description description = column_of({rich_item({{"kept", 12}})});
    std::vector<part> source_parts = workbook_parts(description);
    const std::string sheet = part_named(source_parts, "xl/worksheets/sheet1.xml").data;
    const std::string empty_sheet = worksheet_xml({"Sheet1"});
    struct scenario {
        const char* what;
        std::string name, data;
        FilterResult expected;
    } cases[] = {
        {"same name, other bytes", "xl/worksheets/sheet1.xml", empty_sheet, FilterOpenFailed},
        {"other case", "XL/Worksheets/Sheet1.xml", empty_sheet, FilterOpenFailed},
        {"backslashes", "xl\\worksheets\\sheet1.xml", empty_sheet, FilterOpenFailed},
        {"percent-encoded", "xl/worksheets/sheet%31.xml", empty_sheet, FilterOpenFailed},
        {"an unmodelled part", "docProps/APP.xml", "<other/>", FilterOpenFailed},
        {"identical bytes", "XL\\worksheets\\sheet1.xml", sheet, FilterOk},
    };
    for (const scenario& c : cases) {
        std::vector<part> parts = source_parts;
        parts.push_back({"docProps/app.xml", "<app/>"});
        parts.push_back({c.name, c.data});
        filtered f = run_on_bytes(build_package(parts));
        EXPECT_EQ(f.result, c.expected) << c.what;
        EXPECT_TRUE(f.source_unchanged) << c.what;
        if (c.expected != FilterOk) continue;
        // the second copy adds nothing, and would be left unfiltered: it is not written
        ASSERT_TRUE(f.output);
        EXPECT_EQ(f.output->entries().size(), parts.size() - 1) << c.what;
        EXPECT_EQ(f.cells().at("A1").t, "s") << c.what;
    }
}

// One byte range, one entry. A stored entry that holds another entry's local header and data
// would have the call give back the pages of the one it rewrites (the sheet) and then copy the
// other from them: a copy with a bad CRC, reported as saved. Such a package is refused.
TEST(nothing_lost, entries_whose_bytes_overlap_are_refused) {
    book_description description = column_of({rich_item({{"kept", 12}})});
    std::string rows;  // enough compressed bytes to fill whole pages
    for (unsigned row = 1; row <= 6000; ++row) {
        const std::string ref = "B" + std::to_string(row);
        rows += row_xml(row, number_cell(ref, std::to_string(row * 7919 % 100003)));
    }
    description.sheets[0].sheet_data += rows;
    std::vector<part> parts = workbook_parts(description);
    parts.push_back({"xl/media/blob.bin", "a stored entry, then the sheet's own bytes: "});
    const std::string overlapping =
        build_overlapping_package(parts, "xl/worksheets/sheet1.xml", "xl/media/blob.bin");
    filtered f = run_on_bytes(overlapping);
    EXPECT_EQ(f.result, FilterOpenFailed);
    EXPECT_EQ(f.total, -7);
    EXPECT_FALSE(f.output);
}

// Entry names go back as the bytes they were, under the encoding flag they had: a CP437 name
// must not be declared UTF-8. Only backslashes become the slashes ZIP readers expect.
TEST(nothing_lost, entry_names_and_their_encoding_flag_are_kept) {
    const book_description description = column_of({rich_item({{"kept", 12}})});
    struct scenario {
        const char* what;
        std::string name;
        uint16_t flags;
    } cases[] = {
        {"CP437, flag clear", "docProps/caf\x82.bin", 0},
        {"UTF-8, flag set", "docProps/caf\xC3\xA9.bin", 0x0800},
        {"UTF-8, flag clear", "docProps/na\xC3\xAFve.bin", 0},
        {"ASCII, flag set", "docProps/plain.bin", 0x0800},
        {"other letter case", "docProps/Odd/NAME.bin", 0},
    };
    std::vector<part> parts = workbook_parts(description);
    for (const scenario& c : cases) parts.push_back({c.name, c.what, std::nullopt, c.flags});
    parts.push_back({"docProps\\back\\slash.bin", "backslashes", std::nullopt, 0});
    // the shared strings are rewritten from their model, under their flag
    part& shared_strings = part_named(parts, "xl/sharedStrings.xml");
    shared_strings.name = "xl/SharedStrings.xml";
    shared_strings.extra_flags = 0x0800;
    filtered f = run_on_bytes(build_package(parts));
    ASSERT_EQ(f.result, FilterOk);
    ASSERT_TRUE(f.output);
    std::map<std::string, uint16_t> written;
    for (const zip::entry& e : f.output->entries()) written[e.name] = e.flags & 0x0800;
    for (const scenario& c : cases) {
        ASSERT_TRUE(written.count(c.name)) << c.what;
        EXPECT_EQ(written[c.name], c.flags) << c.what;
    }
    EXPECT_EQ(written.at("docProps/back/slash.bin"), 0);
    ASSERT_TRUE(written.count("xl/sharedStrings.xml"));
    EXPECT_EQ(written["xl/sharedStrings.xml"], 0x0800);
    EXPECT_NE(f.part("xl/sharedStrings.xml").find("kept"), std::string::npos);
}

// A million elements nested inside one another.
std::string nested(std::string_view name, size_t depth) {
    std::string open = "<" + std::string(name) + ">", close = "</" + std::string(name) + ">";
    std::string out;
    out.reserve(depth * (open.size() + close.size()));
    for (size_t i = 0; i < depth; ++i) out += open;
    for (size_t i = 0; i < depth; ++i) out += close;
    return out;
}

TEST(hostile_xml, deep_nesting_anywhere_is_walked_without_recursion) {
    constexpr size_t kDepth = 1'000'000;
    const std::string deep = nested("x", kDepth);

    // inside a cell of the column, inside a shared-string item, in the sheet, and in the parts
    // that are read as a tree (workbook, styles)
    book_description description;
    description.sheets.push_back({"Sheet1",
                                  row_xml(1, "<c r=\"A1\" t=\"s\"><v>0</v>" + deep + "</c>") +
                                      row_xml(2, shared_cell("A2", 1)),
                                  "", "<extLst>" + deep + "</extLst>"});
    description.shared_strings =
        shared_strings_xml({rich_item({{"one", 12}}),
                            "<si><r><rPr><sz val=\"12\"/></rPr><t>two</t>" + deep + "</r></si>"});
    std::string styles = minimal_styles_xml();
    styles.insert(styles.rfind("</"), "<extLst>" + deep + "</extLst>");
    description.styles = styles;
    auto parts = workbook_parts(description);
    for (part& p : parts) {
        if (p.name == "xl/workbook.xml") p.data.insert(p.data.rfind("</"), deep);
    }

    filtered f = run_on_bytes(build_package(parts));
    ASSERT_EQ(f.result, FilterOk);
    EXPECT_TRUE(f.source_unchanged);
    EXPECT_EQ(f.total, 2);
    EXPECT_EQ(f.text_of("A1"), "one");
    EXPECT_EQ(f.text_of("A2"), "two");
}

TEST(hostile_xml, gigantic_texts_are_held_within_the_cell_limit) {
    const std::string huge(32u << 20, 'g');
    book_description description;
    description.sheets.push_back(
        {"Sheet1", row_xml(1, shared_cell("A1", 0)) + row_xml(2, inline_cell("A2", huge)), "", ""});
    description.shared_strings = shared_strings_xml({rich_item({{huge, 12}})});
    filtered f = run_on(description, {.column = "A", .min_size = 5});
    ASSERT_EQ(f.result, FilterOk);
    EXPECT_TRUE(f.source_unchanged);
    // the joined text is over the cell limit: the cell keeps its item; A2 becomes an empty run
    EXPECT_EQ(f.cells()["A1"].v, "0");
    EXPECT_EQ(f.text_of("A2"), "");
}

TEST(hostile_xml, entity_expansion_bombs_are_never_expanded) {
    std::string doctype = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    std::string previous = "lol";
    for (int level = 1; level <= 9; ++level) {
        std::string name = "lol" + std::to_string(level);
        doctype += "<!ENTITY " + name + " \"";
        for (int i = 0; i < 10; ++i) doctype += "&" + previous + ";";
        doctype += "\">";
        previous = name;
    }
    doctype += "]>";
    const std::string bomb = "&lol9;";

    struct scenario {
        const char* part;
        FilterResult expected;
    } cases[] = {
        {"xl/worksheets/sheet1.xml", FilterRowsFailed},
        // a table or a part it is registered in that cannot be read whole saves nothing
        {"xl/sharedStrings.xml", FilterOpenFailed},
        {"xl/workbook.xml", FilterOk},
        {"[Content_Types].xml", FilterOpenFailed},
    };
    for (const scenario& c : cases) {
        book_description description = column_of({rich_item({{"kept", 12}})});
        auto parts = workbook_parts(description);
        for (part& p : parts) {
            if (p.name != c.part) continue;
            size_t root = p.data.find("?>") + 2;
            p.data.insert(root, doctype);
            // a reference to the bomb inside the root element's first text or attribute
            size_t first_close = p.data.find('>', p.data.find('<', root + doctype.size())) + 1;
            p.data.insert(first_close, bomb);
        }
        filtered f = run_on_bytes(build_package(parts));
        EXPECT_EQ(f.result, c.expected) << c.part;
        EXPECT_TRUE(f.source_unchanged) << c.part;
        if (f.output) {
            for (const auto& name : f.output->names()) {
                EXPECT_LT(f.part(name).size(), 64u << 10) << c.part << ": " << name;
            }
        }
    }
}

TEST(hostile_cells, shared_string_indexes_out_of_range_read_as_no_runs) {
    book_description description;
    std::string rows;
    const char* indexes[] = {"1", "-1", "4294967296", "99999999999999999999", "1e3", ""};
    unsigned row = 1;
    for (const char* index : indexes) {
        std::string ref = "A" + std::to_string(row);
        rows += row_xml(row++, "<c r=\"" + ref + "\" t=\"s\"><v>" + index + "</v></c>");
    }
    rows += row_xml(row, shared_cell("A" + std::to_string(row), 0));
    description.sheets.push_back({"Sheet1", rows, "", ""});
    description.shared_strings = shared_strings_xml({rich_item({{"last", 12}})});
    filtered f = run_on(description);
    ASSERT_EQ(f.result, FilterOk);
    EXPECT_TRUE(f.source_unchanged);
    EXPECT_EQ(f.total, static_cast<int32_t>(row));
    for (unsigned r = 1; r < row; ++r) EXPECT_EQ(f.text_of("A" + std::to_string(r)), "") << r;
    EXPECT_EQ(f.text_of("A" + std::to_string(row)), "last");
}

TEST(hostile_cells, last_row_of_the_sheet_is_walked_and_rows_beyond_it_are_not) {
    struct scenario {
        const char* row;
        int32_t total;
    } cases[] = {{"1048576", 1048576}, {"1048577", 0}, {"99999999999", 0}};
    for (const scenario& c : cases) {
        book_description description;
        description.sheets.push_back({"Sheet1",
                                      std::string("<row r=\"") + c.row + "\"><c r=\"A" + c.row +
                                          "\" t=\"s\"><v>0</v></c></row>",
                                      "", ""});
        description.shared_strings = shared_strings_xml({rich_item({{"far", 12}})});
        filtered f = run_on(description);
        ASSERT_EQ(f.result, FilterOk) << c.row;
        EXPECT_TRUE(f.source_unchanged);
        EXPECT_EQ(f.total, c.total) << c.row;
        EXPECT_EQ(f.progress, c.total) << c.row;
        if (c.total > 0) {
            EXPECT_EQ(f.text_of("A1048576"), "far");
        }
    }
}

TEST(hostile_cells, merged_range_covering_the_whole_sheet) {
    book_description description = column_of(
        {rich_item({{"first", 12}}), rich_item({{"second", 12}}), rich_item({{"third", 12}})});
    description.sheets[0].after_sheet_data =
        "<mergeCells count=\"1\"><mergeCell ref=\"A1:XFD1048576\"/></mergeCells>";
    filtered f = run_on(description, {.column = "XFD", .min_size = 5});
    ASSERT_EQ(f.result, FilterOk);
    EXPECT_TRUE(f.source_unchanged);
    EXPECT_EQ(f.total, 3);
    // every row rewrites A1, each time from the previous rewrite
    EXPECT_EQ(f.text_of("A1"), "first");
    EXPECT_EQ(f.cells()["A2"].v, "1");
    EXPECT_EQ(f.cells()["A3"].v, "2");
}

TEST(hostile_cells, many_merged_ranges_times_many_rows) {
    constexpr unsigned kRows = 100'000;
    book_description description;
    std::string rows, merges;
    for (unsigned r = 1; r <= kRows; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"B" + n + "\" t=\"s\"><v>0</v></c></row>";
        // every row its own range from A to C, listed from the bottom up
        const std::string m = std::to_string(kRows + 1 - r);
        merges += "<mergeCell ref=\"B" + m + ":C" + m + "\"/>";
    }
    description.sheets.push_back({"Sheet1", rows, "", "<mergeCells>" + merges + "</mergeCells>"});
    description.shared_strings = shared_strings_xml({rich_item({{"x", 12}})});
    filtered f = run_on(description, {.column = "C", .min_size = 5});
    ASSERT_EQ(f.result, FilterOk);
    EXPECT_TRUE(f.source_unchanged);
    EXPECT_EQ(f.total, static_cast<int32_t>(kRows));
    auto cells = f.cells();
    EXPECT_EQ(f.text_of("B1"), "x");
    EXPECT_EQ(f.text_of("B100000"), "x");
    EXPECT_EQ(cells.count("C1"), 0u);
}

TEST(hostile_cells, merged_ranges_around_the_column_that_never_hold_it) {
    // ranges in columns A and C, listed so that any run of them spans every row: an index over
    // the ranges in document order would look at all of them for every cell of B
    constexpr unsigned kRows = 50'000;
    std::string rows, merges;
    for (unsigned r = 1; r <= kRows; ++r) {
        const std::string n = std::to_string(r), m = std::to_string(kRows + 1 - r);
        rows += "<row r=\"" + n + "\"><c r=\"B" + n + "\" t=\"s\"><v>0</v></c></row>";
        merges +=
            "<mergeCell ref=\"A" + n + ":A" + n + "\"/><mergeCell ref=\"C" + m + ":C" + m + "\"/>";
    }
    book_description description;
    description.sheets.push_back({"Sheet1", rows, "", "<mergeCells>" + merges + "</mergeCells>"});
    description.shared_strings = shared_strings_xml({rich_item({{"x", 12}})});
    // column B meets no range; every cell of A lies in its own, whose corner is looked up again
    for (const char* column : {"B", "A"}) {
        filtered f = run_on(description, {.column = column, .min_size = 5});
        ASSERT_EQ(f.result, FilterOk) << column;
        EXPECT_EQ(f.total, static_cast<int32_t>(kRows));
        const std::string last = std::to_string(kRows);
        EXPECT_EQ(f.text_of(column + std::string("1")), column == std::string("B") ? "x" : "");
        EXPECT_EQ(f.text_of(column + last), column == std::string("B") ? "x" : "");
    }
}

TEST(hostile_cells, merged_ranges_sending_many_rows_into_one_row) {
    // range k reaches from column k of row 1 to the last column of row k * 16: the rows of the
    // last column are sent, sixteen at a time, to 16'000 cells of row 1
    constexpr unsigned kRanges = 16'000, kRowsEach = 16, kRows = kRanges * kRowsEach;
    std::string merges;
    for (unsigned k = 1; k <= kRanges; ++k) {
        merges += "<mergeCell ref=\"" + workbook::column_letters(k) + "1:XFD" +
                  std::to_string(k * kRowsEach) + "\"/>";
    }
    book_description description;
    description.sheets.push_back({"Sheet1",
                                  row_xml(kRows, number_cell("A" + std::to_string(kRows), "1")), "",
                                  "<mergeCells>" + merges + "</mergeCells>"});
    filtered f = run_on(description, {.column = "XFD", .min_size = 5});
    ASSERT_EQ(f.result, FilterOk);
    EXPECT_EQ(f.total, static_cast<int32_t>(kRows));
    const auto cells = f.cells();
    EXPECT_EQ(f.text_of("A1"), "");
    EXPECT_EQ(f.text_of(workbook::column_letters(kRanges) + "1"), "");
    EXPECT_EQ(cells.count("XFD1"), 0u);
}

TEST(hostile_cells, a_large_item_is_read_once_however_many_cells_refer_to_it) {
    // one item of many runs behind every row, and one large rewritten cell that a merged range
    // sends every row back to
    constexpr unsigned kRows = 20'000, kRuns = 5'000;
    std::string many_runs = "<si>";
    for (unsigned i = 0; i < kRuns; ++i) many_runs += "<r><rPr><sz val=\"12\"/></rPr><t>ab</t></r>";
    many_runs += "</si>";
    std::string rows;
    for (unsigned r = 1; r <= kRows; ++r)
        rows += row_xml(r, shared_cell("A" + std::to_string(r), 0));
    book_description shared;
    shared.sheets.push_back({"Sheet1", rows, "", ""});
    shared.shared_strings = shared_strings_xml({many_runs});
    filtered f = run_on(shared);
    ASSERT_EQ(f.result, FilterOk);
    std::string joined;
    for (unsigned i = 0; i < kRuns; ++i) joined += "ab";
    EXPECT_EQ(f.text_of("A1"), joined);
    auto cells = f.cells();
    EXPECT_EQ(cells["A" + std::to_string(kRows)].v, cells["A1"].v);
    EXPECT_EQ(f.items().size(), 2u);

    constexpr unsigned kMergedRows = 200'000;
    const std::string large(30'000, 'w'), last = std::to_string(kMergedRows);
    book_description merged;
    merged.sheets.push_back(
        {"Sheet1",
         row_xml(1, shared_cell("A1", 0)) + row_xml(kMergedRows, number_cell("B" + last, "1")), "",
         "<mergeCells><mergeCell ref=\"A1:A" + last + "\"/></mergeCells>"});
    merged.shared_strings = shared_strings_xml({rich_item({{large, 12}})});
    filtered g = run_on(merged, {.min_size = 5});
    ASSERT_EQ(g.result, FilterOk);
    EXPECT_EQ(g.total, static_cast<int32_t>(kMergedRows));
    EXPECT_EQ(g.text_of("A1"), large);
    EXPECT_EQ(g.items().size(), 2u);
}

const std::string kMark = "_\xE5\xB7\xB2\xE8\xBF\x87\xE6\xBB\xA4";

std::vector<std::string> folder_listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Lowers the largest file this process may write for its lifetime, so that a write fails
// part-way as on a full disk; the signal such a write raises is ignored meanwhile.
class file_size_limit {
  public:
    explicit file_size_limit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~file_size_limit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_handler_);
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

  private:
    rlimit saved_{};
    sighandler_t previous_handler_;
};

TEST(nothing_lost, failed_save_keeps_an_earlier_output_and_leaves_no_temporary_file) {
    // a part that does not compress, so that the copy is far larger than the write limit
    std::string noise(256u << 10, '\0');
    std::mt19937 random(1);
    for (char& c : noise) c = static_cast<char>(random());
    book_description description = column_of({rich_item({{"kept", 12}})});
    description.extra_parts.push_back({"xl/media/noise.bin", noise});
    const std::string bytes = build_workbook(description);

    enum class fault { write_fails_part_way, output_path_too_long };
    for (fault f : {fault::write_fails_part_way, fault::output_path_too_long}) {
        temp_dir dir;
        // the output path exceeds 207 bytes only in the second case
        const auto folder = dir / std::string(f == fault::output_path_too_long ? 200 : 1, 'd');
        std::filesystem::create_directories(folder);
        const auto source = folder / "book.xlsx";
        const auto output = folder / ("book" + kMark + ".xlsx");
        write_file(source, bytes);
        write_file(output, "earlier output");
        const auto listing = folder_listing(folder);

        int32_t progress = -7, total = -7;
        FilterResult result;
        if (f == fault::write_fails_part_way) {
            file_size_limit limit(64u << 10);
            result = exFilter(source.c_str(), 0, "A", 5, &progress, &total);
        } else {
            result = exFilter(source.c_str(), 0, "A", 5, &progress, &total);
        }
        EXPECT_EQ(result, FilterSaveFailed);
        EXPECT_EQ(progress, total);
        EXPECT_EQ(file_contents(source), bytes);
        EXPECT_EQ(file_contents(output), "earlier output");
        EXPECT_EQ(folder_listing(folder), listing);
    }
}

TEST(nothing_lost, links_never_lead_the_output_onto_the_source) {
    const std::string bytes = build_workbook(column_of({rich_item({{"kept", 12}})}));
    namespace fs = std::filesystem;
    enum class link { output_is_symlink, output_is_hard_link, folder_symlink };
    for (link l : {link::output_is_symlink, link::output_is_hard_link, link::folder_symlink}) {
        temp_dir dir;
        const fs::path source = dir / "book.xlsx";
        write_file(source, bytes);
        const auto output = dir / ("book" + kMark + ".xlsx");
        if (l == link::output_is_symlink) {
            fs::create_symlink("book.xlsx", output);
        } else if (l == link::output_is_hard_link) {
            fs::create_hard_link(source, output);
        } else {
            // the output's name leads back to the source through a link to its folder
            fs::create_directory_symlink(".", dir / "same");
            fs::create_symlink(fs::path("same") / "book.xlsx", output);
        }
        const auto listing = folder_listing(dir.path());
        int32_t progress = -7, total = -7;
        EXPECT_EQ(exFilter(source.c_str(), 0, "A", 5, &progress, &total), FilterSaveFailed);
        EXPECT_EQ(file_contents(source), bytes);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(source)));
        EXPECT_EQ(folder_listing(dir.path()), listing);
    }
}

TEST(hostile_cells, many_column_definitions_times_many_rows) {
    constexpr unsigned kRows = 100'000;
    std::string rows, columns;
    for (unsigned r = 1; r <= kRows; ++r) {
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
                "\" t=\"s\"><v>0</v></c></row>";
        // definitions of other columns, then the last one for column A wins
        columns += "<col min=\"2\" max=\"" + std::to_string(2 + r % 100) + "\" style=\"1\"/>";
    }
    columns += "<col min=\"1\" max=\"1\" style=\"1\"/>";
    book_description description;
    description.sheets.push_back({"Sheet1", rows, "<cols>" + columns + "</cols>", ""});
    description.shared_strings = shared_strings_xml({rich_item({{"x", 12}})});
    filtered f = run_on(description);
    ASSERT_EQ(f.result, FilterOk);
    EXPECT_EQ(f.total, static_cast<int32_t>(kRows));
    auto cells = f.cells();
    EXPECT_EQ(cells["A1"].s, "1");
    EXPECT_EQ(cells["A100000"].s, "1");
}

TEST(hostile_packages, many_sheets_times_many_relationships) {
    constexpr int kSheets = 50'000;
    book_description description = column_of({rich_item({{"kept", 12}})});
    auto parts = workbook_parts(description);
    std::string sheets, relationships;
    for (int i = 0; i < kSheets; ++i) {
        const std::string n = std::to_string(i + 100);
        sheets += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        relationships += "<Relationship Id=\"rId" + n +
                         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                         "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    }
    for (part& p : parts) {
        if (p.name == "xl/workbook.xml") p.data.insert(p.data.find("</sheets>"), sheets);
        if (p.name == "xl/_rels/workbook.xml.rels") {
            p.data.insert(p.data.rfind("</"), relationships);
        }
    }
    filtered f = run_on_bytes(build_package(parts), {.sheet = kSheets});
    ASSERT_EQ(f.result, FilterOk);
    EXPECT_TRUE(f.source_unchanged);
    EXPECT_EQ(f.text_of("A1"), "kept");
}

// The index must send every cell where the plain walk over the ranges in document order does,
// overlapping ranges and chains of them included, near either edge of the sheet and whether the
// cells are asked for row after row (each a column of its own) or column after column (as a walk).
TEST(merged_ranges, resolve_as_the_walk_in_document_order) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        const auto extent = static_cast<uint32_t>(2 + random() % 30);
        // the right edge of the sheet, where the tree over the columns ends, every other trial
        const uint32_t first_column = trial % 2 ? workbook::kMaxColumn - extent + 1 : 1;
        auto coordinate = [&] { return 1 + static_cast<uint32_t>(random() % extent); };
        std::vector<workbook::cell_range> ranges(random() % 40);
        workbook::merged_ranges index;
        for (auto& range : ranges) {
            uint32_t r1 = coordinate(), r2 = coordinate();
            uint32_t c1 = coordinate() + first_column - 1, c2 = coordinate() + first_column - 1;
            range = {{std::min(r1, r2), std::min(c1, c2)}, {std::max(r1, r2), std::max(c1, c2)}};
            index.add(range);
        }
        const auto check = [&](uint32_t row, uint32_t column) {
            workbook::cell_position walked{row, column};
            for (const auto& range : ranges) {
                if (range.contains(walked)) walked = range.first;
            }
            ASSERT_EQ(index.resolve({row, column}), walked)
                << "trial " << trial << " at " << row << "," << column;
        };
        for (uint32_t row = 1; row <= extent; ++row) {
            for (uint32_t c = 0; c < extent; ++c) check(row, first_column + c);
        }
        for (uint32_t c = 0; c < extent; ++c) {
            for (uint32_t row = 1; row <= extent; ++row) check(row, first_column + c);
        }
    }
}

// The index grows with the ranges, not with the cells they cover: one range over the whole
// sheet, looked up in many columns, once took a slot per row for every column (1 GB at 256).
TEST(merged_ranges, index_grows_with_the_ranges_not_the_cells_they_cover) {
    workbook::merged_ranges index;
    index.add({{1, 1}, {workbook::kMaxRow, workbook::kMaxColumn}});
    index.add({{5, 3}, {workbook::kMaxRow, 300}});
    for (uint32_t column = 1; column <= 256; ++column) {
        for (const uint32_t row : {1u, 7u, workbook::kMaxRow}) {
            ASSERT_EQ(index.resolve({row, column}), (workbook::cell_position{1, 1}));
        }
        EXPECT_LT(index.index_bytes(), 4096u) << column;
    }
}

}  // namespace
}  // namespace tavrel::testing
