/*
 * Checks the ZIP engine from single Deflate blocks up to whole archives. Most tests build entries,
 * send them through write_archive into an in-memory sink, read the bytes back with read_directory
 * and extract, and compare names and contents in order; Python and unzip give a second opinion
 * where they are installed. The block tests work on Deflate streams made with libdeflate and
 * compare the engine's output with the inflated data or with a slow bit-by-bit model. The refusal
 * tests start from a good archive, overwrite single header fields and expect a particular status.
 * Generated data comes from fixed seeds, so every run sees the same bytes.
 */
#include "zip/zip_archive.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"
#include "package_builder.h"
#include "temp_dir.h"
#include "workbook_builder.h"
#include "zip/block_reuse.h"
#include "zip/deflate_blocks.h"

namespace tavrel::zip {
namespace {

using testing::build_package;
using testing::package_options;
using testing::part;

// The span borrows the characters, so the string behind the view has to outlive it and whatever
// still refers to it.
std::span<const uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

class string_sink final : public platform::byte_sink {
  public:
    // Accepts whatever it is given, so a failed write_archive into this sink has its cause in the
    // entries and not in the output.
    bool write(const void* data, size_t size) override {
        bytes.append(static_cast<const char*>(data), size);
        return true;
    }
    std::string bytes;
};

// Accepts `budget` bytes, then refuses.
class failing_sink final : public platform::byte_sink {
  public:
    explicit failing_sink(size_t budget) : budget_(budget) {}
    bool write(const void*, size_t size) override {
        // A write that does not fit is refused whole and leaves the budget as it was. With a
        // budget of 10, a write of 10 passes and brings it to 0, after which any write of at least
        // one byte fails.
        if (size > budget_) return false;
        budget_ -= size;
        return true;
    }

  private:
    size_t budget_;
};

// Worksheet-like XML: repetitive markup with varying numbers, compressing roughly as real
// sheets do.
std::string sheet_like_xml(size_t bytes, unsigned seed = 1) {
    // The standard fixes the sequence mt19937 gives for a seed, so equal arguments give equal text
    // on every platform. Other seeds give sheets of the same shape with other values.
    std::mt19937 random(seed);
    std::string out = "<worksheet><sheetData>";
    for (unsigned row = 1; out.size() < bytes; ++row) {
        out += "<row r=\"" + std::to_string(row) + "\">";
        for (char column = 'A'; column <= 'F'; ++column) {
            out += "<c r=\"" + std::string(1, column) + std::to_string(row) + "\" t=\"s\"><v>" +
                   std::to_string(random() % 5000) + "</v></c>";
        }
        out += "</row>";
    }
    // Rows are added until the length is reached, so the last one usually overshoots and is cut
    // here. The length is then exact, but the text may stop in the middle of a tag: it serves as
    // data to compress, not as XML to parse.
    out.resize(bytes);
    return out;
}

std::string random_bytes(size_t size, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    // Each byte is the low eight bits of one draw, so Deflate finds next to nothing to shorten,
    // which is how tests get data that hardly compresses.
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

std::string write_to_string(const std::vector<output_entry>& entries,
                            const write_options& options = {}) {
    string_sink sink;
    // EXPECT rather than ASSERT, because ASSERT may only be used in a function returning void.
    // After a failure the caller still gets the bytes written so far.
    EXPECT_EQ(write_archive(entries, sink, options), zip_status::ok);
    return sink.bytes;
}

using named_data = std::vector<std::pair<std::string, std::string>>;

// Names and contents of every entry, extracted with the engine's reader.
named_data read_all(std::string_view archive) {
    // Entries come out in directory order, so comparing two results also checks the order.
    const directory_result directory = read_directory(as_bytes(archive));
    EXPECT_EQ(directory.status, zip_status::ok) << describe(directory.status);
    named_data out;
    for (const entry& e : directory.entries) {
        std::string data;
        // The limit of 4 GiB lies far above any entry built here, so a failure has another cause
        // than the size limit.
        EXPECT_EQ(extract(e, data, uint64_t{1} << 32), zip_status::ok) << e.name;
        out.emplace_back(e.name, std::move(data));
    }
    return out;
}

// Compares without printing the (possibly megabytes of) contents on failure.
void expect_same_entries(const named_data& actual, const named_data& expected) {
    // Without this ASSERT a shorter expected list would be read past its end below. It leaves only
    // this function; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].first, expected[i].first);
        // The sizes are compared on their own because they can be printed: a failure then tells a
        // wrong length from wrong bytes of the right length.
        EXPECT_EQ(actual[i].second.size(), expected[i].second.size()) << expected[i].first;
        EXPECT_TRUE(actual[i].second == expected[i].second) << expected[i].first;
    }
}

bool command_available(const std::string& name) {
    // The shell's command -v exits with 0 when it finds the name. Where a program is missing, its
    // check is left out and the test still counts as passed.
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Other programs' verdicts on an archive: Python's zipfile (every CRC) and Info-ZIP's unzip -t.
void expect_external_readers_accept(std::string_view archive) {
    testing::temp_dir dir;
    testing::write_file(dir / "a.zip", archive);
    const std::string path = (dir / "a.zip").string();
    if (command_available("python3")) {
        const std::string script =
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1]) as z:\n"
            "    sys.exit(0 if z.testzip() is None else 1)\n";
        testing::write_file(dir / "check.py", script);
        // The script exits with 1 when testzip names a damaged entry, and Python itself exits with
        // a nonzero code when the archive cannot be opened, so both show up here.
        EXPECT_EQ(std::system(("python3 " + (dir / "check.py").string() + " " + path).c_str()), 0);
    }
    // unzip -t calls an archive without entries a failure.
    if (command_available("unzip") && !read_directory(as_bytes(archive)).entries.empty()) {
        EXPECT_EQ(std::system(("unzip -tqq " + path + " >/dev/null").c_str()), 0);
    }
}

// ZIP numbers are little-endian: 0x1234 is written as 34 12. The bytes are overwritten in place,
// so the archive keeps its length and every offset in it still holds; the field must lie wholly
// inside the string.
void put_u16(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// The lower half goes first, so 0x7FFFFFFF becomes FF FF FF 7F.
void put_u32(std::string& bytes, size_t at, uint32_t value) {
    put_u16(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
    put_u16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

// The same order for eight bytes: 1 << 40 has its single 1 in the sixth byte.
void put_u64(std::string& bytes, size_t at, uint64_t value) {
    put_u32(bytes, at, static_cast<uint32_t>(value));
    put_u32(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}

// The end record closes the archive, so the search runs from the back. It gives npos when there is
// none, so callers pass archives known to hold one.
size_t end_record(const std::string& archive) {
    return archive.rfind("PK\x05\x06");
}
// The search runs from the front through the compressed data, so it depends on that data not
// holding the same four bytes by chance.
size_t first_central_header(const std::string& archive) {
    return archive.find("PK\x01\x02");
}

// ---------------------------------------------------------------------------------------------
// Joining independently compressed streams

struct join_case {
    // Becomes part of the test's name, where GoogleTest allows only letters, digits and
    // underscores and wants no two alike.
    const char* name;
    std::string data;
    int level;
};

// Has no members of its own; it ties the parameter type to the TEST_P below.
class deflate_join_test : public ::testing::TestWithParam<join_case> {};

// Cuts the data into uneven pieces, compresses each as a complete stream, makes all but the
// last continuable and checks that the concatenation inflates to the original.
TEST_P(deflate_join_test, joined_streams_inflate_to_the_whole) {
    const join_case& c = GetParam();
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> owner(
        libdeflate_alloc_compressor(c.level), &libdeflate_free_compressor);
    libdeflate_compressor* compressor = owner.get();
    ASSERT_NE(compressor, nullptr);
    // Gives five pieces, from one byte to several hundred thousand. Data shorter than a cut is
    // clamped below: the four bytes of the short case become "t", "iny" and three empty pieces,
    // each still compressed to a complete stream.
    const size_t cuts[] = {0, 1, 100, 70'000, 300'001, c.data.size()};
    std::string joined;
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        const size_t begin = std::min(cuts[i], c.data.size());
        const size_t end = std::min(cuts[i + 1], c.data.size());
        std::vector<uint8_t> stream(libdeflate_deflate_compress_bound(compressor, end - begin));
        // The buffer has the size libdeflate names as the worst case. A return of 0 would mean
        // that the output did not fit, and the ASSERT after it catches that as an empty stream.
        stream.resize(libdeflate_deflate_compress(compressor, c.data.data() + begin, end - begin,
                                                  stream.data(), stream.size()));
        ASSERT_FALSE(stream.empty());
        // With six cuts this holds for the first four pieces. The fifth keeps its final-block
        // mark, since the inflater needs one to know where the joined stream ends.
        if (i + 2 < std::size(cuts)) {
            ASSERT_TRUE(detail::make_stream_continuable(stream));
        }
        joined.append(stream.begin(), stream.end());
    }

    // Held as a plain pointer: the check before the free is an EXPECT, which does not leave the
    // function, so the free is reached on failure too.
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    std::string inflated(c.data.size(), '\0');
    // An inflater stops at the first block marked final. Comparing this count with the whole
    // joined size shows that no earlier piece still carries that mark.
    size_t used_input = 0;
    // With a null pointer for the output size, libdeflate reports success only when the output
    // buffer is filled exactly, so a short result fails here as well.
    EXPECT_EQ(
        libdeflate_deflate_decompress_ex(inflater, joined.data(), joined.size(), inflated.data(),
                                         inflated.size(), &used_input, nullptr),
        LIBDEFLATE_SUCCESS);
    libdeflate_free_decompressor(inflater);
    EXPECT_EQ(used_input, joined.size());
    EXPECT_TRUE(inflated == c.data);
}

INSTANTIATE_TEST_SUITE_P(data_and_levels, deflate_join_test,
                         ::testing::Values(join_case{"xml_level1", sheet_like_xml(700'000), 1},
                                           join_case{"xml_level6", sheet_like_xml(700'000), 6},
                                           join_case{"xml_level12", sheet_like_xml(400'000), 12},
                                           join_case{"xml_level0_stored_blocks",
                                                     sheet_like_xml(400'000), 0},
                                           join_case{"random_bytes", random_bytes(500'000), 6},
                                           join_case{"long_runs", std::string(600'000, 'a'), 6},
                                           join_case{"short", "tiny", 6}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(deflate_join, refuses_what_is_not_one_complete_stream) {
    // In 0x07 the lowest bit marks a final block and the next two give type 3. In the stored block
    // LEN is 5, so NLEN would have to be its complement, 0xFFFA, and not 0. The bytes 03 00 hold a
    // whole fixed-code block of ten bits, three of header and seven for the end code, which makes
    // the third byte a stray one.
    const std::vector<std::vector<uint8_t>> bad = {
        {},                              // nothing
        {0x07},                          // reserved block type
        {0x00, 0x05, 0x00, 0x00, 0x00},  // stored block whose LEN and NLEN disagree
        {0x03, 0x00, 0x00},              // a complete stream followed by a stray byte
    };
    for (std::vector<uint8_t> stream : bad) {
        // The stream is meant to be changed in place, so a refusal has to leave it exactly as it
        // came: no half-made edit may stay behind.
        const std::vector<uint8_t> before = stream;
        EXPECT_FALSE(detail::make_stream_continuable(stream));
        EXPECT_EQ(stream, before);
    }
}

// ---------------------------------------------------------------------------------------------
// Reusing a source stream's blocks

// One Deflate stream of `data` whose blocks are of every kind and start at every bit position:
// pieces compressed at different levels (0 gives stored blocks, 1 small fixed-code ones) and
// joined, each joint adding an empty stored block.
std::vector<uint8_t> mixed_block_stream(std::string_view data) {
    const int levels[] = {6, 0, 1, 12, 3, 0, 6};
    std::vector<uint8_t> joined;
    // Adding 1 makes seven pieces enough for any length. For 980,000 bytes a piece is 140,001 long
    // and the last one gets the remaining 139,994.
    const size_t piece = data.size() / std::size(levels) + 1;
    for (size_t i = 0; i < std::size(levels); ++i) {
        // substr throws when its start lies past the end, which very short data would cause
        // without the min: three bytes give pieces of 1, and the fifth piece would start at 4.
        const std::string_view part = data.substr(std::min(i * piece, data.size()), piece);
        const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> c(
            libdeflate_alloc_compressor(levels[i]), &libdeflate_free_compressor);
        std::vector<uint8_t> stream(libdeflate_deflate_compress_bound(c.get(), part.size()));
        stream.resize(libdeflate_deflate_compress(c.get(), part.data(), part.size(), stream.data(),
                                                  stream.size()));
        EXPECT_FALSE(stream.empty());
        // Only the last piece keeps its final mark, so the result is one stream with a single end.
        if (i + 1 < std::size(levels)) {
            EXPECT_TRUE(detail::make_stream_continuable(stream));
        }
        joined.insert(joined.end(), stream.begin(), stream.end());
    }
    return joined;
}

// A stretch of a source entry written as reused blocks between new bytes inflates to the new
// bytes and the stretch, wherever the stretch starts and ends and whatever blocks it covers.
TEST(reuse_source_blocks, reused_blocks_between_new_bytes_inflate_to_the_same_content) {
    const std::string data =
        sheet_like_xml(600'000) + random_bytes(80'000) + sheet_like_xml(300'000, 5);
    const std::vector<uint8_t> stream = mixed_block_stream(data);
    // The source is put together by hand, without an archive around it: method 8 is Deflate, and
    // compressed holds the stream that data inflates from.
    entry source;
    source.method = 8;
    source.compressed = stream;
    // Each pair is a begin and an end, not a length: everything, everything but one byte at either
    // side, a stretch inside, and one reaching the end.
    const std::pair<size_t, size_t> stretches[] = {
        {0, data.size()}, {1, data.size() - 1}, {12'345, 700'001}, {500'000, data.size()}};
    for (const auto& [begin, end] : stretches) {
        const std::string_view stretch = std::string_view(data).substr(begin, end - begin);
        std::vector<output_entry> entries(2);
        entries[0].name = "reused.xml";
        entries[0].segments.emplace_back("<new head>");
        entries[0].mostly_from = list_source_blocks(source, data, 1024);
        ASSERT_TRUE(entries[0].mostly_from);
        size_t reused_bytes = 0;
        for (const output_piece& piece : entries[0].mostly_from->pieces(stretch)) {
            if (piece.reused) reused_bytes += piece.data.size();
        }
        // The contents would also come out right if everything were compressed afresh. Asking for
        // more than half of the stretch as reused blocks shows that the path under test is really
        // taken.
        EXPECT_GT(reused_bytes, stretch.size() / 2) << begin;
        entries[0].segments.push_back(stretch);
        entries[0].segments.emplace_back("<new tail/>");
        // A second entry follows so that a wrong size for the first, whose bytes come partly from
        // the source, would show up as a misplaced header.
        entries[1] = {"after.xml", "<a/>"};
        // The options in braces are the level, the number of threads and the chunk size: level 6,
        // two threads, 128 KiB.
        const std::string archive = write_to_string(entries, {6, 2, 128 * 1024});
        expect_same_entries(read_all(archive),
                            {{"reused.xml", "<new head>" + std::string(stretch) + "<new tail/>"},
                             {"after.xml", "<a/>"}});
        expect_external_readers_accept(archive);

        // the reused blocks may also end the entry
        entries[0].segments.pop_back();
        expect_same_entries(
            read_all(write_to_string(entries)),
            {{"reused.xml", "<new head>" + std::string(stretch)}, {"after.xml", "<a/>"}});
    }
}

// The bytes a run of blocks is written as, one bit at a time: each block's bits as they are, a
// stored block's header anew with its padding, then an empty stored block.
std::vector<uint8_t> blocks_bit_by_bit(std::span<const uint8_t> stream,
                                       std::span<const detail::deflate_block> blocks,
                                       uint64_t end_bit) {
    // One element for each bit, in the order Deflate reads them, lowest bit of a byte first. It is
    // slow but simple enough to serve as the model for the buffered copy in write_blocks.
    std::vector<bool> bits;
    const auto pad = [&] {
        while (bits.size() % 8 != 0) bits.push_back(false);
    };
    const auto put_byte = [&](uint8_t byte) {
        for (int i = 0; i < 8; ++i) bits.push_back((byte >> i) & 1);
    };
    for (size_t i = 0; i < blocks.size(); ++i) {
        // A block records only where it begins, so it ends at the next block's header, and the
        // last one at end_bit.
        const uint64_t next = i + 1 < blocks.size() ? blocks[i + 1].header_bit : end_bit;
        if (!blocks[i].stored) {
            for (uint64_t at = blocks[i].header_bit; at < next; ++at) {
                bits.push_back((stream[static_cast<size_t>(at / 8)] >> (at % 8)) & 1);
            }
            continue;
        }
        // Three zero bits are a stored block's header: not final, type 0. The padding after it
        // depends on the position in the output, so the source's padding cannot be copied.
        bits.insert(bits.end(), 3, false);
        pad();
        // Skips the three header bits and rounds up to the byte where LEN begins: a header at bit
        // 13 ends at bit 16, giving byte 2, and one at bit 14 ends at bit 17, giving byte 3. From
        // there LEN, NLEN and the data are whole bytes up to the next block.
        for (uint64_t at = (blocks[i].header_bit + 3 + 7) / 8; at < next / 8; ++at) {
            put_byte(stream[static_cast<size_t>(at)]);
        }
    }
    // The empty stored block that closes the run brings the output to a byte boundary whatever bit
    // the last copied block ended on, so that other bytes can follow.
    bits.insert(bits.end(), 3, false);
    pad();
    for (int byte : {0x00, 0x00, 0xFF, 0xFF}) put_byte(static_cast<uint8_t>(byte));
    std::vector<uint8_t> bytes(bits.size() / 8);
    // Bit i goes into byte i / 8 at position i % 8. The count is a multiple of 8 here because
    // whole bytes follow the last padding.
    for (size_t i = 0; i < bits.size(); ++i)
        bytes[i / 8] |= static_cast<uint8_t>(bits[i] << (i % 8));
    return bytes;
}

// Copied blocks come out as the same bits whatever bit they start at, through a buffer that fills
// and empties several times, with long stored blocks among them; their size is known beforehand.
TEST(reuse_source_blocks, copied_blocks_are_the_same_bits) {
    const std::string data =
        sheet_like_xml(900'000) + random_bytes(700'000) + sheet_like_xml(900'000, 5);
    const std::vector<uint8_t> stream = mixed_block_stream(data);
    const std::optional<detail::deflate_block_index> index = detail::index_deflate_blocks(stream);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->output_size, data.size());
    const std::vector<detail::deflate_block>& all = index->blocks;
    // Enough blocks for the runs below to be different and not empty.
    ASSERT_GT(all.size(), 8u);
    // Each pair is the first block and the one after the last. The stream's final block is in none
    // of them: its final mark would be copied with it and end the output there.
    const std::pair<size_t, size_t> runs[] = {
        {0, all.size() - 1}, {1, all.size() - 2}, {2, 3}, {all.size() / 2, all.size() - 1}};
    for (const auto& [first, last] : runs) {
        const std::span<const detail::deflate_block> run(all.data() + first, last - first);
        // The run stops where the first block left out begins, which is the same as the end of the
        // last block taken.
        const uint64_t end_bit = all[last].header_bit;
        std::vector<uint8_t> written;
        size_t writes = 0;
        ASSERT_TRUE(detail::write_blocks(stream, run, end_bit, [&](std::span<const uint8_t> b) {
            // The span given to the callback is copied at once, as the writer may reuse its buffer
            // for the next call. Returning true asks for more.
            written.insert(written.end(), b.begin(), b.end());
            ++writes;
            return true;
        }));
        EXPECT_EQ(written, blocks_bit_by_bit(stream, run, end_bit)) << first << ".." << last;
        // The size worked out from the block positions alone has to match what was written, so
        // that it can be relied on before any byte is copied.
        EXPECT_EQ(detail::written_blocks_size(run, end_bit), written.size());
        // The run from block 0 covers nearly the whole stream. More than two calls show that it
        // did not go out in one piece and that the buffer was emptied on the way.
        if (first == 0) {
            EXPECT_GT(writes, 2u);
        }
    }
    // a refusing writer stops the copy
    EXPECT_FALSE(detail::write_blocks(stream, std::span(all).first(all.size() - 1),
                                      all.back().header_bit,
                                      [](std::span<const uint8_t>) { return false; }));
}

// Bytes added between the source's compress at the entry's level for them (here 0, which stores
// them as they are); the source's own bytes around reused blocks keep the writer's level.
TEST(reuse_source_blocks, added_bytes_take_their_own_level) {
    const std::string data = sheet_like_xml(600'000);
    const std::vector<uint8_t> stream = mixed_block_stream(data);
    entry source;
    source.method = 8;
    source.compressed = stream;
    // 5,000 equal letters shrink to a few bytes at any level that compresses, so finding them
    // whole in the archive shows that they were stored.
    const std::string added = "<added>" + std::string(5000, 'q') + "</added>";
    const std::string_view stretch = std::string_view(data).substr(0, 500'000);
    std::vector<output_entry> entries(1);
    entries[0].name = "strings.xml";
    entries[0].mostly_from = list_source_blocks(source, data, 1024);
    entries[0].segments.emplace_back(stretch);
    entries[0].segments.emplace_back(added);
    entries[0].added_level = 0;
    const std::string archive = write_to_string(entries);
    expect_same_entries(read_all(archive), {{"strings.xml", std::string(stretch) + added}});
    EXPECT_NE(archive.find(added), std::string::npos);  // stored
    // the source's first window, compressed again, is not
    EXPECT_EQ(archive.find(std::string(stretch.substr(0, 2000))), std::string::npos);
}

// Nothing is reused from what is not a Deflate stream of exactly those bytes, nor from a stretch
// too short to hold a window and a block: the stretch is then compressed.
TEST(reuse_source_blocks, compresses_when_nothing_can_be_reused) {
    const std::string data = sheet_like_xml(400'000);
    const std::vector<uint8_t> stream = mixed_block_stream(data);
    entry deflated;
    deflated.method = 8;
    deflated.compressed = stream;
    // The same bytes with another method number, so that the method alone decides this case.
    entry stored = deflated;
    stored.method = 0;
    const std::string other = "x" + data;
    const std::string_view whole = data;
    // The bytes x + data are one longer than what the stream inflates to. The last stretch is
    // 30,000 bytes, less than the 32,768 a Deflate match may reach back, so no block in it can
    // count on having its whole window in place.
    const struct {
        const char* why;
        const entry& source;
        std::string_view inflated, stretch;
    } cases[] = {
        {"stored entry", stored, data, whole},
        {"inflates to other bytes", deflated, other, std::string_view(other)},
        {"stretch outside the data", deflated, data, std::string_view(other)},
        {"stretch within the first window", deflated, data, whole.substr(0, 30'000)},
    };
    for (const auto& c : cases) {
        const auto blocks = list_source_blocks(c.source, c.inflated, 1024);
        // Refusing may happen at either step: no list for the source at all, or a list that gives
        // the stretch back as one piece to compress. Both are accepted.
        if (!blocks) continue;  // nothing listed: nothing can be reused
        const auto pieces = blocks->pieces(c.stretch);
        ASSERT_EQ(pieces.size(), 1u) << c.why;
        EXPECT_FALSE(pieces[0].reused) << c.why;
        // Comparing addresses and not contents shows that the piece views the caller's stretch and
        // is not a copy.
        EXPECT_EQ(pieces[0].data.data(), c.stretch.data()) << c.why;
    }
}

// When the source blocks are gone by the time an entry is written (its before_write() says so),
// the bytes they stood for are compressed in their place: the entry, and those after it, still
// hold their bytes, whether reused blocks sat between new bytes or ended the entry, on any number
// of threads. The stream is wiped as it is asked about, so a copied block could not go unseen.
TEST(reuse_source_blocks, compressed_instead_when_the_source_blocks_are_gone) {
    const std::string data =
        sheet_like_xml(700'000) + random_bytes(50'000) + sheet_like_xml(400'000, 5);
    const std::vector<uint8_t> original = mixed_block_stream(data);
    // the second stretch ends where the final block begins, so that its last piece is reused
    const std::optional<detail::deflate_block_index> index = detail::index_deflate_blocks(original);
    ASSERT_TRUE(index);
    // The output offset counts inflated bytes, so this is the place in data where the final
    // block's content starts.
    const auto boundary = static_cast<size_t>(index->blocks.back().output_offset);
    // Leaves the second stretch, which starts at 600,000, at least 200,000 bytes, enough to hold
    // reused blocks.
    ASSERT_GT(boundary, 800'000u);
    const std::string_view first = std::string_view(data).substr(3'000, 500'000);
    const std::string_view second = std::string_view(data).substr(600'000, boundary - 600'000);
    for (const bool ends_with_reused : {false, true}) {
        SCOPED_TRACE(ends_with_reused);
        std::optional<std::string> one_thread;
        for (const unsigned threads : {1u, 4u}) {
            // A fresh copy for each run, because the hook below wipes it.
            std::vector<uint8_t> stream = original;
            entry source;
            source.method = 8;
            source.compressed = stream;
            std::vector<output_entry> entries(2);
            entries[0].name = "strings.xml";
            entries[0].mostly_from = list_source_blocks(source, data, 1024);
            ASSERT_TRUE(entries[0].mostly_from);
            // The first piece of a stretch is compressed, to rebuild the window that later blocks
            // refer back to, so the first reused piece is expected at index 1.
            ASSERT_TRUE(entries[0].mostly_from->pieces(first)[1].reused);
            ASSERT_TRUE(entries[0].mostly_from->pieces(second).back().reused);
            entries[0].segments = {std::string_view("<head>"), first, std::string_view("<mid/>"),
                                   second};
            std::string expected = "<head>" + std::string(first) + "<mid/>" + std::string(second);
            if (!ends_with_reused) {
                entries[0].segments.emplace_back("</tail>");
                expected += "</tail>";
            }
            // Runs when the writer asks about the source. The blocks are listed and chosen by
            // then, so this is a source lost between planning and writing. The hook refers to
            // stream, which lives until the end of this pass and so outlasts the write.
            entries[0].before_write = [&stream] {
                std::fill(stream.begin(), stream.end(), uint8_t{0});
                return before_write_result::compress_instead;
            };
            entries[1] = {"after.xml", "<a/>"};
            const std::string archive = write_to_string(entries, {6, threads, 128 * 1024});
            expect_same_entries(read_all(archive),
                                {{"strings.xml", expected}, {"after.xml", "<a/>"}});
            expect_external_readers_accept(archive);
            // Empty in the first pass, which uses one thread. The pass with four threads has to
            // give the same archive byte for byte, even when the reused blocks are replaced.
            if (one_thread) {
                EXPECT_TRUE(archive == *one_thread);
            }
            one_thread = archive;
        }
    }
}

// An entry whose source bytes are gone, with nothing to stand for them, fails the archive: one
// copied whole cannot be compressed instead.
TEST(write_archive, an_entry_whose_source_bytes_are_gone_fails_the_archive) {
    const std::string text = sheet_like_xml(50'000);
    const std::string package = build_package({{"copied.xml", text}});
    const directory_result source = read_directory(as_bytes(package));
    ASSERT_EQ(source.status, zip_status::ok);
    // In the first case the hook asks for compression, but the entry was given no bytes of its
    // own, so there is nothing to compress and the archive fails just as it does for an outright
    // fail. The last case shows that the hook is obeyed for an entry made of new bytes too.
    const struct {
        const char* why;
        bool copied_whole;
        before_write_result result;
    } cases[] = {
        {"copied whole, compress instead, no bytes held", true,
         before_write_result::compress_instead},
        {"copied whole, fail", true, before_write_result::fail},
        {"new bytes, fail", false, before_write_result::fail},
    };
    for (const auto& c : cases) {
        std::vector<output_entry> entries = {{"first.xml", "<a/>"}, {"copied.xml", text}};
        // The braces give a name, no data and the source entry, which is how an entry is copied
        // whole.
        if (c.copied_whole) entries[1] = {"copied.xml", {}, &source.entries[0]};
        entries[1].before_write = [&c] { return c.result; };
        string_sink sink;
        EXPECT_EQ(write_archive(entries, sink), zip_status::write_failed) << c.why;
    }
}

// An entry copied whole whose source bytes are gone is compressed from the bytes it held, but
// only from the source's own: other bytes of the same length fail the archive.
TEST(write_archive, a_copied_entry_whose_source_bytes_are_gone_is_compressed_from_its_bytes) {
    const std::string text = sheet_like_xml(50'000);
    const std::string package = build_package({{"copied.xml", text}});
    const directory_result source = read_directory(as_bytes(package));
    ASSERT_EQ(source.status, zip_status::ok);
    std::string changed = text;
    // Flips one bit and keeps the length, so a comparison of sizes alone would let these bytes
    // through.
    changed[changed.size() / 2] ^= 1;
    const std::string& other = changed;
    for (const std::string* held : {&text, &other}) {
        std::vector<output_entry> entries = {{"first.xml", "<a/>"}, {"copied.xml", *held}};
        // The entry now has both its bytes and a source: the source is what would be copied, the
        // bytes are what stands in for it once the hook asks for compression.
        entries[1].source = &source.entries[0];
        entries[1].before_write = [] { return before_write_result::compress_instead; };
        string_sink sink;
        // Compares addresses to tell the two rounds apart; other is a second name for changed.
        if (held == &other) {
            EXPECT_EQ(write_archive(entries, sink), zip_status::write_failed);
            continue;
        }
        ASSERT_EQ(write_archive(entries, sink), zip_status::ok);
        expect_same_entries(read_all(sink.bytes), {{"first.xml", "<a/>"}, {"copied.xml", text}});
        expect_external_readers_accept(sink.bytes);
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

struct round_trip_case {
    const char* name;
    named_data entries;
    write_options options;
};

class write_round_trip_test : public ::testing::TestWithParam<round_trip_case> {};

TEST_P(write_round_trip_test, reads_back_and_external_readers_agree) {
    const round_trip_case& c = GetParam();
    std::vector<output_entry> entries;
    // Each pair becomes an entry with a name and its data, in the order in which the reader has to
    // list them.
    for (const auto& [name, data] : c.entries) entries.push_back({name, data});
    const std::string archive = write_to_string(entries, c.options);
    expect_same_entries(read_all(archive), c.entries);
    expect_external_readers_accept(archive);
}

// The options are level, threads and chunk size, and {} leaves the defaults. The chunked cases are
// far larger than their chunks: 8,000,000 bytes against 262,144 fill more than thirty, and
// 2,000,000 against 300,000 need seven, the last one not full.
INSTANTIATE_TEST_SUITE_P(
    shapes, write_round_trip_test,
    ::testing::Values(
        round_trip_case{"empty_archive", {}, {}},
        round_trip_case{"empty_entry", {{"empty.xml", ""}}, {}},
        round_trip_case{"several_small", {{"a.xml", "<a/>"}, {"b/c.xml", "<c>x</c>"}}, {}},
        round_trip_case{"non_ascii_name", {{"xl/工作表 ä.xml", "<x>宋体</x>"}}, {}},
        round_trip_case{"level_0", {{"a.xml", sheet_like_xml(200'000)}}, {0, 2, 0}},
        round_trip_case{"chunked_xml",
                        {{"xl/worksheets/sheet1.xml", sheet_like_xml(8'000'000)},
                         {"small.xml", "<s/>"},
                         {"xl/worksheets/sheet2.xml", sheet_like_xml(3'000'000, 2)}},
                        {6, 4, 256 * 1024}},
        round_trip_case{
            "chunked_random", {{"media/x.bin", random_bytes(2'000'000)}}, {6, 3, 300'000}},
        round_trip_case{"default_options", {{"sheet.xml", sheet_like_xml(3'000'000)}}, {}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(write_archive, output_does_not_depend_on_thread_count) {
    const std::string big = sheet_like_xml(3'000'000);
    const std::vector<output_entry> entries = {{"a.xml", big}, {"b.xml", "<b/>"}};
    // One thread gives the reference. The level and the chunk size are the same in all three
    // calls, so the number of threads is the only difference. A count of 0 is accepted too and may
    // not change the bytes either.
    const std::string one = write_to_string(entries, {6, 1, 200'000});
    EXPECT_EQ(write_to_string(entries, {6, 4, 200'000}), one);
    EXPECT_EQ(write_to_string(entries, {6, 0, 200'000}), one);
}

// An entry given as segments is one entry of their bytes back to back, whatever the segments'
// sizes against the chunk size, whatever the thread count, and whether a segment is a view or
// written only when it is compressed.
TEST(write_archive, segments_make_one_entry_of_their_joined_bytes) {
    const std::string big = sheet_like_xml(700'000), other = sheet_like_xml(90'000, 3);
    const std::string noise = random_bytes(300'000);
    // Empty segments stand at the front and in the middle, since they add no bytes but must not
    // upset the joining. The others run from one byte to 700,000, on both sides of the 128 KiB
    // chunk.
    const std::vector<std::vector<std::string_view>> shapes = {
        {"<head>", big, "", "<tail/>"},
        {big, other, big},
        {"", "x"},
        {noise, other},
    };
    enum class kind { views, written, alternating };
    for (const kind how : {kind::views, kind::written, kind::alternating}) {
        for (const auto& segments : shapes) {
            std::string joined;
            std::vector<output_entry> entries(3);
            entries[0] = {"before.xml", "<b/>"};
            entries[1].name = "segmented.xml";
            for (size_t i = 0; i < segments.size(); ++i) {
                const std::string_view bytes = segments[i];
                joined += bytes;
                // When alternating, the segments at odd places are written on demand: of the first
                // shape's four, <head> and the empty one are views, while the big one and <tail/>
                // go through a writer.
                const bool written = how == kind::written || (how == kind::alternating && i % 2);
                if (written) {
                    // The lambda keeps a copy of the view, not of the bytes. The strings behind it
                    // are declared outside the loops and so are still there when the writer is
                    // called.
                    entries[1].segments.emplace_back(
                        stretch_writer([bytes](std::string& out) { out += bytes; }));
                } else {
                    entries[1].segments.emplace_back(bytes);
                }
            }
            entries[2] = {"after.xml", "<a/>"};
            const std::string archive = write_to_string(entries, {6, 1, 128 * 1024});
            expect_same_entries(
                read_all(archive),
                {{"before.xml", "<b/>"}, {"segmented.xml", joined}, {"after.xml", "<a/>"}});
            // The one-thread archive is the reference here as well, which covers writers that are
            // called from several threads.
            EXPECT_EQ(write_to_string(entries, {6, 4, 128 * 1024}), archive);
            expect_external_readers_accept(archive);
        }
    }
}

// However many threads there are, the stretches written ahead of the entry being written are
// bounded by bytes: with room for none, at most the stretch the writer waits for, one a helper
// starts when nothing is held and one the writer itself compresses meanwhile are written at once.
TEST(write_archive, stretches_written_ahead_are_bounded_by_bytes_not_threads) {
    // active counts the writers running at this moment, and most keeps the highest count seen.
    // Both are atomic because the writers run on different threads.
    std::atomic<int> active{0}, most{0};
    std::vector<std::string> texts;
    // All texts are made before any view of them is taken, so the vector no longer grows while the
    // writers refer to its strings.
    for (int i = 0; i < 24; ++i) texts.push_back(std::string(20'000, static_cast<char>('a' + i)));
    std::vector<output_entry> entries(texts.size());
    named_data expected;
    for (size_t i = 0; i < texts.size(); ++i) {
        entries[i].name = "part" + std::to_string(i) + ".xml";
        // The segment gets the length the writer will append along with the writer itself.
        entries[i].segments.emplace_back(
            stretch_writer([&, text = std::string_view(texts[i])](std::string& out) {
                const int now = ++active;
                // Raises most to now unless it is already as high. When another thread changes
                // most first, compare_exchange_weak loads the new value into seen and the
                // condition is tested again, so a higher count is not overwritten by a lower one.
                for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                // Keeps each writer active long enough for others to overlap with it. Without the
                // pause they could finish one after another and the limit would hardly be tested.
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                out += text;
                --active;
            }),
            texts[i].size());
        expected.emplace_back(entries[i].name, texts[i]);
    }
    write_options options{6, 8, 128 * 1024};
    // One byte is less than any of the 20,000-byte stretches, so none of them fits into the
    // allowance.
    options.ahead_bytes = 1;
    expect_same_entries(read_all(write_to_string(entries, options)), expected);
    // An upper bound and not an exact count, because how many overlap depends on the scheduler.
    // Eight threads without the limit could reach eight.
    EXPECT_LE(most.load(), 3);
}

// A segment whose writer fails fails the archive; nothing is said to be written.
TEST(write_archive, a_failing_stretch_writer_fails_the_archive) {
    std::vector<output_entry> entries(1);
    entries[0].name = "a.xml";
    entries[0].segments.emplace_back("<head>");
    entries[0].segments.emplace_back(
        stretch_writer([](std::string&) { throw std::runtime_error("no"); }));
    string_sink sink;
    // The exception does not come out of write_archive; it is turned into the same status as a
    // refusing sink.
    EXPECT_EQ(write_archive(entries, sink), zip_status::write_failed);
}

TEST(crc32, combined_from_two_pieces_is_that_of_the_pieces_back_to_back) {
    const std::string noise = random_bytes(200'000);
    const std::string_view text = noise;
    // Covers both pieces empty, either one empty, a second piece of one byte, and one of 199,997
    // bytes, so the length passed to crc32_combine runs from 0 to nearly the whole.
    for (const auto& [first, second] : {std::pair{text.substr(0, 0), text.substr(0, 0)},
                                        std::pair{text.substr(0, 1), text.substr(0, 0)},
                                        std::pair{text.substr(0, 0), text.substr(0, 7)},
                                        std::pair{text.substr(0, 1000), text.substr(1000, 1)},
                                        std::pair{text.substr(0, 3), text.substr(3)}}) {
        // Combining needs the two checksums and the second length but none of the bytes, which
        // lets pieces be summed apart and joined later.
        EXPECT_EQ(crc32_combine(crc32(first), crc32(second), second.size()),
                  crc32(std::string(first) + std::string(second)))
            << first.size() << " + " << second.size();
    }
}

TEST(write_archive, marks_non_ascii_names_as_utf8_and_uses_a_fixed_date) {
    const std::string archive = write_to_string({{"a.xml", "1"}, {"é.xml", "2"}});
    const directory_result directory = read_directory(as_bytes(archive));
    ASSERT_EQ(directory.entries.size(), 2u);
    // Bit 11, 0x0800, says that the name is UTF-8. It is set for é.xml and left off for the plain
    // ASCII name.
    EXPECT_EQ(directory.entries[0].flags & 0x0800, 0);
    EXPECT_EQ(directory.entries[1].flags & 0x0800, 0x0800);
    EXPECT_EQ(directory.entries[1].method, 8);
    const size_t central = first_central_header(archive);
    // Bytes 12 to 15 of a central header are the time and the date. The time is 0; the date 0x0021
    // holds year 0, counted from 1980, month 1 and day 1. The expected string is given its length
    // because it contains NULs.
    EXPECT_EQ(archive.substr(central + 12, 4), std::string("\0\0\x21\0", 4));  // 1980-01-01
}

// Copied entries keep their compressed bytes, method, CRC and sizes; a data descriptor in the
// source does not follow them into the output.
TEST(write_archive, copies_source_entries_byte_for_byte) {
    const std::string text = sheet_like_xml(50'000);
    package_options with_descriptors;
    with_descriptors.data_descriptors = true;
    const std::string deflated = build_package({{"deflated.xml", text}}, with_descriptors);
    package_options stored_options;
    stored_options.stored = true;
    const std::string stored = build_package({{"stored.bin", "raw bytes"}}, stored_options);
    const directory_result first = read_directory(as_bytes(deflated));
    const directory_result second = read_directory(as_bytes(stored));
    ASSERT_EQ(first.status, zip_status::ok);
    ASSERT_EQ(second.status, zip_status::ok);

    // The first entry takes its bytes from deflated.xml but its name from here, so a copy can be
    // renamed. Each copy points at an entry of first or second, which have to live until the
    // archive is written.
    const std::vector<output_entry> entries = {
        {"renamed.xml", {}, &first.entries[0]},
        {"new.xml", "<new/>"},
        {"stored.bin", {}, &second.entries[0]},
    };
    const std::string archive = write_to_string(entries);
    const directory_result out = read_directory(as_bytes(archive));
    ASSERT_EQ(out.status, zip_status::ok);
    ASSERT_EQ(out.entries.size(), 3u);
    for (const auto& [copy, source] : {std::pair{out.entries[0], first.entries[0]},
                                       std::pair{out.entries[2], second.entries[0]}}) {
        EXPECT_EQ(copy.method, source.method);
        EXPECT_EQ(copy.crc32, source.crc32);
        EXPECT_EQ(copy.uncompressed_size, source.uncompressed_size);
        // Bit 3, 0x0008, announces a data descriptor after the data. The source of the first copy
        // was built with descriptors, so the writer has to clear the bit and put the sizes into
        // the header.
        EXPECT_EQ(copy.flags & 0x0008, 0);
        EXPECT_TRUE(std::equal(copy.compressed.begin(), copy.compressed.end(),
                               source.compressed.begin(), source.compressed.end()));
    }
    expect_same_entries(
        read_all(archive),
        {{"renamed.xml", text}, {"new.xml", "<new/>"}, {"stored.bin", "raw bytes"}});
    expect_external_readers_accept(archive);
}

// The ordinary end record counts entries in 16 bits, and its highest value, 65,535, stands for a
// count kept in the ZIP64 record. 70,000 entries cannot be written without it.
TEST(write_archive, more_than_65534_entries_get_zip64_end_records) {
    std::vector<output_entry> entries;
    std::vector<std::string> names;
    for (int i = 0; i < 70'000; ++i) names.push_back("f" + std::to_string(i));
    for (const std::string& name : names) entries.push_back({name, name});
    const std::string archive = write_to_string(entries);
    EXPECT_NE(archive.find("PK\x06\x06"), std::string::npos);
    const directory_result directory = read_directory(as_bytes(archive));
    ASSERT_EQ(directory.status, zip_status::ok);
    ASSERT_EQ(directory.entries.size(), 70'000u);
    std::string last;
    // The last entry has the largest offset and place, so reading f69999 from it shows that the
    // directory holds together to its end.
    ASSERT_EQ(extract(directory.entries.back(), last, 100), zip_status::ok);
    EXPECT_EQ(last, "f69999");
    expect_external_readers_accept(archive);
}

TEST(write_archive, stops_when_the_sink_refuses) {
    const std::string big = sheet_like_xml(4'000'000);
    const std::vector<output_entry> entries = {{"a.xml", "<a/>"}, {"b.xml", big}, {"c", big}};
    // A budget of 0 refuses the very first byte, and 10 is less than the 30 fixed bytes of a local
    // header. 100,000 lets the small entry pass and runs out among the large ones, while four
    // threads may still be at work.
    for (size_t budget : {size_t{0}, size_t{10}, size_t{100'000}}) {
        failing_sink sink(budget);
        EXPECT_EQ(write_archive(entries, sink, {6, 4, 128 * 1024}), zip_status::write_failed);
    }
}

TEST(write_archive, refuses_names_that_do_not_fit_the_header) {
    string_sink sink;
    const std::string name(70'000, 'n');
    // The length of a name is a 16-bit field, so 65,535 is the longest and 70,000 cannot be
    // recorded. The status is malformed, not write_failed, because the sink accepted everything it
    // was given.
    EXPECT_EQ(write_archive(std::vector<output_entry>{{name, "x"}}, sink), zip_status::malformed);
}

// ---------------------------------------------------------------------------------------------
// Reading layouts other writers produce

struct layout_case {
    const char* name;
    package_options options;
    std::string prefix;          // bytes in front of the archive, offsets not adjusted
    bool others_read_it = true;  // Python and unzip read it too
};

class read_layout_test : public ::testing::TestWithParam<layout_case> {};

TEST_P(read_layout_test, lists_and_extracts_every_entry) {
    const layout_case& c = GetParam();
    const named_data expected = {{"[Content_Types].xml", "<Types/>"},
                                 {"xl/worksheets/sheet1.xml", sheet_like_xml(100'000)},
                                 {"empty", ""},
                                 {"xl/名前.xml", "<名前/>"}};
    std::vector<part> parts;
    for (const auto& [name, data] : expected) parts.push_back({name, data});
    // The prefix goes in front after the archive is built, so every offset in it is too small by
    // the prefix's length and the reader has to work out the shift.
    const std::string archive = c.prefix + build_package(parts, c.options);
    expect_same_entries(read_all(archive), expected);
    if (c.others_read_it) expect_external_readers_accept(archive);
}

// Four flags in a fixed order, stored, descriptors, ZIP64 and padding, which keeps the rows of the
// table below short. Options not named here keep their defaults.
package_options layout(bool stored, bool descriptors, bool zip64, bool padding,
                       std::string comment = {}) {
    package_options options;
    options.stored = stored;
    options.data_descriptors = descriptors;
    options.zip64 = zip64;
    options.local_extra_padding = padding;
    options.comment = std::move(comment);
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    layouts, read_layout_test,
    ::testing::Values(
        layout_case{"deflate", layout(false, false, false, false), ""},
        layout_case{"stored", layout(true, false, false, false), ""},
        layout_case{"data_descriptors", layout(false, true, false, false), ""},
        layout_case{"zip64", layout(false, false, true, false), ""},
        layout_case{"zip64_with_descriptors", layout(true, true, true, false), ""},
        layout_case{"local_extra_differs", layout(false, false, false, true), ""},
        layout_case{"comment", layout(false, false, false, false, "a comment"), ""},
        // Python's zipfile takes the signature in the comment for the end record.
        layout_case{"end_signature_in_comment",
                    layout(false, false, false, false, "PK\x05\x06 in a comment"), "", false},
        layout_case{"prepended_bytes", layout(false, false, false, false), "MZ stub 1234", false},
        layout_case{"prepended_bytes_zip64", layout(false, false, true, false), "MZ stub", false}),
    [](const auto& test) { return std::string(test.param.name); });

// ZIP64 as another program writes it: Python's zipfile, with its limits lowered so that every
// size and offset goes into ZIP64 fields and the ZIP64 end records are written.
TEST(read_directory, reads_zip64_archives_written_by_python) {
    // Without Python there is no archive to read, so the test is reported as skipped and not as
    // passed.
    if (!command_available("python3")) GTEST_SKIP() << "python3 not available";
    testing::temp_dir dir;
    const std::string script =
        "import sys, zipfile\n"
        "zipfile.ZIP64_LIMIT = 4\n"
        "zipfile.ZIP_FILECOUNT_LIMIT = 1\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('a.xml', '<a>' + 'x' * 5000 + '</a>')\n"
        "    z.writestr('b/stored.txt', 'stored text', compress_type=zipfile.ZIP_STORED)\n";
    testing::write_file(dir / "make.py", script);
    const std::string path = (dir / "z.zip").string();
    ASSERT_EQ(std::system(("python3 " + (dir / "make.py").string() + " " + path).c_str()), 0);
    const std::string archive = testing::file_contents(path);
    // Makes sure that the lowered limits took effect. Otherwise the test would pass on an ordinary
    // archive and say nothing about ZIP64.
    ASSERT_NE(archive.find("PK\x06\x06"), std::string::npos);
    expect_same_entries(read_all(archive), {{"a.xml", "<a>" + std::string(5000, 'x') + "</a>"},
                                            {"b/stored.txt", "stored text"}});
}

// ---------------------------------------------------------------------------------------------
// Refusals

struct refusal_case {
    const char* name;
    std::string archive;
    // When this is anything but ok, the test stops after the directory and extract_status, left as
    // {} in those rows, is not looked at.
    zip_status directory_status;
    zip_status extract_status;  // of the first entry, when the directory reads
    // 1,048,576 bytes, well above the 20,000 of the test entry, so the limit matters only in the
    // rows that set their own.
    uint64_t max_bytes = 1 << 20;
};

class refusal_test : public ::testing::TestWithParam<refusal_case> {};

TEST_P(refusal_test, reports_the_fault) {
    const refusal_case& c = GetParam();
    const directory_result directory = read_directory(as_bytes(c.archive));
    ASSERT_EQ(directory.status, c.directory_status) << describe(directory.status);
    if (directory.status != zip_status::ok) {
        // A directory is taken whole or not at all: entries read before the fault was found may
        // not be handed out.
        EXPECT_TRUE(directory.entries.empty());
        return;
    }
    ASSERT_FALSE(directory.entries.empty());
    std::string out;
    const zip_status status = extract(directory.entries[0], out, c.max_bytes);
    EXPECT_EQ(status, c.extract_status) << describe(status);
    if (status != zip_status::ok) {
        // The same rule for an entry: when the size or the checksum turns out wrong at the end,
        // the bytes already produced have to be gone again.
        EXPECT_TRUE(out.empty());
    }
}

// Exactly 20,000 bytes long. The rows with a wrong recorded size use 30,000 and 10,000 to lie on
// either side of it.
const std::string kText = sheet_like_xml(20'000);

// a.xml comes first, so its local header starts at byte 0 and its data at 30 + 5, after the fixed
// fields and the five letters of the name. The patches that change data bytes count on this.
std::string simple_archive(bool stored = false) {
    package_options options;
    options.stored = stored;
    return build_package({{"a.xml", kText}, {"b.xml", "<b/>"}}, options);
}

// The archive is taken by value, so each patch works on its own copy and the good one stays usable
// for the next row.
template <typename Patch>
std::string patched(std::string archive, Patch patch) {
    patch(archive);
    return archive;
}

std::vector<refusal_case> refusal_cases() {
    const std::string good = simple_archive();
    // Within the end record the patches reach the two entry counts at 8 and 10 and the directory's
    // offset at 16.
    const size_t end = end_record(good);
    // Within a central header 20 is the compressed size, 24 the uncompressed size and 42 the
    // offset of the local header. The header of b.xml follows 46 + 5 bytes later, after the fixed
    // part and the name a.xml; giving it offset 0 points both at one local header.
    const size_t central = first_central_header(good);
    package_options zip64;
    zip64.zip64 = true;
    const std::string good64 = build_package({{"a.xml", kText}}, zip64);
    // Within the ZIP64 end record the entry counts are at 24 and 32 and the directory's size at
    // 40, each eight bytes long.
    const size_t record64 = good64.rfind("PK\x06\x06");

    // In data_cut_out the end record is whole, but 1,900 bytes are missing in front of it, so the
    // offsets no longer lead to the headers. The two budget rows stand at the edge: 20,000 bytes
    // pass a limit of 20,000 and fail one of 19,999.
    return {
        {"empty_file", "", zip_status::not_a_zip, {}},
        {"random_bytes", random_bytes(5000), zip_status::not_a_zip, {}},
        {"ole_container",
         std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'),
         zip_status::not_a_zip,
         {}},
        {"truncated_tail", good.substr(0, good.size() - 1), zip_status::not_a_zip, {}},
        {"truncated_half", good.substr(0, good.size() / 2), zip_status::not_a_zip, {}},
        {"data_cut_out", good.substr(0, 100) + good.substr(2000), zip_status::malformed, {}},
        {"directory_offset_past_end",
         patched(good, [&](std::string& a) { put_u32(a, end + 16, 0x7FFFFFFF); }),
         zip_status::malformed,
         {}},
        {"local_offset_past_end",
         patched(good, [&](std::string& a) { put_u32(a, central + 42, 0x7FFFFFFF); }),
         zip_status::malformed,
         {}},
        {"compressed_size_past_end",
         patched(good, [&](std::string& a) { put_u32(a, central + 20, 0x7FFFFFF0); }),
         zip_status::malformed,
         {}},
        {"bad_local_signature",
         patched(good, [](std::string& a) { a[0] = 'X'; }),
         zip_status::malformed,
         {}},
        {"count_beyond_directory_size",
         patched(good,
                 [&](std::string& a) {
                     // Claims 65,535 entries where the directory holds two. At 46 bytes or more
                     // each they would need over three million bytes, so the count can be refused
                     // from the directory's size alone.
                     put_u16(a, end + 8, 0xFFFF);
                     put_u16(a, end + 10, 0xFFFF);
                 }),
         zip_status::malformed,
         {}},
        {"zip64_count_in_the_trillions",
         patched(good64,
                 [&](std::string& a) {
                     // Both counts say 2 to the power of 40. The reader has to compare them with
                     // the directory's size before it reserves memory by them.
                     put_u64(a, record64 + 24, uint64_t{1} << 40);
                     put_u64(a, record64 + 32, uint64_t{1} << 40);
                 }),
         zip_status::malformed,
         {}},
        {"zip64_directory_size_huge",
         patched(good64, [&](std::string& a) { put_u64(a, record64 + 40, uint64_t{1} << 60); }),
         zip_status::malformed,
         {}},
        // one byte range, one entry: a reader that copies one entry must never be reading
        // another's bytes
        {"entry_inside_another_stored_one",
         testing::build_overlapping_package({{"a.xml", kText}, {"b.bin", "own bytes "}}, "a.xml",
                                            "b.bin"),
         zip_status::overlapping,
         {}},
        {"two_records_one_local_header",
         patched(good,
                 [&](std::string& a) { put_u32(a, first_central_header(a) + 46 + 5 + 42, 0); }),
         zip_status::overlapping,
         {}},
        {"data_running_into_the_next_header",
         patched(good,
                 [&](std::string& a) {
                     uint32_t size = 0;
                     // Reads the little-endian size from its highest byte down: 34 12 00 00 gives
                     // 0x1234. The cast to uint8_t matters because a char of 0x80 or more may be
                     // negative and would set the upper bits.
                     for (int i = 3; i >= 0; --i) size = size << 8 | uint8_t(a[central + 20 + i]);
                     put_u32(a, central + 20, size + 1);  // one byte of the next local header
                 }),
         zip_status::overlapping,
         {}},
        {"bzip2_method",
         build_package({{"a.xml", "BZh91AY&SY", uint16_t{12}}}),
         zip_status::unsupported_method,
         {}},
        {"aes_method_99",
         build_package({{"a.xml", "xx", uint16_t{99}, 1}}),
         zip_status::encrypted,
         {}},
        {"encryption_flag", build_package({{"a.xml", kText, {}, 1}}), zip_status::encrypted, {}},
        {"bad_crc", build_package({{"a.xml", kText, {}, 0, 0x12345678u}}), zip_status::ok,
         zip_status::bad_crc},
        {"bad_crc_stored",
         patched(simple_archive(true), [&](std::string& a) { a[30 + 5 + 100] ^= 1; }),
         zip_status::ok, zip_status::bad_crc},
        {"over_the_budget", good, zip_status::ok, zip_status::too_large, kText.size() - 1},
        {"exactly_the_budget", good, zip_status::ok, zip_status::ok, kText.size()},
        {"recorded_size_too_big",
         patched(good, [&](std::string& a) { put_u32(a, central + 24, 30'000); }), zip_status::ok,
         zip_status::size_mismatch},
        {"recorded_size_too_small",
         patched(good, [&](std::string& a) { put_u32(a, central + 24, 10'000); }), zip_status::ok,
         zip_status::size_mismatch},
        {"stored_sizes_disagree",
         patched(simple_archive(true),
                 [&](std::string& a) { put_u32(a, first_central_header(a) + 24, 100); }),
         zip_status::ok, zip_status::size_mismatch},
        {"corrupt_deflate_data",
         patched(good, [](std::string& a) { a[30 + 5] = '\xFF'; }),  // reserved block type
         zip_status::ok, zip_status::malformed},
    };
}

// The rows are built once, by refusal_cases, and each becomes a test named after its first field.
INSTANTIATE_TEST_SUITE_P(cases, refusal_test, ::testing::ValuesIn(refusal_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------------
// The test workbook builder, which the other engine tests build on

TEST(workbook_builder, writes_well_formed_parts_and_leaves_out_what_is_asked) {
    testing::book_description book;
    // The ampersand in the sheet's name has to be escaped by the builder, or the workbook part
    // would not parse below.
    book.sheets = {{"Sheet & 1", testing::row_xml(1, testing::shared_cell("A1", 0) +
                                                         testing::inline_cell("B1", "x"))}};
    // Three runs in one item: with font and size, with a size only, and with neither. The last one
    // shows that no empty properties element is written.
    book.shared_strings = testing::shared_strings_xml(
        {testing::rich_item({{"big ", 14.5, "宋体"}, {"small", 8.0, {}}, {"bare", {}, {}}}),
         testing::plain_item("a<b")});
    const testing::package_view full(testing::build_workbook(book));
    ASSERT_EQ(full.status(), zip_status::ok);
    // The exact list, order included, so a part that is added or moved in the builder shows up
    // here.
    EXPECT_EQ(full.names(),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                        "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                                        "xl/styles.xml", "xl/sharedStrings.xml"}));
    for (const std::string& name : full.names()) {
        pugi::xml_document document;
        EXPECT_TRUE(document.load_string(full.part(name)->c_str())) << name;
    }

    pugi::xml_document strings;
    ASSERT_TRUE(strings.load_string(full.part("xl/sharedStrings.xml")->c_str()));
    const pugi::xml_node first = strings.child("sst").child("si");
    const pugi::xml_node run = first.child("r");
    // A missing node or attribute in pugixml is an empty one that can be asked further and gives
    // an empty string, so these chains fail the comparison and do not crash.
    EXPECT_STREQ(run.child("rPr").child("rFont").attribute("val").value(), "宋体");
    EXPECT_STREQ(run.child("rPr").child("sz").attribute("val").value(), "14.5");
    // The run's text ends in a space, which a reader may drop unless xml:space says preserve.
    EXPECT_STREQ(run.child("t").attribute("xml:space").value(), "preserve");
    EXPECT_FALSE(run.next_sibling("r").next_sibling("r").child("rPr"));
    EXPECT_STREQ(first.next_sibling("si").child_value("t"), "a<b");

    // Resetting the two optional parts asks the builder to leave them out. The seven names from
    // above become five.
    book.shared_strings.reset();
    book.styles.reset();
    const testing::package_view bare(
        testing::build_workbook(book, layout(true, true, false, false)));
    ASSERT_EQ(bare.status(), zip_status::ok);
    EXPECT_EQ(bare.names().size(), 5u);
    const std::string relationships = *bare.part("xl/_rels/workbook.xml.rels");
    // The relationships have to go along with the parts, or the workbook would point at files that
    // are not in the package.
    EXPECT_EQ(relationships.find("styles"), std::string::npos);
    EXPECT_EQ(relationships.find("sharedStrings"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Real workbooks

TEST(zip_corpus, every_valid_zip_reads_and_extracts_and_every_other_file_is_refused) {
    const std::vector<testing::corpus_file> files = testing::corpus_manifest();
    if (files.empty()) GTEST_SKIP() << "corpus not available";
    size_t valid = 0;
    for (const testing::corpus_file& file : files) {
        SCOPED_TRACE(file.path.filename().string());
        const std::string bytes = testing::file_contents(file.path);
        const directory_result directory = read_directory(as_bytes(bytes));
        // Keeps the first failure: the directory's status if that is bad, otherwise that of the
        // first entry that does not extract. A refused directory lists no entries, so the loop is
        // then passed over.
        zip_status worst = directory.status;
        for (const entry& e : directory.entries) {
            std::string data;
            const zip_status status = extract(e, data, uint64_t{1} << 31);
            if (status != zip_status::ok && worst == zip_status::ok) worst = status;
        }
        // at() throws when the manifest has no such column, so a renamed column cannot make every
        // file count as invalid.
        if (file.fields.at("valid_zip") == "yes") {
            ++valid;
            EXPECT_EQ(worst, zip_status::ok) << describe(worst);
        } else {
            // The reason for a refusal is left open; for these files it is enough that the
            // directory or some entry fails.
            EXPECT_NE(worst, zip_status::ok);
        }
    }
    // A manifest that marks no file as valid would pass the loop without one successful read, so
    // at least one is asked for.
    EXPECT_GT(valid, 0u);
}

}  // namespace
}  // namespace tavrel::zip
