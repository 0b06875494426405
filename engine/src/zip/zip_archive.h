// ZIP container: reading the central directory of an archive held in memory, inflating and
// verifying entries, and writing a new archive. Knows nothing of XML or workbooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_sink.h"

namespace tavrel::zip {

enum class zip_status {
    ok = 0,
    not_a_zip,           // no end-of-central-directory record
    malformed,           // inconsistent or truncated directory, headers or data
    unsupported_method,  // compression other than stored (0) or Deflate (8)
    encrypted,           // general-purpose flag bit 0
    bad_crc,             // inflated bytes do not match the recorded CRC-32
    size_mismatch,       // inflated size differs from the recorded size
    overlapping,         // two entries' local headers and data share bytes
    too_large,           // over the uncompressed-bytes budget
    write_failed,        // the sink refused bytes
};

const char* describe(zip_status status);

// One entry as listed by the central directory; `compressed` points into the archive bytes
// the entry was read from, which must outlive it.
struct entry {
    std::string name;  // as stored, not normalised
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t crc32 = 0;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    std::span<const uint8_t> compressed;

    bool utf8_name() const { return (flags & 0x0800) != 0; }  // general-purpose bit 11
};

struct directory_result {
    zip_status status = zip_status::ok;
    std::vector<entry> entries;
    std::string failed_entry;  // the entry that is encrypted, unsupported or overlapping
};

// Parses the central directory (ZIP64 included) and locates every entry's data through its
// local header. Checks method and encryption flag, but does not inflate. The entries it lists
// never share a byte of their local headers and data: one byte range is one entry, so a copy
// of one entry never depends on the bytes of another, and the pages of one entry's data can be
// given back without touching another's (`failed_entry` names an entry that lies in another's
// range).
directory_result read_directory(std::span<const uint8_t> archive);

// Inflates (or copies, for stored entries) one entry into `out` and checks its size and CRC.
// Refuses entries whose recorded uncompressed size exceeds `max_bytes`.
zip_status extract(const entry& e, std::string& out, uint64_t max_bytes);

// The source entry whose bytes a new entry mostly repeats, with its compressed blocks (listed
// on another thread from the moment it is made), which the writer copies where it can instead of
// compressing those bytes again (block_reuse.h).
class source_blocks;

// Below this many bytes, walking a source's blocks costs about what compressing them would.
inline constexpr uint64_t kMinReusedBytes = 256 * 1024;

// The blocks of `source`, whose verified uncompressed bytes are `inflated` (kept as a view: both
// must outlive the result), for new entries that repeat stretches of those bytes; null when the
// entry is not Deflate-compressed or too small for reuse to pay. `listed`, when given, is called
// on the listing's thread once the listing has read the compressed bytes: until the writer copies
// blocks of them, nothing reads them again.
std::shared_ptr<const source_blocks> list_source_blocks(const entry& source,
                                                        std::string_view inflated,
                                                        uint64_t min_reused_bytes = kMinReusedBytes,
                                                        std::function<void()> listed = nullptr);

// Appends a stretch of an entry's new bytes to its argument. Called once, on any thread, when the
// stretch is compressed: a large part is then never held whole, only a stretch per thread.
using stretch_writer = std::function<void(std::string&)>;

// A segment of an entry's new bytes: a view, or a stretch written only when it is compressed,
// about `expected_bytes` long (0: unknown), which bounds how many are written at once.
struct output_segment {
    output_segment(std::string_view bytes = {}) : data(bytes) {}  // NOLINT: a view converts
    explicit output_segment(stretch_writer writer, size_t expected = 0)
        : write(std::move(writer)), expected_bytes(expected) {}
    std::string_view data;
    stretch_writer write;  // set: these bytes, not `data`, are the segment
    size_t expected_bytes = 0;
};

// What an entry that copies source bytes is to do, once its before_write() has tried to put
// them back.
enum class before_write_result {
    copy_source,       // the bytes are there: copy them
    compress_instead,  // they are not: compress the bytes they stood for
    fail,              // they are not, and nothing can stand for them: the write fails
};

// One entry of a new archive: either new bytes to compress, or an entry of a source archive
// whose compressed bytes are copied as they are. New bytes may come as segments written back to
// back, so that a large part made mostly of source bytes needs no joined copy.
struct output_entry {
    std::string name;
    // used when `source` is null and `segments` empty; with `source`, the entry's uncompressed
    // bytes, compressed when before_write() says the source's are gone (empty: none held)
    std::string_view data;
    const entry* source = nullptr;              // copy this entry's compressed bytes unchanged
    std::vector<output_segment> segments = {};  // when not empty: the new bytes, not `data`
    // The source entry whose bytes the segments mostly are: each segment that is a view into the
    // source's bytes is written reusing its compressed blocks where it can.
    std::shared_ptr<const source_blocks> mostly_from = nullptr;
    // Whether the name is flagged as UTF-8; empty: flagged when it is not ASCII. An entry that
    // comes from a source archive keeps the source's flag, as a name in another encoding (CP437)
    // would change its meaning under the flag.
    std::optional<bool> utf8_name = std::nullopt;
    // The compression level of the new bytes that are not from `mostly_from`'s source (the
    // source's own bytes compress at write_options::level); -1: write_options::level too.
    int added_level = -1;
    // Called just before the entry is written, after every entry before it: to put back source
    // bytes the entry copies. An entry copied whole (`source`) is compressed instead from `data`,
    // which must be the source entry's bytes (its size and CRC-32), or the write fails.
    std::function<before_write_result()> before_write = nullptr;
    // Called once the entry is written, before the next one: to give back the source bytes it
    // copied.
    std::function<void()> after_write = nullptr;
};

struct write_options {
    int level = 6;           // libdeflate compression level for new data (0 to 12)
    unsigned threads = 0;    // 0: as many as the machine has, up to 8
    size_t chunk_bytes = 0;  // new data above this is compressed in parallel chunks; 0: 1 MiB
    // New bytes compressed ahead of the entry being written, and their compressed forms, are
    // at most about this many, however many threads there are; 0: 32 MiB.
    size_t ahead_bytes = 0;
};

// Writes a complete archive: local headers, data, central directory (ZIP64 records when sizes
// or counts need them). New data is Deflate-compressed; entries are written in the given order
// under their `name`, with a fixed timestamp and no data descriptors. Fails with write_failed
// when the sink refuses bytes or memory runs out, and with malformed for a name over 65535
// bytes.
zip_status write_archive(std::span<const output_entry> entries, platform::byte_sink& sink,
                         const write_options& options = {});

uint32_t crc32(std::string_view data);
uint32_t crc32(std::span<const std::string_view> segments);  // of the segments back to back
// The CRC-32 of two pieces back to back, from the CRC-32 of each and the length of the second.
uint32_t crc32_combine(uint32_t first, uint32_t second, uint64_t second_length);

}  // namespace tavrel::zip
