// Working on raw Deflate streams at the level of their blocks, without inflating them.
//
// Joining: libdeflate only writes complete streams: the last block carries BFINAL and the bits
// end wherever the last code ends. To let another stream follow, the block structure is walked
// to find the final block's header and the exact end bit; the final flag is cleared there and
// an empty stored block is appended, which pads to a byte boundary (the same joint that a zlib
// sync flush produces).
//
// Reusing: a run of blocks from the middle of a source stream decodes to the same bytes in
// another stream as long as the 32 KiB before it (the reach of a back-reference) are the same
// there, so such a run can be copied instead of compressed again. Blocks start at any bit, so
// the copy is re-aligned bit by bit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tavrel::zip::detail {

// The farthest a Deflate back-reference reaches.
inline constexpr uint64_t kDeflateWindowBytes = 32768;

// Rewrites a complete raw Deflate stream so that its bytes can be followed directly by another
// stream's bytes. Returns false, leaving `stream` unchanged, when the stream does not parse or
// does not end exactly at its last byte; the caller then compresses the data as one stream.
bool make_stream_continuable(std::vector<uint8_t>& stream);

struct deflate_block {
    uint64_t header_bit;     // position of the block's first header bit in the stream
    uint64_t output_offset;  // how many bytes the blocks before it inflate to
    bool stored;
};

struct deflate_block_index {
    std::vector<deflate_block> blocks;  // every block, the final one last
    uint64_t end_bit = 0;               // just after the final block
    uint64_t output_size = 0;           // what the whole stream inflates to
};

// Walks a raw Deflate stream and lists its blocks; nothing when it does not parse.
std::optional<deflate_block_index> index_deflate_blocks(std::span<const uint8_t> stream);

// Takes written bytes in order; false stops the writing.
using block_writer = std::function<bool(std::span<const uint8_t>)>;

// Writes the consecutive blocks `blocks` of `stream` (none of them final; the last one ends at
// `end_bit`) as bytes that start on a byte boundary, followed by an empty stored block so that
// what comes next starts on a byte boundary again. The bytes go to `write` in pieces of a
// bounded buffer (or straight from `stream`, for a long stored block). A final block among them
// keeps its flag if it is compressed (its bits are copied as they are) and loses it if stored
// (its header is written anew).
bool write_blocks(std::span<const uint8_t> stream, std::span<const deflate_block> blocks,
                  uint64_t end_bit, const block_writer& write);

// How many bytes write_blocks() writes for these blocks.
uint64_t written_blocks_size(std::span<const deflate_block> blocks, uint64_t end_bit);

}  // namespace tavrel::zip::detail
