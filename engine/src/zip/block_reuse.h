// Reusing a source entry's compressed blocks for a new entry that repeats most of its bytes. The
// blocks are listed once, on another thread, while the caller builds the new bytes; the writer
// then cuts each stretch of new bytes that lies within the source's into bytes to compress and
// a run of source blocks to copy (see deflate_blocks.h for why such a run decodes the same).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/parallel.h"
#include "zip/deflate_blocks.h"
#include "zip/zip_archive.h"

namespace tavrel::zip {

// Deflate blocks of a source entry that stand for a piece of new data: they inflate to the
// piece's bytes because the 32 KiB before the piece are the same as before them in the source.
struct reused_blocks {
    std::span<const uint8_t> stream;            // the source entry's compressed bytes
    std::vector<detail::deflate_block> blocks;  // consecutive, none of them final
    uint64_t end_bit = 0;                       // where the last of them ends
};

// A piece of an entry's new bytes: compressed, written as reused source blocks, or written by
// `write` when it is compressed.
struct output_piece {
    std::string_view data;
    std::shared_ptr<const reused_blocks> reused;  // null: `data` is compressed
    const stretch_writer* write = nullptr;        // set: what this writes is compressed
    bool from_source = false;                     // `data` lies within the source's bytes
    size_t expected_bytes = 0;                    // what `write` writes, about; 0: unknown
};

class source_blocks {
  public:
    // Starts listing the blocks of `source`, whose verified uncompressed bytes are `inflated`.
    // `listed`, when given, is called on the listing's thread once it has read the compressed
    // bytes.
    source_blocks(const entry& source, std::string_view inflated, uint64_t min_reused_bytes,
                  std::function<void()> listed = nullptr);
    ~source_blocks();  // waits for a listing under way
    source_blocks(const source_blocks&) = delete;
    source_blocks& operator=(const source_blocks&) = delete;

    // The pieces that write `stretch`: the blocks lying wholly inside it, past its first 32 KiB,
    // are reused; the bytes around them are compressed. One piece to compress when the stretch
    // is not a view into the source's bytes, when there is too little to reuse (under the
    // minimum, below which walking the source's blocks costs about what compressing would), or
    // when the blocks could not be listed or do not match the source's bytes. Waits for the
    // listing; call from one thread.
    std::vector<output_piece> pieces(std::string_view stretch) const;

  private:
    const std::optional<detail::deflate_block_index>& index() const;

    const entry& source_;
    std::string_view inflated_;
    uint64_t min_reused_bytes_;
    mutable platform::background_task<std::optional<detail::deflate_block_index>> listing_;
    mutable std::optional<detail::deflate_block_index> index_;
    mutable bool listed_ = false;
};

}  // namespace tavrel::zip
