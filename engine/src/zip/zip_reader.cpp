// Reading side of the ZIP container: finds the end-of-central-directory record (ZIP64
// included), lists the entries and locates their data through the local headers; inflates and
// verifies one entry on request.
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "platform/large_buffer.h"
#include "zip/libdeflate_once.h"
#include "zip/zip_archive.h"
#include "zip/zip_format.h"

namespace tavrel::zip {
namespace {

using namespace format;

constexpr uint64_t kMaxDeflateRatio = 1032;
// Worksheets and string tables rarely inflate to more than 32 times their compressed size.
constexpr uint64_t kUsualDeflateRatio = 32;
constexpr uint64_t kFirstInflateBytes = uint64_t{1} << 20;

// Where the central directory lies and how many records it claims, as the end records say.
struct directory_location {
    uint64_t entry_count = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    uint64_t end = 0;  // where the directory should end: the first end record
    bool zip64 = false;
};

// The records found agree with the count the end records claim. Without ZIP64 the 16-bit count
// of a directory of more than 65,535 records wraps (or stops at 0xFFFF, as some writers do);
// any other difference means records the count does not cover, or a count short of records.
bool counts_agree(const directory_location& where, uint64_t found) {
    if (found == where.entry_count) return true;
    if (where.zip64 || found <= kZip64Marker16) return false;
    return where.entry_count == found % (kZip64Marker16 + 1) || where.entry_count == kZip64Marker16;
}

class byte_range {
  public:
    explicit byte_range(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const { return bytes_.size(); }
    // True when [offset, offset + length) lies inside the archive; safe against overflow.
    bool holds(uint64_t offset, uint64_t length) const {
        return offset <= size() && length <= size() - offset;
    }
    const uint8_t* at(uint64_t offset) const { return bytes_.data() + offset; }
    bool has_signature(uint64_t offset, uint32_t signature) const {
        return holds(offset, 4) && load_u32(at(offset)) == signature;
    }

  private:
    std::span<const uint8_t> bytes_;
};

// The end record sits in the last 22 + 65535 bytes. A record whose comment reaches exactly the
// end of the file is preferred, so that signature bytes inside a comment are not taken for it;
// failing that, the last record whose comment fits is used (some writers append padding).
std::optional<uint64_t> find_end_of_directory(const byte_range& archive) {
    if (archive.size() < kEndOfDirectorySize) return std::nullopt;
    const uint64_t last = archive.size() - kEndOfDirectorySize;
    const uint64_t first = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
    std::optional<uint64_t> fitting;
    for (uint64_t pos = last + 1; pos-- > first;) {
        if (!archive.has_signature(pos, kEndOfDirectorySignature)) continue;
        const uint64_t comment = load_u16(archive.at(pos + 20));
        const uint64_t record_end = pos + kEndOfDirectorySize + comment;
        if (record_end == archive.size()) return pos;
        if (record_end < archive.size() && !fitting) fitting = pos;
    }
    return fitting;
}

enum class zip64_end { absent, found, broken };

// Reads the ZIP64 end record through the locator in front of the end record.
zip64_end read_zip64_end(const byte_range& archive, uint64_t end_pos, directory_location& where) {
    if (end_pos < kZip64LocatorSize) return zip64_end::absent;
    const uint64_t locator = end_pos - kZip64LocatorSize;
    if (!archive.has_signature(locator, kZip64LocatorSignature)) return zip64_end::absent;

    // The locator's offset is tried first; archives with bytes in front of them (which shift
    // every offset) still keep the record right before the locator.
    uint64_t record = load_u64(archive.at(locator + 8));
    const bool stated_fits = record <= locator && locator - record >= kZip64EndOfDirectorySize &&
                             archive.has_signature(record, kZip64EndOfDirectorySignature);
    if (!stated_fits) {
        if (locator < kZip64EndOfDirectorySize) return zip64_end::broken;
        record = locator - kZip64EndOfDirectorySize;
        if (!archive.has_signature(record, kZip64EndOfDirectorySignature)) {
            return zip64_end::broken;
        }
    }
    const uint8_t* p = archive.at(record);
    where.entry_count = load_u64(p + 32);
    where.size = load_u64(p + 40);
    where.offset = load_u64(p + 48);
    where.end = record;
    where.zip64 = true;
    return zip64_end::found;
}

// The values a ZIP64 extra field replaces, present only for the header fields set to all ones.
struct zip64_fields {
    uint64_t uncompressed_size;
    uint64_t compressed_size;
    uint64_t local_offset;
};

bool apply_zip64_extra(const uint8_t* extra, size_t extra_size, zip64_fields& fields) {
    const bool need_uncompressed = fields.uncompressed_size == kZip64Marker32;
    const bool need_compressed = fields.compressed_size == kZip64Marker32;
    const bool need_offset = fields.local_offset == kZip64Marker32;
    if (!need_uncompressed && !need_compressed && !need_offset) return true;

    size_t pos = 0;
    while (extra_size - pos >= 4) {
        const uint16_t id = load_u16(extra + pos);
        const size_t length = load_u16(extra + pos + 2);
        pos += 4;
        if (length > extra_size - pos) break;  // damaged extra data: stop looking
        if (id == kZip64ExtraId) {
            const uint8_t* field = extra + pos;
            size_t left = length;
            auto take = [&](uint64_t& value) {
                if (left < 8) return false;
                value = load_u64(field);
                field += 8;
                left -= 8;
                return true;
            };
            return (!need_uncompressed || take(fields.uncompressed_size)) &&
                   (!need_compressed || take(fields.compressed_size)) &&
                   (!need_offset || take(fields.local_offset));
        }
        pos += length;
    }
    return false;
}

// Offset to add to every recorded offset: non-zero for archives with bytes prepended to them
// (self-extractors and the like) whose offsets were not adjusted.
std::optional<uint64_t> directory_start(const byte_range& archive,
                                        const directory_location& where) {
    if (where.size > where.end) return std::nullopt;
    if (where.entry_count == 0 && where.size == 0) return where.offset;
    if (where.offset <= where.end && where.size <= where.end - where.offset &&
        archive.has_signature(where.offset, kCentralHeaderSignature)) {
        return where.offset;
    }
    const uint64_t shifted = where.end - where.size;
    if (shifted > where.offset && archive.has_signature(shifted, kCentralHeaderSignature)) {
        return shifted;
    }
    return std::nullopt;
}

// Where an entry's local header begins and its data ends.
struct entry_span {
    uint64_t begin = 0;
    uint64_t end = 0;
    size_t entry = 0;
};

// The first entry, in the order of the file, whose local header begins inside the bytes of an
// entry before it. Such entries would share bytes: one entry's data holding another's header
// and data (the layout of overlapping ZIP bombs), or two records naming one local header.
std::optional<size_t> entry_inside_another(std::vector<entry_span> spans) {
    std::sort(spans.begin(), spans.end(),
              [](const entry_span& a, const entry_span& b) { return a.begin < b.begin; });
    uint64_t covered_to = 0;
    for (const entry_span& span : spans) {
        if (span.begin < covered_to) return span.entry;
        covered_to = std::max(covered_to, span.end);
    }
    return std::nullopt;
}

zip_status read_entries(const byte_range& archive, const directory_location& where, uint64_t start,
                        std::vector<entry>& entries, std::string& failed_entry) {
    // Every record takes at least 46 bytes: a count the directory cannot hold is refused before
    // anything is parsed, and the list grows only with records actually read.
    if (where.entry_count > where.size / kCentralHeaderSize) return zip_status::malformed;
    const uint64_t shift = start - where.offset;
    const uint64_t end = start + where.size;

    // The directory is walked by its size, not by the count: a count that wrapped or fell
    // short would otherwise hide the records past it, and the copy would lose their entries.
    std::vector<entry_span> spans;
    uint64_t pos = start;
    while (end - pos >= 4 && load_u32(archive.at(pos)) == kCentralHeaderSignature) {
        if (end - pos < kCentralHeaderSize) return zip_status::malformed;
        const uint8_t* h = archive.at(pos);
        const size_t name_size = load_u16(h + 28);
        const size_t extra_size = load_u16(h + 30);
        const size_t comment_size = load_u16(h + 32);
        const uint64_t record_size = kCentralHeaderSize + name_size + extra_size + comment_size;
        if (end - pos < record_size) return zip_status::malformed;

        entry e;
        e.flags = load_u16(h + 8);
        e.method = load_u16(h + 10);
        e.crc32 = load_u32(h + 16);
        e.name.assign(reinterpret_cast<const char*>(h + kCentralHeaderSize), name_size);
        zip64_fields fields{load_u32(h + 24), load_u32(h + 20), load_u32(h + 42)};
        if (!apply_zip64_extra(h + kCentralHeaderSize + name_size, extra_size, fields)) {
            return zip_status::malformed;
        }
        pos += record_size;

        if (e.flags & kFlagEncrypted) {
            failed_entry = e.name;
            return zip_status::encrypted;
        }
        if (e.method != kMethodStored && e.method != kMethodDeflate) {
            failed_entry = e.name;
            return zip_status::unsupported_method;
        }

        // The data follows the local header, whose name and extra lengths may differ from the
        // central ones; sizes always come from the central directory (data descriptors too).
        if (fields.local_offset > std::numeric_limits<uint64_t>::max() - shift) {
            return zip_status::malformed;
        }
        const uint64_t local = fields.local_offset + shift;
        if (!archive.holds(local, kLocalHeaderSize) ||
            load_u32(archive.at(local)) != kLocalHeaderSignature) {
            return zip_status::malformed;
        }
        const uint64_t data = local + kLocalHeaderSize + load_u16(archive.at(local + 26)) +
                              load_u16(archive.at(local + 28));
        if (!archive.holds(data, fields.compressed_size)) return zip_status::malformed;

        e.compressed_size = fields.compressed_size;
        e.uncompressed_size = fields.uncompressed_size;
        e.compressed = {archive.at(data), static_cast<size_t>(fields.compressed_size)};
        spans.push_back({local, data + fields.compressed_size, entries.size()});
        entries.push_back(std::move(e));
    }
    if (!counts_agree(where, entries.size())) return zip_status::malformed;
    if (const std::optional<size_t> inside = entry_inside_another(std::move(spans))) {
        failed_entry = entries[*inside].name;
        return zip_status::overlapping;
    }
    return zip_status::ok;
}

// Inflates into a buffer that grows with the data that really arrives: it starts at what a
// Deflate stream of this size usually holds and grows fourfold while the stream fills it, up
// to the declared size. A small entry claiming gigabytes costs only what its data holds; a
// legitimate one of a high ratio is inflated once or twice more, into buffers it fills.
zip_status inflate_into(const entry& e, std::string& out) {
    const detail::decompressor_ptr inflater(libdeflate_alloc_decompressor());
    if (!inflater) return zip_status::too_large;
    const uint64_t declared = e.uncompressed_size;
    const uint64_t usual = e.compressed_size > declared / kUsualDeflateRatio
                               ? declared
                               : e.compressed_size * kUsualDeflateRatio;
    uint64_t capacity = std::min(declared, std::max(kFirstInflateBytes, usual));
    for (;;) {
        std::string().swap(out);  // nothing of a buffer the stream overran is kept
        out.reserve(static_cast<size_t>(capacity));
        platform::advise_large_buffer(out.data(), static_cast<size_t>(capacity));
        out.resize(static_cast<size_t>(capacity));
        size_t produced = 0;
        const libdeflate_result result =
            libdeflate_deflate_decompress(inflater.get(), e.compressed.data(), e.compressed.size(),
                                          out.data(), out.size(), &produced);
        if (result == LIBDEFLATE_SUCCESS) {
            return produced == declared ? zip_status::ok : zip_status::size_mismatch;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE) return zip_status::malformed;
        if (capacity == declared) return zip_status::size_mismatch;  // more than declared
        capacity = std::min(declared, capacity * 4);
    }
}

}  // namespace

directory_result read_directory(std::span<const uint8_t> bytes) {
    directory_result result;
    const byte_range archive(bytes);
    const std::optional<uint64_t> end_pos = find_end_of_directory(archive);
    if (!end_pos) {
        result.status = zip_status::not_a_zip;
        return result;
    }

    const uint8_t* end_record = archive.at(*end_pos);
    directory_location where{load_u16(end_record + 10), load_u32(end_record + 12),
                             load_u32(end_record + 16), *end_pos};
    const bool broken = read_zip64_end(archive, *end_pos, where) == zip64_end::broken;
    const std::optional<uint64_t> start = broken ? std::nullopt : directory_start(archive, where);
    if (!start) {
        result.status = zip_status::malformed;
        return result;
    }
    result.status = read_entries(archive, where, *start, result.entries, result.failed_entry);
    if (result.status != zip_status::ok) result.entries.clear();
    return result;
}

zip_status extract(const entry& e, std::string& out, uint64_t max_bytes) {
    detail::choose_libdeflate_code_once();
    out.clear();
    if (e.flags & kFlagEncrypted) return zip_status::encrypted;
    if (e.method != kMethodStored && e.method != kMethodDeflate) {
        return zip_status::unsupported_method;
    }
    if (e.compressed.size() != e.compressed_size) return zip_status::malformed;
    if (e.uncompressed_size > max_bytes || e.uncompressed_size > out.max_size()) {
        return zip_status::too_large;
    }
    // Deflate spends at least two bits on every 258 bytes it reproduces: a larger claim is a
    // damaged entry, refused before any memory is set aside for it.
    if (e.method == kMethodDeflate && e.uncompressed_size / kMaxDeflateRatio > e.compressed_size) {
        return zip_status::size_mismatch;
    }
    const auto size = static_cast<size_t>(e.uncompressed_size);

    zip_status status = zip_status::ok;
    try {
        if (e.method == kMethodStored) {
            if (e.compressed_size != e.uncompressed_size) return zip_status::size_mismatch;
            out.assign(reinterpret_cast<const char*>(e.compressed.data()), size);
        } else {
            status = inflate_into(e, out);
        }
    } catch (const std::bad_alloc&) {
        status = zip_status::too_large;
    }
    if (status == zip_status::ok && crc32(out) != e.crc32) status = zip_status::bad_crc;
    if (status != zip_status::ok) std::string().swap(out);
    return status;
}

}  // namespace tavrel::zip
