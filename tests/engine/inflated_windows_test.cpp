/*
 * Checks a reader that hands out a zip entry's bytes in successive windows. Entries are built in
 * memory, whole or damaged, or taken from corpus workbooks; read_windows() then drains each one,
 * and the joined bytes and the final status are compared with the known content or with what
 * extract() gives for the same entry. An entry built here rests on a byte vector that its test
 * owns, so the vector is declared beside the entry and lives as long as it does. Generated content
 * comes from fixed seeds, so a failure repeats from run to run.
 */
#include "zip/inflated_windows.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "temp_dir.h"
#include "zip/deflate_blocks.h"

namespace tavrel::zip {
namespace {

// An entry of `content` compressed by libdeflate at `level`, whose bytes `storage` keeps.
entry deflated_entry(const std::string& content, int level, std::vector<uint8_t>& storage) {
    // The deleter frees the compressor on return, after both calls below have used it.
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(level), &libdeflate_free_compressor);
    // First room for the worst case, so the compression cannot run out of space, then a cut to the
    // length it returned. The inner call finishes before the second resize changes the vector.
    storage.resize(libdeflate_deflate_compress_bound(compressor.get(), content.size()));
    storage.resize(libdeflate_deflate_compress(compressor.get(), content.data(), content.size(),
                                               storage.data(), storage.size()));
    entry e;
    e.name = "part.xml";
    e.method = 8;
    // Taken over the uncompressed content, which is what a zip entry's CRC covers.
    e.crc32 = crc32(content);
    e.compressed_size = storage.size();
    e.uncompressed_size = content.size();
    // Set after the last resize, so it covers exactly the compressed bytes.
    e.compressed = storage;
    return e;
}

// Every window of `e`, joined, and the status that ended the reading.
std::pair<zip_status, std::string> read_windows(const entry& e, size_t window_bytes,
                                                std::vector<size_t>* sizes = nullptr) {
    inflated_windows windows(e, window_bytes);
    std::string joined;
    std::string_view window;
    for (;;) {
        const zip_status status = windows.next(window);
        // An ok status with an empty window marks the end. On a fault the bytes joined so far are
        // returned with it.
        if (status != zip_status::ok || window.empty()) return {status, joined};
        if (sizes) sizes->push_back(window.size());
        joined += window;
    }
}

// Markup like a sheet's, with numbers that keep it from compressing to nothing.
std::string sheet_like(size_t bytes) {
    std::mt19937 random(3);
    std::string out;
    for (unsigned row = 1; out.size() < bytes; ++row) {
        out += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) +
               "\" t=\"s\"><v>" + std::to_string(random() % 100000) + "</v></c></row>";
    }
    // The last row usually runs past the size, so the cut can fall inside an element; the tests
    // here compare bytes and do not parse them.
    out.resize(bytes);
    return out;
}

// Keeps the low byte of each draw. Such bytes do not compress, which is how a test gets stored
// blocks.
std::string random_bytes(size_t bytes) {
    std::mt19937 random(9);
    std::string out(bytes, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

// The windows join to the entry's bytes whatever the window, the compression level and the
// blocks (compressed, or stored where nothing compresses); each window but the last holds at
// least the size asked, and at most one block's output more.
TEST(inflated_windows, windows_join_to_the_whole_at_every_size) {
    const std::string sheet = sheet_like(3 << 20);
    // Markup, then 300000 random bytes, then markup again, so one stream has to pass from
    // compressible data to incompressible data and back.
    const std::string mixed = sheet.substr(0, 200000) + random_bytes(300000) + sheet;
    struct content_case {
        const char* name;
        const std::string& bytes;
    };
    // Named strings, because content_case holds references and a temporary would be gone before
    // the loop.
    const std::string empty, tiny = "<a/>";
    const content_case contents[] = {
        {"sheet", sheet}, {"mixed", mixed}, {"empty", empty}, {"tiny", tiny}};
    for (const content_case& c : contents) {
        for (const int level : {1, 6, 12}) {
            std::vector<uint8_t> storage;
            const entry e = deflated_entry(c.bytes, level, storage);
            // The block index gives the offset in the output where each block starts; the largest
            // difference between neighbours bounds how far a window may overshoot.
            const auto index = detail::index_deflate_blocks(e.compressed);
            ASSERT_TRUE(index);
            uint64_t largest_block = 0;
            for (size_t i = 0; i < index->blocks.size(); ++i) {
                // The last block has no successor, so the total output size closes it.
                const uint64_t end = i + 1 < index->blocks.size()
                                         ? index->blocks[i + 1].output_offset
                                         : index->output_size;
                largest_block = std::max(largest_block, end - index->blocks[i].output_offset);
            }
            // From one byte to 64 MiB; the largest content here is 3,645,728 bytes, so the last
            // size takes any of them in a single window.
            for (const size_t window :
                 {size_t{1}, size_t{4096}, size_t{65536}, size_t{1} << 20, size_t{64} << 20}) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << ", level " << level << ", window " << window);
                std::vector<size_t> sizes;
                const auto [status, joined] = read_windows(e, window, &sizes);
                EXPECT_EQ(status, zip_status::ok) << describe(status);
                EXPECT_TRUE(joined == c.bytes);
                for (size_t i = 0; i + 1 < sizes.size(); ++i) {
                    // A window one byte short still takes in a whole block. Asked for 4096 with a
                    // largest block of 10000, it may hold 4096 to 14095 bytes.
                    EXPECT_GE(sizes[i], window);
                    EXPECT_LT(sizes[i], window + largest_block);
                }
            }
        }
    }
}

// Without Deflate blocks to respect, windows are cut at exactly the size asked: 100000 bytes in
// steps of 30000 leave 10000 for the last.
TEST(inflated_windows, a_stored_entry_is_read_in_windows_of_its_bytes) {
    const std::string content = random_bytes(100000);
    const std::vector<uint8_t> storage(content.begin(), content.end());
    entry e;
    e.method = 0;
    e.crc32 = crc32(content);
    e.compressed_size = e.uncompressed_size = content.size();
    e.compressed = storage;
    std::vector<size_t> sizes;
    const auto [status, joined] = read_windows(e, 30000, &sizes);
    EXPECT_EQ(status, zip_status::ok);
    EXPECT_TRUE(joined == content);
    EXPECT_EQ(sizes, (std::vector<size_t>{30000, 30000, 30000, 10000}));
}

// What extract() refuses, the windows refuse too, once they reach it: a CRC or a size that the
// bytes do not match at the end, a stream that does not parse, a method that is not read.
TEST(inflated_windows, damaged_entries_end_the_reading_with_their_fault) {
    const std::string content = sheet_like(1 << 20);
    struct damage_case {
        const char* name;
        // A plain function pointer, which the captureless lambdas below convert to. It gets the
        // storage too, since some damage is done to the compressed bytes.
        void (*damage)(entry&, std::vector<uint8_t>&);
        zip_status expected;
    };
    const damage_case cases[] = {
        {"crc", [](entry& e, std::vector<uint8_t>&) { e.crc32 ^= 1; }, zip_status::bad_crc},
        {"size", [](entry& e, std::vector<uint8_t>&) { e.uncompressed_size += 1; },
         zip_status::size_mismatch},
        {"garbled",
         [](entry& e, std::vector<uint8_t>& bytes) {
             // The first half stays intact, so decoding starts well and meets the damage later.
             std::fill(bytes.begin() + bytes.size() / 2, bytes.end(), uint8_t{0xFF});
             e.compressed = bytes;
         },
         zip_status::malformed},
        {"cut short",
         [](entry& e, std::vector<uint8_t>& bytes) {
             bytes.resize(bytes.size() / 2);
             e.compressed = bytes;
             // The recorded size follows the cut, so the entry agrees with its bytes and the fault
             // is left to the stream, which ends early.
             e.compressed_size = bytes.size();
         },
         zip_status::malformed},
        {"method", [](entry& e, std::vector<uint8_t>&) { e.method = 12; },
         zip_status::unsupported_method},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> storage;
        entry e = deflated_entry(content, 6, storage);
        c.damage(e, storage);
        std::string whole;
        // The limit of 1 GiB is far above the 1 MiB of content, so it cannot be the reason for a
        // refusal.
        EXPECT_EQ(extract(e, whole, uint64_t{1} << 30), c.expected);
        EXPECT_EQ(read_windows(e, 65536).first, c.expected);
    }
}

// Every Deflate entry of every real workbook, as the programs that made them compressed it,
// reads in windows as extract() reads it whole.
TEST(inflated_windows, corpus_entries_read_in_windows_as_whole) {
    const std::vector<testing::corpus_file> files = testing::corpus_manifest();
    if (files.empty()) GTEST_SKIP() << "corpus not available";
    size_t compared = 0;
    for (const testing::corpus_file& file : files) {
        if (file.fields.at("valid_zip") != "yes") continue;
        SCOPED_TRACE(file.path.filename().string());
        const std::string bytes = testing::file_contents(file.path);
        const directory_result directory =
            read_directory({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        for (const entry& e : directory.entries) {
            std::string whole;
            // Entries that extract() refuses have no whole to compare with and are left out, as
            // are those not compressed with Deflate (method 8).
            if (e.method != 8 || extract(e, whole, uint64_t{1} << 31) != zip_status::ok) continue;
            SCOPED_TRACE(e.name);
            const auto [status, joined] = read_windows(e, 16384);
            EXPECT_EQ(status, zip_status::ok) << describe(status);
            EXPECT_TRUE(joined == whole);
            ++compared;
        }
    }
    // Without this, a corpus in which nothing qualified would pass with no comparison made.
    EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace tavrel::zip
