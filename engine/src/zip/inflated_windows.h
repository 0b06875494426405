// Reading an entry's inflated bytes a window at a time, in order, holding about one window: for
// a reader that goes once through a part too large to hold whole, and may go through it again
// from the compressed bytes instead of keeping what it read.
//
// libdeflate inflates whole streams only. The entry's Deflate blocks are listed first (without
// inflating them, deflate_blocks.h); each window is then the run of whole blocks that follows
// the last one, inflated as a stream of its own: a stored block holding the 32 KiB before the run
// (all a back-reference can reach), the run's blocks re-aligned to a byte, and an empty final
// block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zip/deflate_blocks.h"
#include "zip/zip_archive.h"

namespace tavrel::zip {

class inflated_windows {
  public:
    // `source`'s compressed bytes must stay readable, and unchanged, while windows are read.
    // A window is at least `window_bytes` long (but the last), and longer by at most one Deflate
    // block's output.
    inflated_windows(const entry& source, size_t window_bytes);
    ~inflated_windows();
    inflated_windows(const inflated_windows&) = delete;
    inflated_windows& operator=(const inflated_windows&) = delete;

    // The next stretch of inflated bytes, valid until the next call; an empty one once all were
    // read and found to be the entry's size and CRC-32. Any other status than ok ends the
    // reading: unsupported_method, malformed (the stream does not parse or holds less or more
    // than its blocks said), size_mismatch, bad_crc, or too_large (out of memory).
    zip_status next(std::string_view& window);

  private:
    zip_status next_stored(std::string_view& window);
    zip_status next_deflated(std::string_view& window);
    zip_status finish();

    struct decompressor;
    const entry& source_;
    size_t window_bytes_;
    std::optional<detail::deflate_block_index> blocks_;  // listed at the first window
    size_t next_block_ = 0;
    uint64_t produced_ = 0;  // inflated bytes handed out so far
    uint32_t crc_ = 0;
    bool done_ = false;
    std::vector<uint8_t> stream_;  // the window's own Deflate stream
    std::string out_;              // the 32 KiB before the window, then the window
    std::unique_ptr<decompressor> inflater_;
};

}  // namespace tavrel::zip
