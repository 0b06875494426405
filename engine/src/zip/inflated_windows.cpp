/*
 * Hands out an entry's content piece by piece and checks its size and CRC-32 at the end. next()
 * picks the path by compression method: stored content is viewed in place, while deflated content
 * is inflated one run of blocks per call, with out_ carrying the history from one call to the
 * next. Both paths advance produced_ and crc_ with each window, and finish() compares the totals
 * with the entry once nothing is left.
 */
#include "zip/inflated_windows.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>

#include "zip/libdeflate_once.h"
#include "zip/zip_format.h"

namespace tavrel::zip {

struct inflated_windows::decompressor {
    detail::decompressor_ptr inflater{libdeflate_alloc_decompressor()};
};

// At least 1, because a stored window of zero bytes would make no progress and look like the end
// of the data.
inflated_windows::inflated_windows(const entry& source, size_t window_bytes)
    : source_(source), window_bytes_(std::max<size_t>(window_bytes, 1)) {}

// Defined here, where decompressor is a complete type, as the unique_ptr to it needs in order to
// delete it.
inflated_windows::~inflated_windows() = default;

zip_status inflated_windows::next(std::string_view& window) {
    window = {};
    if (done_) return zip_status::ok;
    try {
        // next_stored() takes compressed_size as the bound of its pointer arithmetic, so it has to
        // match the bytes actually present.
        if (source_.compressed.size() != source_.compressed_size) return zip_status::malformed;
        if (source_.method == format::kMethodStored) return next_stored(window);
        if (source_.method == format::kMethodDeflate) return next_deflated(window);
        return zip_status::unsupported_method;
    } catch (const std::bad_alloc&) {
        return zip_status::too_large;
    }
}

zip_status inflated_windows::next_stored(std::string_view& window) {
    if (source_.compressed_size != source_.uncompressed_size) return zip_status::size_mismatch;
    const auto left = static_cast<size_t>(source_.compressed_size - produced_);
    if (left == 0) return finish();
    window = {reinterpret_cast<const char*>(source_.compressed.data()) + produced_,
              std::min(left, window_bytes_)};
    crc_ = static_cast<uint32_t>(libdeflate_crc32(crc_, window.data(), window.size()));
    produced_ += window.size();
    return zip_status::ok;
}

zip_status inflated_windows::next_deflated(std::string_view& window) {
    if (!blocks_) {
        // Has to come before the first inflation and CRC below, which may run on several threads
        // at once.
        detail::choose_libdeflate_code_once();
        blocks_ = detail::index_deflate_blocks(source_.compressed);
        if (!blocks_) return zip_status::malformed;
        if (blocks_->output_size != source_.uncompressed_size) return zip_status::size_mismatch;
        inflater_ = std::make_unique<decompressor>();
        if (!inflater_->inflater) return zip_status::too_large;
    }
    const std::vector<detail::deflate_block>& blocks = blocks_->blocks;
    if (next_block_ == blocks.size()) return finish();

    // the run of blocks that holds at least a window, and where it ends
    const uint64_t begin = blocks[next_block_].output_offset;
    // Takes one block at least, then more until the next one starts window_bytes_ or further past
    // begin. With a window of 100000 and blocks at 0, 60000 and 120000, the run is the first two
    // blocks, 120000 bytes.
    size_t last = next_block_ + 1;
    while (last < blocks.size() && blocks[last].output_offset - begin < window_bytes_) ++last;
    const uint64_t end = last < blocks.size() ? blocks[last].output_offset : blocks_->output_size;
    const uint64_t end_bit = last < blocks.size() ? blocks[last].header_bit : blocks_->end_bit;

    // what a back-reference of the run can reach: the end of what came before it
    const size_t reach = std::min<size_t>(out_.size(), detail::kDeflateWindowBytes);
    // out_ still holds the earlier history as well as the last window, so a window shorter than 32
    // KiB leaves enough behind. This overwrites what the previous window viewed.
    out_.erase(0, out_.size() - reach);
    stream_.clear();
    if (reach > 0) {
        // a stored block, not final: three header bits, padding, LEN and its complement
        const auto length = static_cast<uint16_t>(reach);
        // For a full reach of 32768 (0x8000) the five bytes are 00 00 80 FF 7F.
        stream_.insert(stream_.end(),
                       {0x00, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                        static_cast<uint8_t>(~length), static_cast<uint8_t>(~length >> 8)});
        stream_.insert(stream_.end(), out_.begin(), out_.end());
    }
    const std::span<const detail::deflate_block> run(blocks.data() + next_block_,
                                                     last - next_block_);
    const bool copied = detail::write_blocks(
        source_.compressed, run, end_bit, [this](std::span<const uint8_t> bytes) {
            stream_.insert(stream_.end(), bytes.begin(), bytes.end());
            return true;
        });
    if (!copied) return zip_status::malformed;
    // If the run ends in a compressed block that kept its final flag, inflation stops there and
    // these bytes go unread.
    stream_.insert(stream_.end(), {0x03, 0x00});  // an empty final block ends the stream

    const auto run_bytes = static_cast<size_t>(end - begin);
    // Sized exactly: the stored block puts the history back in the first `reach` bytes, and a run
    // that inflates to more or less than the index said fails below.
    out_.resize(reach + run_bytes);
    size_t used = 0;
    size_t inflated = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress_ex(inflater_->inflater.get(), stream_.data(), stream_.size(),
                                         out_.data(), out_.size(), &used, &inflated);
    if (result != LIBDEFLATE_SUCCESS || inflated != out_.size()) return zip_status::malformed;

    window = std::string_view(out_).substr(reach);
    crc_ = static_cast<uint32_t>(libdeflate_crc32(crc_, window.data(), window.size()));
    produced_ += window.size();
    next_block_ = last;
    return zip_status::ok;
}

zip_status inflated_windows::finish() {
    done_ = true;
    // Swapping with an empty string releases the memory, which clear() would keep.
    std::string().swap(out_);
    std::vector<uint8_t>().swap(stream_);
    if (produced_ != source_.uncompressed_size) return zip_status::size_mismatch;
    return crc_ == source_.crc32 ? zip_status::ok : zip_status::bad_crc;
}

}  // namespace tavrel::zip
