// Choosing which blocks of a source entry's Deflate stream can stand for a stretch of new data.
#include "zip/block_reuse.h"

#include <new>

#include "zip/zip_format.h"

namespace tavrel::zip {
namespace {

using format::kMethodDeflate;

// Gives nullopt both for a stream that cannot be walked and when memory runs out, so index()
// reports either as nothing to reuse.
std::optional<detail::deflate_block_index> list_blocks(const entry& source) {
    try {
        return detail::index_deflate_blocks(source.compressed);
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // the new bytes are compressed instead
    }
}

}  // namespace

// Null means there is nothing to reuse; `listed` is then never called.
std::shared_ptr<const source_blocks> list_source_blocks(const entry& source,
                                                        std::string_view inflated,
                                                        uint64_t min_reused_bytes,
                                                        std::function<void()> listed) {
    if (source.method != kMethodDeflate || inflated.size() < min_reused_bytes) return nullptr;
    return std::make_shared<source_blocks>(source, inflated, min_reused_bytes, std::move(listed));
}

source_blocks::source_blocks(const entry& source, std::string_view inflated,
                             uint64_t min_reused_bytes, std::function<void()> listed)
    : source_(source), inflated_(inflated), min_reused_bytes_(min_reused_bytes) {
    // The task holds `source` by reference, and the object keeps a reference and a view, so the
    // entry and its inflated bytes must outlive it.
    listing_ = platform::background_task<std::optional<detail::deflate_block_index>>(
        [&source, listed = std::move(listed)] {
            auto index = list_blocks(source);
            // Runs after a failed listing too, since list_blocks turns running out of memory into
            // nullopt.
            if (listed) listed();
            return index;
        });
}

source_blocks::~source_blocks() = default;

const std::optional<detail::deflate_block_index>& source_blocks::index() const {
    // The result is fetched once and kept; these mutable members have no lock, hence the
    // one-thread rule.
    if (!listed_) index_ = listing_.get();
    listed_ = true;
    return index_;
}

std::vector<output_piece> source_blocks::pieces(std::string_view stretch) const {
    // Compares addresses, not contents: equal bytes held elsewhere do not count as inside.
    const bool inside = stretch.data() >= inflated_.data() &&
                        stretch.data() + stretch.size() <= inflated_.data() + inflated_.size();
    std::vector<output_piece> whole{{stretch, nullptr, nullptr, inside}};
    if (source_.method != kMethodDeflate || !inside ||
        stretch.size() < detail::kDeflateWindowBytes + min_reused_bytes_) {
        return whole;
    }
    const std::optional<detail::deflate_block_index>& listed = index();
    // Block offsets are used as positions in `inflated_`, which only holds if both have the same
    // length.
    if (!listed || listed->output_size != inflated_.size() || listed->blocks.empty()) {
        return whole;
    }

    // Blocks from `first` up to (not including) `last` are copied: the first starts a window's
    // length into the stretch, so that what it refers back to is inside the stretch too; the
    // final block, which carries the end-of-stream flag, is never copied.
    const auto begin = static_cast<uint64_t>(stretch.data() - inflated_.data());
    const uint64_t end = begin + stretch.size();
    const std::vector<detail::deflate_block>& blocks = listed->blocks;
    // With begin 1000, end 201000 and blocks at 0, 30000, 60000, 150000 and 210000, `first` stops
    // at 60000 (the first offset from 33768 on) and `last` steps back to 150000.
    size_t first = 0;
    while (first < blocks.size() &&
           blocks[first].output_offset < begin + detail::kDeflateWindowBytes) {
        ++first;
    }
    size_t last = blocks.size() - 1;
    while (last > first && blocks[last].output_offset > end) --last;
    // Tested first because `first` may be blocks.size(), which must not be indexed.
    if (last <= first ||
        blocks[last].output_offset - blocks[first].output_offset < min_reused_bytes_) {
        return whole;
    }

    auto reused = std::make_shared<reused_blocks>();
    reused->stream = source_.compressed;
    reused->blocks.assign(blocks.begin() + static_cast<ptrdiff_t>(first),
                          blocks.begin() + static_cast<ptrdiff_t>(last));
    // The run ends where the first block left out begins.
    reused->end_bit = blocks[last].header_bit;

    // In the example above, head is 59000, middle 90000 and the tail 51000.
    const auto head = static_cast<size_t>(blocks[first].output_offset - begin);
    const auto middle =
        static_cast<size_t>(blocks[last].output_offset - blocks[first].output_offset);
    std::vector<output_piece> pieces;
    pieces.push_back({stretch.substr(0, head), nullptr, nullptr, true});
    pieces.push_back({stretch.substr(head, middle), std::move(reused), nullptr, true});
    // No tail when block `last` starts exactly at the stretch's end.
    if (head + middle < stretch.size()) {
        pieces.push_back({stretch.substr(head + middle), nullptr, nullptr, true});
    }
    return pieces;
}

}  // namespace tavrel::zip
