// Writing side of the ZIP container: local headers and data in entry order, then the central
// directory and the end records. New data is compressed in parallel (parallel_deflate.h) while
// earlier entries are written; entries copied from a source archive keep their bytes, and source
// blocks found gone when their entry is written are replaced by their bytes compressed again.
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "ascii.h"
#include "zip/block_reuse.h"
#include "zip/parallel_deflate.h"
#include "zip/zip_archive.h"
#include "zip/zip_format.h"

namespace tavrel::zip {
namespace {

using namespace format;

// 1980-01-01 00:00, the earliest DOS date: the output does not depend on the clock.
constexpr uint16_t kDosTime = 0;
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr uint16_t kVersionDefault = 20;  // 2.0: Deflate
constexpr uint16_t kVersionZip64 = 45;    // 4.5: ZIP64 extensions
constexpr size_t kDefaultChunkBytes = size_t{1} << 20;
// At 1M rows on 8 threads, 32 MiB held 20 MB more than two threads do, for a save as fast as with
// no bound (which held 37 MB more); 24 MiB held 6 MB more, for a save a quarter slower.
constexpr size_t kDefaultAheadBytes = size_t{32} << 20;
constexpr size_t kMaxNameBytes = 0xFFFF;

// What the central directory needs to know about an entry already written.
struct written_entry {
    std::string_view name;
    uint16_t flags;
    uint16_t method;
    uint32_t crc;
    uint64_t compressed_size;
    uint64_t uncompressed_size;
    uint64_t local_offset;
};

// Counts the bytes that reach the sink, which the offsets in the directory are made of.
class counting_writer {
  public:
    explicit counting_writer(platform::byte_sink& sink) : sink_(sink) {}
    bool write(std::span<const uint8_t> bytes) {
        if (bytes.empty()) return true;
        if (!sink_.write(bytes.data(), bytes.size())) return false;
        offset_ += bytes.size();
        return true;
    }
    uint64_t offset() const { return offset_; }

  private:
    platform::byte_sink& sink_;
    uint64_t offset_ = 0;
};

// Compressed bytes of an entry, or a run of a source entry's blocks, copied only as they are
// written so that they are never held whole.
struct compressed_piece {
    std::vector<uint8_t> bytes;
    std::shared_ptr<const reused_blocks> reused;  // set: these blocks, not `bytes`

    uint64_t size() const {
        return reused ? detail::written_blocks_size(reused->blocks, reused->end_bit) : bytes.size();
    }
    bool write(counting_writer& out) const {
        if (!reused) return out.write(bytes);
        return detail::write_blocks(
            reused->stream, reused->blocks, reused->end_bit,
            [&out](std::span<const uint8_t> piece) { return out.write(piece); });
    }
};

bool has_reused(std::span<const output_piece> pieces) {
    return std::any_of(pieces.begin(), pieces.end(),
                       [](const output_piece& piece) { return piece.reused != nullptr; });
}

// Bytes compressed in place of source bytes that are not there to copy, when the entry is
// reached: a whole copied entry's, or its reused pieces', each of which continues the entry's
// stream as the blocks would have (it starts on a byte boundary and, unless it ends the entry,
// ends on one with no final block).
class compressed_instead {
  public:
    compressed_instead(std::vector<detail::deflate_input> inputs, int level, unsigned threads,
                       size_t chunk_bytes, size_t ahead_bytes)
        : inputs_(std::move(inputs)) {
        compressor_.emplace(inputs_, level, threads, chunk_bytes, ahead_bytes);
    }
    // The reused pieces of an entry.
    static std::vector<detail::deflate_input> reused_inputs(std::span<const output_piece> pieces) {
        std::vector<detail::deflate_input> inputs;
        for (const output_piece& piece : pieces) {
            if (piece.reused) inputs.push_back({piece.data, &piece != &pieces.back()});
        }
        return inputs;
    }

    // Waits for the next input's stream, as pieces to be written back to back.
    bool take_next(std::vector<std::vector<uint8_t>>& streams) {
        return compressor_->take(next_input_++, streams);
    }

  private:
    std::vector<detail::deflate_input> inputs_;
    std::optional<detail::parallel_deflate> compressor_;  // after inputs_, which it reads
    size_t next_input_ = 0;
};

bool needs_zip64_sizes(const written_entry& e) {
    return e.compressed_size >= kZip64Marker32 || e.uncompressed_size >= kZip64Marker32;
}

void build_local_header(const written_entry& e, record_builder& out) {
    // A local ZIP64 extra field holds both sizes, never the offset.
    const bool zip64 = needs_zip64_sizes(e);
    out.u32(kLocalHeaderSignature);
    out.u16(zip64 ? kVersionZip64 : kVersionDefault);
    out.u16(e.flags);
    out.u16(e.method);
    out.u16(kDosTime);
    out.u16(kDosDate);
    out.u32(e.crc);
    out.u32(zip64 ? kZip64Marker32 : e.compressed_size);
    out.u32(zip64 ? kZip64Marker32 : e.uncompressed_size);
    out.u16(e.name.size());
    out.u16(zip64 ? 20 : 0);
    out.bytes(e.name.data(), e.name.size());
    if (zip64) {
        out.u16(kZip64ExtraId);
        out.u16(16);
        out.u64(e.uncompressed_size);
        out.u64(e.compressed_size);
    }
}

void build_central_header(const written_entry& e, record_builder& out) {
    // Only the values that overflow their 32-bit fields go into the extra field, in this order.
    const bool big_uncompressed = e.uncompressed_size >= kZip64Marker32;
    const bool big_compressed = e.compressed_size >= kZip64Marker32;
    const bool big_offset = e.local_offset >= kZip64Marker32;
    const size_t extra_values = size_t{big_uncompressed} + big_compressed + big_offset;
    const uint16_t version =
        extra_values > 0 || needs_zip64_sizes(e) ? kVersionZip64 : kVersionDefault;

    out.u32(kCentralHeaderSignature);
    out.u16(version);  // made by: MS-DOS attributes, this version
    out.u16(version);
    out.u16(e.flags);
    out.u16(e.method);
    out.u16(kDosTime);
    out.u16(kDosDate);
    out.u32(e.crc);
    out.u32(big_compressed ? kZip64Marker32 : e.compressed_size);
    out.u32(big_uncompressed ? kZip64Marker32 : e.uncompressed_size);
    out.u16(e.name.size());
    out.u16(extra_values > 0 ? 4 + 8 * extra_values : 0);
    out.u16(0);  // comment
    out.u16(0);  // disk
    out.u16(0);  // internal attributes
    out.u32(0);  // external attributes
    out.u32(big_offset ? kZip64Marker32 : e.local_offset);
    out.bytes(e.name.data(), e.name.size());
    if (extra_values > 0) {
        out.u16(kZip64ExtraId);
        out.u16(8 * extra_values);
        if (big_uncompressed) out.u64(e.uncompressed_size);
        if (big_compressed) out.u64(e.compressed_size);
        if (big_offset) out.u64(e.local_offset);
    }
}

void build_end_records(uint64_t entry_count, uint64_t directory_offset, uint64_t directory_size,
                       record_builder& out) {
    const bool zip64 = entry_count >= kZip64Marker16 || directory_offset >= kZip64Marker32 ||
                       directory_size >= kZip64Marker32;
    if (zip64) {
        const uint64_t record_offset = directory_offset + directory_size;
        out.u32(kZip64EndOfDirectorySignature);
        out.u64(kZip64EndOfDirectorySize - 12);  // size of the rest of the record
        out.u16(kVersionZip64);
        out.u16(kVersionZip64);
        out.u32(0);  // this disk
        out.u32(0);  // disk of the directory
        out.u64(entry_count);
        out.u64(entry_count);
        out.u64(directory_size);
        out.u64(directory_offset);
        out.u32(kZip64LocatorSignature);
        out.u32(0);
        out.u64(record_offset);
        out.u32(1);  // total disks
    }
    out.u32(kEndOfDirectorySignature);
    out.u16(0);
    out.u16(0);
    out.u16(std::min(entry_count, kZip64Marker16));
    out.u16(std::min(entry_count, kZip64Marker16));
    out.u32(std::min(directory_size, kZip64Marker32));
    out.u32(std::min(directory_offset, kZip64Marker32));
    out.u16(0);  // comment
}

zip_status write_all(std::span<const output_entry> entries, counting_writer& out,
                     const write_options& options) {
    for (const output_entry& e : entries) {
        if (e.name.size() > kMaxNameBytes) return zip_status::malformed;
        if (e.source && e.source->compressed.size() != e.source->compressed_size) {
            return zip_status::malformed;
        }
    }

    // The pieces of each entry given as segments: each segment compressed, or, in an entry that
    // mostly repeats a source entry, cut around the source blocks it can reuse.
    std::vector<std::vector<output_piece>> pieces_of(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        for (const output_segment& segment : entries[i].segments) {
            if (segment.write) {
                pieces_of[i].push_back(
                    {{}, nullptr, &segment.write, false, segment.expected_bytes});
                continue;
            }
            if (!entries[i].mostly_from) {
                pieces_of[i].push_back({segment.data, nullptr});
                continue;
            }
            for (output_piece& piece : entries[i].mostly_from->pieces(segment.data)) {
                pieces_of[i].push_back(std::move(piece));
            }
        }
    }

    // One compressor input per piece to compress; the pieces of an entry make one Deflate
    // stream, so every input but an entry's last is compressed to be continued.
    std::vector<detail::deflate_input> new_data;
    for (size_t i = 0; i < entries.size(); ++i) {
        const output_entry& e = entries[i];
        if (e.source) continue;
        if (e.segments.empty()) {
            new_data.push_back({e.data, false});
            continue;
        }
        for (const output_piece& piece : pieces_of[i]) {
            if (!piece.reused) {
                const bool added = e.mostly_from && !piece.from_source;
                new_data.push_back({piece.data, &piece != &pieces_of[i].back(), piece.write,
                                    added ? e.added_level : -1, piece.expected_bytes});
            }
        }
    }
    const int level = std::clamp(options.level, 0, 12);
    const size_t chunk_bytes = options.chunk_bytes ? options.chunk_bytes : kDefaultChunkBytes;
    const size_t ahead_bytes = options.ahead_bytes ? options.ahead_bytes : kDefaultAheadBytes;
    detail::parallel_deflate compressor(new_data, level, options.threads, chunk_bytes, ahead_bytes);

    std::vector<written_entry> written;
    written.reserve(entries.size());
    record_builder header;
    std::vector<compressed_piece> pieces;
    size_t next_input = 0;
    std::vector<std::vector<uint8_t>> taken;
    const auto keep_taken = [&pieces, &taken] {
        for (auto& piece : taken) pieces.push_back({std::move(piece), nullptr});
        taken.clear();
    };
    const auto take_compressed = [&]() {
        if (!compressor.take(next_input++, taken)) return false;
        keep_taken();
        return true;
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        const output_entry& e = entries[i];
        const before_write_result ready =
            e.before_write ? e.before_write() : before_write_result::copy_source;
        if (ready == before_write_result::fail) return zip_status::write_failed;
        const bool compress_whole = ready == before_write_result::compress_instead && e.source;
        // a copied entry is compressed instead only from the bytes it held, checked as a reader
        // of the source would check them
        if (compress_whole &&
            (e.data.size() != e.source->uncompressed_size || crc32(e.data) != e.source->crc32)) {
            return zip_status::write_failed;
        }
        std::optional<compressed_instead> fallback;
        if (compress_whole) {
            fallback.emplace(std::vector<detail::deflate_input>{{e.data, false}}, level,
                             options.threads, chunk_bytes, ahead_bytes);
        } else if (ready == before_write_result::compress_instead && has_reused(pieces_of[i])) {
            fallback.emplace(compressed_instead::reused_inputs(pieces_of[i]), level,
                             options.threads, chunk_bytes, ahead_bytes);
        }
        written_entry w{e.name, 0, kMethodDeflate, 0, 0, 0, out.offset()};
        const bool utf8_name = e.utf8_name.value_or(!text::is_ascii(e.name));
        const uint16_t name_flag = utf8_name ? kFlagUtf8Name : 0;
        std::span<const uint8_t> copied;
        if (compress_whole) {
            w.flags = name_flag;
            w.crc = e.source->crc32;
            w.uncompressed_size = e.data.size();
            if (!fallback->take_next(taken)) return zip_status::write_failed;
            keep_taken();
        } else if (e.source) {
            // Deflate option bits stay; a data descriptor no longer follows the data.
            w.flags = static_cast<uint16_t>((e.source->flags & 0x0006) | name_flag);
            w.method = e.source->method;
            w.crc = e.source->crc32;
            w.compressed_size = e.source->compressed_size;
            w.uncompressed_size = e.source->uncompressed_size;
            copied = e.source->compressed;
        } else if (e.segments.empty()) {
            w.flags = name_flag;
            w.crc = crc32(e.data);
            w.uncompressed_size = e.data.size();
            if (!take_compressed()) return zip_status::write_failed;
        } else {
            w.flags = name_flag;
            for (const output_piece& piece : pieces_of[i]) {
                // a piece written when compressed is known only once it was
                uint32_t crc = 0;
                uint64_t bytes = piece.data.size();
                if (piece.write) {
                    const size_t input = next_input;
                    if (!take_compressed()) return zip_status::write_failed;
                    crc = compressor.written(input).crc;
                    bytes = compressor.written(input).bytes;
                } else {
                    crc = crc32(piece.data);
                }
                w.crc = crc32_combine(w.crc, crc, bytes);
                w.uncompressed_size += bytes;
                if (piece.write) continue;
                if (!piece.reused) {
                    if (!take_compressed()) return zip_status::write_failed;
                    continue;
                }
                if (fallback) {
                    if (!fallback->take_next(taken)) return zip_status::write_failed;
                    keep_taken();
                    continue;
                }
                pieces.push_back({{}, piece.reused});
            }
            // reused blocks are never final: an empty final block ends the stream after them
            if (pieces_of[i].back().reused && !fallback) {
                pieces.push_back({{0x03, 0x00}, nullptr});
            }
            pieces_of[i].clear();
        }
        for (const compressed_piece& piece : pieces) w.compressed_size += piece.size();

        header.clear();
        build_local_header(w, header);
        if (!out.write(header.view()) || !out.write(copied)) return zip_status::write_failed;
        for (compressed_piece& piece : pieces) {
            if (!piece.write(out)) return zip_status::write_failed;
            piece = {};  // written: give the memory back now
        }
        pieces.clear();
        written.push_back(w);
    }

    const uint64_t directory_offset = out.offset();
    for (const written_entry& w : written) {
        header.clear();
        build_central_header(w, header);
        if (!out.write(header.view())) return zip_status::write_failed;
    }
    header.clear();
    build_end_records(written.size(), directory_offset, out.offset() - directory_offset, header);
    return out.write(header.view()) ? zip_status::ok : zip_status::write_failed;
}

}  // namespace

zip_status write_archive(std::span<const output_entry> entries, platform::byte_sink& sink,
                         const write_options& options) {
    counting_writer out(sink);
    try {
        return write_all(entries, out, options);
    } catch (const std::bad_alloc&) {
        return zip_status::write_failed;
    }
}

}  // namespace tavrel::zip
