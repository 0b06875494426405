// Joining independently compressed Deflate streams into one. libdeflate only writes complete
// streams: the last block carries BFINAL and the bits end wherever the last code ends. To let
// another stream follow, the block structure is walked to find the final block's header and the
// exact end bit; the final flag is cleared there and an empty stored block is appended, which
// pads to a byte boundary (the same joint that a zlib sync flush produces).
#pragma once

#include <cstdint>
#include <vector>

namespace tavrel::zip::detail {

// Rewrites a complete raw Deflate stream so that its bytes can be followed directly by another
// stream's bytes. Returns false, leaving `stream` unchanged, when the stream does not parse or
// does not end exactly at its last byte; the caller then compresses the data as one stream.
bool make_stream_continuable(std::vector<uint8_t>& stream);

}  // namespace tavrel::zip::detail
