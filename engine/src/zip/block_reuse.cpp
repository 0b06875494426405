// Choosing which blocks of a source entry's Deflate stream can stand for a stretch of new data.
#include "zip/deflate_blocks.h"
#include "zip/zip_archive.h"
#include "zip/zip_format.h"

namespace tavrel::zip {
namespace {

using format::kMethodDeflate;

}  // namespace

std::optional<detail::deflate_block_index> index_source_blocks(const entry& source) {
    if (source.method != kMethodDeflate) return std::nullopt;
    return detail::index_deflate_blocks(source.compressed);
}

std::vector<output_segment> reuse_source_blocks(
    const entry& source, const std::optional<detail::deflate_block_index>& index,
    std::string_view inflated, std::string_view stretch, uint64_t min_reused_bytes) {
    std::vector<output_segment> whole;
    whole.emplace_back(stretch);
    const bool inside = stretch.data() >= inflated.data() &&
                        stretch.data() + stretch.size() <= inflated.data() + inflated.size();
    if (source.method != kMethodDeflate || !inside ||
        stretch.size() < detail::kDeflateWindowBytes + min_reused_bytes || !index ||
        index->output_size != inflated.size() || index->blocks.empty()) {
        return whole;
    }

    // Blocks from `first` up to (not including) `last` are copied: the first starts a window's
    // length into the stretch, so that what it refers back to is inside the stretch too; the
    // final block, which carries the end-of-stream flag, is never copied.
    const auto begin = static_cast<uint64_t>(stretch.data() - inflated.data());
    const uint64_t end = begin + stretch.size();
    const std::vector<detail::deflate_block>& blocks = index->blocks;
    size_t first = 0;
    while (first < blocks.size() &&
           blocks[first].output_offset < begin + detail::kDeflateWindowBytes) {
        ++first;
    }
    size_t last = blocks.size() - 1;
    while (last > first && blocks[last].output_offset > end) --last;
    if (last <= first ||
        blocks[last].output_offset - blocks[first].output_offset < min_reused_bytes) {
        return whole;
    }

    auto reused = std::make_shared<reused_blocks>();
    reused->stream = source.compressed;
    reused->blocks.assign(blocks.begin() + static_cast<ptrdiff_t>(first),
                          blocks.begin() + static_cast<ptrdiff_t>(last));
    reused->end_bit = blocks[last].header_bit;

    const auto head = static_cast<size_t>(blocks[first].output_offset - begin);
    const auto middle =
        static_cast<size_t>(blocks[last].output_offset - blocks[first].output_offset);
    std::vector<output_segment> segments;
    segments.emplace_back(stretch.substr(0, head));
    segments.emplace_back(stretch.substr(head, middle));
    segments.back().reused = std::move(reused);
    if (head + middle < stretch.size()) segments.emplace_back(stretch.substr(head + middle));
    return segments;
}

}  // namespace tavrel::zip
