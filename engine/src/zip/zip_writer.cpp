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

// Whether every entry can be written: a name the format can hold, and a source entry whose
// compressed bytes are all there to copy.
bool writable(std::span<const output_entry> entries) {
    return std::all_of(entries.begin(), entries.end(), [](const output_entry& e) {
        return e.name.size() <= kMaxNameBytes &&
               (!e.source || e.source->compressed.size() == e.source->compressed_size);
    });
}

// The pieces of each entry given as segments: each segment compressed, or, in an entry that
// mostly repeats a source entry, cut around the source blocks it can reuse.
std::vector<std::vector<output_piece>> pieces_of(std::span<const output_entry> entries) {
    std::vector<std::vector<output_piece>> pieces(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        for (const output_segment& segment : entries[i].segments) {
            if (segment.write) {
                pieces[i].push_back({{}, nullptr, &segment.write, false, segment.expected_bytes});
            } else if (!entries[i].mostly_from) {
                pieces[i].push_back({segment.data, nullptr});
            } else {
                for (output_piece& piece : entries[i].mostly_from->pieces(segment.data)) {
                    pieces[i].push_back(std::move(piece));
                }
            }
        }
    }
    return pieces;
}

// One compressor input per piece to compress; the pieces of an entry make one Deflate stream,
// so every input but an entry's last is compressed to be continued.
std::vector<detail::deflate_input> compressor_inputs(
    std::span<const output_entry> entries, std::span<const std::vector<output_piece>> pieces) {
    std::vector<detail::deflate_input> inputs;
    for (size_t i = 0; i < entries.size(); ++i) {
        const output_entry& e = entries[i];
        if (e.source) continue;
        if (e.segments.empty()) {
            inputs.push_back({e.data, false});
            continue;
        }
        for (const output_piece& piece : pieces[i]) {
            if (!piece.reused) {
                const bool added = e.mostly_from && !piece.from_source;
                inputs.push_back({piece.data, &piece != &pieces[i].back(), piece.write,
                                  added ? e.added_level : -1, piece.expected_bytes});
            }
        }
    }
    return inputs;
}

// One archive as it is written: every entry's new bytes are compressed on other threads from the
// start, while the entries before them are written; each entry is then its local header and its
// data, in order, and the central directory ends the archive.
class archive_writer {
  public:
    archive_writer(std::span<const output_entry> entries, counting_writer& out,
                   const write_options& options)
        : entries_(entries),
          out_(out),
          level_(std::clamp(options.level, 0, 12)),
          threads_(options.threads),
          chunk_bytes_(options.chunk_bytes ? options.chunk_bytes : kDefaultChunkBytes),
          ahead_bytes_(options.ahead_bytes ? options.ahead_bytes : kDefaultAheadBytes),
          pieces_of_(pieces_of(entries)),
          inputs_(compressor_inputs(entries, pieces_of_)),
          compressor_(inputs_, level_, threads_, chunk_bytes_, ahead_bytes_) {
        written_.reserve(entries.size());
    }

    zip_status write_entry(size_t i) {
        const output_entry& e = entries_[i];
        const before_write_result ready =
            e.before_write ? e.before_write() : before_write_result::copy_source;
        if (ready == before_write_result::fail) return zip_status::write_failed;
        const bool utf8_name = e.utf8_name.value_or(!text::is_ascii(e.name));
        written_entry w{
            e.name,       utf8_name ? kFlagUtf8Name : uint16_t{0}, kMethodDeflate, 0, 0, 0,
            out_.offset()};
        std::span<const uint8_t> copied;
        bool taken = true;
        if (e.source && ready == before_write_result::compress_instead) {
            taken = compress_instead_of_copy(e, w);
        } else if (e.source) {
            copied = copy_of(e, w);
        } else if (e.segments.empty()) {
            taken = compressed_bytes(e, w);
        } else {
            taken = compressed_segments(i, ready == before_write_result::compress_instead, w);
        }
        if (!taken || !write_local_entry(w, copied)) return zip_status::write_failed;
        if (e.after_write) e.after_write();
        return zip_status::ok;
    }

    zip_status write_central_directory() {
        const uint64_t directory_offset = out_.offset();
        for (const written_entry& w : written_) {
            header_.clear();
            build_central_header(w, header_);
            if (!out_.write(header_.view())) return zip_status::write_failed;
        }
        header_.clear();
        build_end_records(written_.size(), directory_offset, out_.offset() - directory_offset,
                          header_);
        return out_.write(header_.view()) ? zip_status::ok : zip_status::write_failed;
    }

  private:
    // A source entry whose compressed bytes are there: copied as they are. Deflate option bits
    // stay; a data descriptor no longer follows the data.
    static std::span<const uint8_t> copy_of(const output_entry& e, written_entry& w) {
        w.flags = static_cast<uint16_t>(w.flags | (e.source->flags & 0x0006));
        w.method = e.source->method;
        w.crc = e.source->crc32;
        w.compressed_size = e.source->compressed_size;
        w.uncompressed_size = e.source->uncompressed_size;
        return e.source->compressed;
    }

    // A source entry whose compressed bytes are gone: compressed again, only from the bytes it
    // held, checked as a reader of the source would check them.
    bool compress_instead_of_copy(const output_entry& e, written_entry& w) {
        if (e.data.size() != e.source->uncompressed_size || crc32(e.data) != e.source->crc32) {
            return false;
        }
        std::optional<compressed_instead> fallback;
        fallback.emplace(std::vector<detail::deflate_input>{{e.data, false}}, level_, threads_,
                         chunk_bytes_, ahead_bytes_);
        w.crc = e.source->crc32;
        w.uncompressed_size = e.data.size();
        return take_from(*fallback);
    }

    // New bytes given whole.
    bool compressed_bytes(const output_entry& e, written_entry& w) {
        w.crc = crc32(e.data);
        w.uncompressed_size = e.data.size();
        return take_compressed();
    }

    // New bytes given as segments: the pieces compressed, or the source blocks they reuse, or,
    // when those are gone, the bytes they stood for compressed instead.
    bool compressed_segments(size_t i, bool source_gone, written_entry& w) {
        std::vector<output_piece>& pieces = pieces_of_[i];
        std::optional<compressed_instead> fallback;
        if (source_gone && has_reused(pieces)) {
            fallback.emplace(compressed_instead::reused_inputs(pieces), level_, threads_,
                             chunk_bytes_, ahead_bytes_);
        }
        for (const output_piece& piece : pieces) {
            // a piece written when compressed is known only once it was
            uint32_t crc = 0;
            uint64_t bytes = piece.data.size();
            if (piece.write) {
                const size_t input = next_input_;
                if (!take_compressed()) return false;
                crc = compressor_.written(input).crc;
                bytes = compressor_.written(input).bytes;
            } else {
                crc = crc32(piece.data);
            }
            w.crc = crc32_combine(w.crc, crc, bytes);
            w.uncompressed_size += bytes;
            if (piece.write) continue;
            if (!piece.reused) {
                if (!take_compressed()) return false;
            } else if (fallback) {
                if (!take_from(*fallback)) return false;
            } else {
                compressed_.push_back({{}, piece.reused});
            }
        }
        // reused blocks are never final: an empty final block ends the stream after them
        if (pieces.back().reused && !fallback) compressed_.push_back({{0x03, 0x00}, nullptr});
        pieces.clear();
        return true;
    }

    // The next input of the compressor, compressed, kept to be written.
    bool take_compressed() {
        if (!compressor_.take(next_input_++, taken_)) return false;
        keep_taken();
        return true;
    }
    bool take_from(compressed_instead& fallback) {
        if (!fallback.take_next(taken_)) return false;
        keep_taken();
        return true;
    }
    void keep_taken() {
        for (auto& piece : taken_) compressed_.push_back({std::move(piece), nullptr});
        taken_.clear();
    }

    // The local header, then the copied bytes or the compressed pieces kept for the entry, each
    // given back once written.
    bool write_local_entry(written_entry& w, std::span<const uint8_t> copied) {
        for (const compressed_piece& piece : compressed_) w.compressed_size += piece.size();
        header_.clear();
        build_local_header(w, header_);
        if (!out_.write(header_.view()) || !out_.write(copied)) return false;
        for (compressed_piece& piece : compressed_) {
            if (!piece.write(out_)) return false;
            piece = {};  // written: give the memory back now
        }
        compressed_.clear();
        written_.push_back(w);
        return true;
    }

    std::span<const output_entry> entries_;
    counting_writer& out_;
    const int level_;
    const unsigned threads_;
    const size_t chunk_bytes_;
    const size_t ahead_bytes_;
    std::vector<std::vector<output_piece>> pieces_of_;
    std::vector<detail::deflate_input> inputs_;
    detail::parallel_deflate compressor_;  // after inputs_, which it reads
    size_t next_input_ = 0;
    std::vector<std::vector<uint8_t>> taken_;
    std::vector<compressed_piece> compressed_;  // of the entry being written
    std::vector<written_entry> written_;
    record_builder header_;
};

zip_status write_all(std::span<const output_entry> entries, counting_writer& out,
                     const write_options& options) {
    if (!writable(entries)) return zip_status::malformed;
    archive_writer archive(entries, out, options);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (const zip_status status = archive.write_entry(i); status != zip_status::ok) {
            return status;
        }
    }
    return archive.write_central_directory();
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
