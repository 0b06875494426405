// The compound-file reader and writer: what the writer lays out reads back the same (small
// streams in the mini stream, large ones in sectors, nested storages, a FAT that needs DIFAT
// sectors), the corpus's encrypted workbooks (written by Excel, LibreOffice and Numbers) read,
// and damaged files (cycles, truncation, absurd sizes) are refused with their reason.
#include "cfb/compound_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cfb/compound_writer.h"
#include "corpus.h"

namespace tavrel::cfb {
namespace {

// Builds compound files in memory, opens them with compound_file and compares what comes back with
// what went in. The damage test patches header fields, FAT entries and directory fields at fixed
// byte offsets through load_u32, store_u32 and entry_offset, so it depends on 512-byte sectors and
// on how the writer lays files out. A reader must open a file successfully before a stream in it
// is looked up or read, and refusals come back as cfb_status values. The string behind a span
// stays in scope as long as the reader opened on it, because as_bytes gives a view and not a copy.
std::span<const uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Little-endian, the byte order of the format: bytes 00 02 00 00 give 0x200. The cast to uint8_t
// keeps a byte of 0x80 or more from being sign-extended over the higher bytes. The caller must
// make sure that four bytes exist at `at`.
uint32_t load_u32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << 8 * i;
    return value;
}

void store_u32(std::string& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> 8 * i) & 0xFF);
}

// The i * 7 term alone would repeat after 256 bytes, making all 512-byte sectors equal; i / 251
// shifts them apart. Byte 0 is the seed and byte 512 is seed + 2 (3584 is a multiple of 256), so
// neighbouring sectors read in the wrong order show up.
std::string pattern(size_t size, char seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    return bytes;
}

compound_node stream(std::u16string name, std::string data) {
    return {std::move(name), false, std::move(data), {}};
}

// The offset of directory entry `index` in a file the writer made (its directory is one chain
// of consecutive sectors).
size_t entry_offset(const std::string& file, uint32_t index) {
    // Sector n starts at 512 * (1 + n), because the header takes the first 512 bytes, and an entry
    // is 128 bytes long. With the directory at sector 5, entry 2 is at 3072 + 256 = 3328.
    return 512 * (1 + size_t{load_u32(file, 0x30)}) + 128 * index;
}

// Scans the flat entry list with an exact comparison instead of walking the tree, since the damage
// test needs the entry's position to patch its bytes. The first match wins, and kNoEntry means
// none.
uint32_t entry_index(const compound_file& compound, std::u16string_view name) {
    for (uint32_t i = 0; i < compound.entries().size(); ++i)
        if (compound.entries()[i].name == name) return i;
    return kNoEntry;
}

TEST(compound_file, written_streams_read_back) {
    struct shape {
        const char* what;
        std::vector<size_t> sizes;
    };
    // Streams under 4096 bytes go to the mini stream. A 1000-byte stream takes 16 mini sectors of
    // 64 bytes, so forty take 640 mini-FAT entries, or five sectors of 128. One FAT sector maps
    // 128 * 512 bytes, and the header lists 109 FAT sectors, so data that fills 110 of them needs
    // the DIFAT chain.
    const std::vector<shape> shapes = {
        {"empty and tiny streams", {0, 1, 63, 64, 65}},
        {"both sides of the mini-stream cut-off", {4095, 4096, 4097}},
        {"many small streams over several mini-FAT sectors", std::vector<size_t>(40, 1000)},
        {"a stream whose FAT needs DIFAT sectors", {512 * 128 * 110, 10}},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.what);
        std::vector<compound_node> root;
        for (size_t i = 0; i < s.sizes.size(); ++i) {
            // Names must be unique for the lookup below: stream 0 is "sA", stream 26 is "sAx" and
            // stream 39 is "sNx". The index is also the pattern's seed, so a mixed-up stream of
            // equal size is noticed.
            root.push_back(stream(u"s" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                      std::u16string(i / 26, u'x'),
                                  pattern(s.sizes[i], static_cast<char>(i))));
        }
        const std::string file = write_compound_file(root);
        compound_file compound;
        ASSERT_EQ(compound.open(as_bytes(file)), cfb_status::ok);
        for (const compound_node& node : root) {
            std::string out;
            ASSERT_EQ(compound.read_stream(node.name, out, ~uint64_t{0}), cfb_status::ok);
            EXPECT_EQ(out, node.data);
        }
        std::string out;
        EXPECT_EQ(compound.read_stream(u"absent", out, ~uint64_t{0}), cfb_status::not_found);
    }
}

TEST(compound_file, nested_storages_and_names_in_any_case) {
    compound_node inner{u"Inner", true, {}, {stream(u"Deep", "deep bytes")}};
    // The name is split into two literals because D and a are hex digits, which the \x06 escape
    // would otherwise take in.
    compound_node outer{
        u"\x06"
        u"DataSpaces",
        true,
        {},
        {stream(u"Version", "v"), inner}};
    const std::string file =
        write_compound_file({outer, stream(u"EncryptionInfo", "info"), stream(u"B", "b")});
    compound_file compound;
    ASSERT_EQ(compound.open(as_bytes(file)), cfb_status::ok);
    cfb_status status = cfb_status::ok;
    // Index 0 is the root entry. Each index found is the parent for the next lookup, so the path
    // is walked one storage at a time, with the case of every name changed.
    const uint32_t spaces = compound.find_child(0,
                                                u"\x06"
                                                u"dataspaces",
                                                status);
    ASSERT_NE(spaces, kNoEntry);
    const uint32_t inner_at = compound.find_child(spaces, u"INNER", status);
    ASSERT_NE(inner_at, kNoEntry);
    const uint32_t deep = compound.find_child(inner_at, u"deep", status);
    ASSERT_NE(deep, kNoEntry);
    std::string out;
    // Passing the entry itself reaches a stream inside a nested storage, which a lookup among the
    // root's children would not find.
    ASSERT_EQ(compound.read_stream(compound.entries()[deep], out, 100), cfb_status::ok);
    EXPECT_EQ(out, "deep bytes");
    EXPECT_EQ(compound.read_stream(u"encryptioninfo", out, 100), cfb_status::ok);
    EXPECT_EQ(out, "info");
    EXPECT_EQ(compound.find_child(0, u"Deep", status), kNoEntry);  // not a child of the root
}

TEST(compound_file, damaged_files_are_refused_with_their_reason) {
    const std::string big = pattern(80000, 3);  // enough sectors for 120 FAT sectors
    const std::string good =
        write_compound_file({stream(u"Big", big), stream(u"Small", "small"), stream(u"C", "c")});
    compound_file reference;
    ASSERT_EQ(reference.open(as_bytes(good)), cfb_status::ok);
    const uint32_t big_at = entry_index(reference, u"Big");
    const uint32_t big_start = reference.entries()[big_at].start;
    // The header's list of FAT sectors starts at 0x4C, so this is where the first FAT sector lies
    // in the file. The entry for sector n is then at fat + 4 * n, as long as n is below 128 or the
    // FAT sectors follow one another.
    const size_t fat = 512 * (1 + size_t{load_u32(good, 0x4C)});

    struct damage {
        const char* what;
        std::function<void(std::string&)> apply;
        cfb_status open;  // what opening gives
        cfb_status read;  // then what reading `name` gives
        std::u16string name = u"Big";
    };
    // Patches at big_start + 3 rely on Big's sectors being consecutive: the loop runs 0, 1, 2, 3,
    // 1, and the early end leaves 4 * 512 = 2048 of 80000 bytes. The size's low half is at 0x78
    // and its high half at 0x7C: 0x7FFFFFFF stays one byte under the 2 GiB budget and so counts as
    // truncated, while a high half of 1 adds 4 GiB and is too large.
    const std::vector<damage> cases = {
        {"no signature", [](std::string& f) { f[0] = 'X'; }, cfb_status::not_compound, {}},
        {"shorter than a header",
         [](std::string& f) { f.resize(300); },
         cfb_status::not_compound,
         {}},
        {"unknown sector size", [](std::string& f) { f[0x1E] = 10; }, cfb_status::malformed, {}},
        {"more FAT sectors than the file holds",
         [](std::string& f) { store_u32(f, 0x2C, 0x10000000); },
         cfb_status::malformed,
         {}},
        {"a DIFAT chain that loops",
         [](std::string& f) {
             // 120 FAT sectors exceed the 109 the header can list, which makes the DIFAT chain
             // necessary.
             store_u32(f, 0x2C, 120);
             store_u32(f, 0x44, 1);
             // Sector 1 starts at 512 * 2, and its last four bytes name the next DIFAT sector:
             // here, itself.
             store_u32(f, 512 * 2 + 508, 1);
         },
         cfb_status::cycle,
         {}},
        {"the directory chain loops",
         [&](std::string& f) {
             const uint32_t directory = load_u32(f, 0x30);
             // The directory's first sector becomes its own successor. Opening follows this chain,
             // so the cycle is reported there and not at the first read.
             store_u32(f, fat + 4 * directory, directory);
         },
         cfb_status::cycle,
         {}},
        {"a stream's chain loops",
         [&](std::string& f) { store_u32(f, fat + 4 * (big_start + 3), big_start + 1); },
         cfb_status::ok, cfb_status::cycle},
        {"a stream's chain leaves the FAT",
         [&](std::string& f) { store_u32(f, fat + 4 * (big_start + 3), 0x00FFFFFF); },
         cfb_status::ok, cfb_status::malformed},
        {"a stream's chain ends early",
         [&](std::string& f) { store_u32(f, fat + 4 * (big_start + 3), 0xFFFFFFFE); },
         cfb_status::ok, cfb_status::truncated},
        {"the file cut inside a stream", [](std::string& f) { f.resize(f.size() - 5000); },
         cfb_status::ok, cfb_status::truncated},
        {"a stream claiming more than the file holds",
         [&](std::string& f) { store_u32(f, entry_offset(f, big_at) + 0x78, 0x7FFFFFFF); },
         cfb_status::ok, cfb_status::truncated},
        {"a stream claiming more than the budget",
         [&](std::string& f) { store_u32(f, entry_offset(f, big_at) + 0x7C, 1); }, cfb_status::ok,
         cfb_status::too_large},
        {"the directory tree loops",
         [&](std::string& f) {
             const size_t root_child = load_u32(f, entry_offset(f, 0) + 0x4C);
             // Both siblings, left at 0x44 and right at 0x48, lead back to the same entry, so the
             // search loops whichever way the name sorts. It looks for a name that no entry has,
             // as a match would end it early.
             store_u32(f, entry_offset(f, static_cast<uint32_t>(root_child)) + 0x44,
                       static_cast<uint32_t>(root_child));
             store_u32(f, entry_offset(f, static_cast<uint32_t>(root_child)) + 0x48,
                       static_cast<uint32_t>(root_child));
         },
         cfb_status::ok, cfb_status::cycle, u"Absent"},
    };
    for (const damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::string file = good;
        d.apply(file);
        compound_file compound;
        ASSERT_EQ(compound.open(as_bytes(file)), d.open);
        // A refused file has nothing to read, so the cases that fail on opening leave their `read`
        // status empty.
        if (d.open != cfb_status::ok) continue;
        std::string out;
        EXPECT_EQ(compound.read_stream(d.name, out, uint64_t{1} << 31), d.read);
        EXPECT_TRUE(out.empty());
    }
}

// Encrypted workbooks as Excel, LibreOffice and Numbers wrote them: both streams are there, and
// the package's declared size (its first eight bytes) fits in the stream that holds it.
TEST(compound_file, reads_the_corpus_encrypted_workbooks) {
    size_t read = 0;
    for (const auto& file : testing::corpus_manifest()) {
        std::ifstream in(file.path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        compound_file compound;
        if (bytes.size() < 8 || bytes.compare(0, 4, "\xD0\xCF\x11\xE0") != 0) continue;
        if (compound.open(as_bytes(bytes)) != cfb_status::ok) continue;
        cfb_status status = cfb_status::ok;
        if (compound.find_child(0, u"EncryptionInfo", status) == kNoEntry) continue;
        SCOPED_TRACE(file.path.filename().string());
        std::string info, package;
        ASSERT_EQ(compound.read_stream(u"EncryptionInfo", info, 1 << 20), cfb_status::ok);
        const cfb_status read_package = compound.read_stream(u"EncryptedPackage", package, 1 << 26);
        // the fuzzer's case among them is cut short, and refused so
        if (file.path.filename().string().find("crash-") != std::string::npos) {
            EXPECT_EQ(read_package, cfb_status::truncated);
            continue;
        }
        ASSERT_EQ(read_package, cfb_status::ok);
        ASSERT_GE(info.size(), 8u);
        // Keeps the unsigned subtraction below from wrapping when the stream is shorter than its
        // size field.
        ASSERT_GE(package.size(), 8u);
        EXPECT_LE(load_u32(package, 0), package.size() - 8);
        ++read;
    }
    if (read == 0) GTEST_SKIP() << "the corpus folder is absent";
    // Files are passed over silently above, so this minimum catches a reader that stops opening
    // them.
    EXPECT_GE(read, 9u);
}

}  // namespace
}  // namespace tavrel::cfb
