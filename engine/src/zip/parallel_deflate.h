// Deflate compression of several buffers on the machine's cores. Each buffer becomes one raw
// Deflate stream; a large buffer is cut into chunks compressed independently and joined (see
// deflate_blocks.h), so that one big worksheet still uses every core. The consumer takes the
// streams in any order, typically the order in which it writes them; while it waits it
// compresses too. An input may also be written only when it is compressed, by a function that
// the worker calls: it is then one stream, and only its compressed form is kept.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/parallel.h"

namespace tavrel::zip::detail {

class deflate_worker;  // libdeflate compressors (one per level used) and a scratch buffer

struct deflate_input {
    std::string_view data;
    bool followed = false;  // another input's stream continues this one: no final block
    // when set, the input is what this appends to its argument, not `data`; it must outlive
    // the compressor
    const std::function<void(std::string&)>* write = nullptr;
    int level = -1;             // the compression level of this input; -1: the compressor's
    size_t expected_bytes = 0;  // of an input written when compressed; 0: unknown
};

// What an input written when compressed held.
struct written_input {
    uint32_t crc = 0;  // CRC-32
    uint64_t bytes = 0;
};

class parallel_deflate {
  public:
    // `threads` counts the consumer's thread too; 0 means one per hardware thread, up to 8.
    // The helpers start no chunk of an input after the one the consumer takes while the chunks
    // running (as their input bytes: an input written when compressed counts as its expected
    // size, or `chunk_bytes`) and the compressed chunks not yet taken hold `ahead_bytes`: the
    // memory of the work in flight does not grow with the threads.
    parallel_deflate(std::span<const deflate_input> inputs, int level, unsigned threads,
                     size_t chunk_bytes, size_t ahead_bytes);
    ~parallel_deflate();  // stops the workers and waits for them
    parallel_deflate(const parallel_deflate&) = delete;
    parallel_deflate& operator=(const parallel_deflate&) = delete;

    // Waits for input `index` and hands over its stream as pieces to be written back to back.
    // False when compression failed (out of memory, invalid level). Call from one thread only.
    bool take(size_t index, std::vector<std::vector<uint8_t>>& pieces);
    // The CRC-32 and length of an input written when compressed, once it was taken.
    written_input written(size_t index) const { return inputs_[index].written; }

  private:
    struct chunk_job {
        size_t input;
        size_t piece;
        size_t begin;
        size_t length;
        bool last;
        size_t cost;  // the input bytes it holds while it runs
    };
    struct input_state {
        std::string_view data;
        bool followed = false;
        const std::function<void(std::string&)>* write = nullptr;
        int level = 0;
        written_input written;
        std::vector<std::vector<uint8_t>> pieces;
        size_t pending = 0;
        bool failed = false;
        bool needs_single_stream = false;  // a chunk could not be joined: redo as one stream
        size_t held = 0;                   // the compressed bytes of its chunks
    };

    void work();
    // Runs the next job; a helper first waits until it fits in what may be held ahead.
    bool run_next_job(deflate_worker& worker, bool helper);
    void run(const chunk_job& job, deflate_worker& worker);

    std::vector<input_state> inputs_;
    std::vector<chunk_job> jobs_;
    size_t next_job_ = 0;  // under mutex_, so that jobs start in order
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable piece_done_;
    std::condition_variable ahead_freed_;
    size_t ahead_bytes_;                          // what may be held ahead
    size_t held_ = 0;                             // the cost of the jobs started and not yet taken
    size_t taking_ = 0;                           // the input the consumer takes next
    std::unique_ptr<deflate_worker> own_worker_;  // the consumer's, made on first use
    std::vector<platform::background_job> helpers_;  // last: they use the rest
};

}  // namespace tavrel::zip::detail
