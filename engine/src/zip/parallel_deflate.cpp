#include "zip/parallel_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <new>

#include "zip/deflate_blocks.h"

namespace tavrel::zip::detail {

class deflate_worker {
  public:
    deflate_worker() = default;
    ~deflate_worker() {
        for (libdeflate_compressor* compressor : compressors_)
            libdeflate_free_compressor(compressor);
    }
    deflate_worker(const deflate_worker&) = delete;
    deflate_worker& operator=(const deflate_worker&) = delete;

    // Compresses `data` at `level` (0 to 12) into a complete stream; false when out of memory.
    // The result is copied out of the scratch buffer so that it holds no more capacity than it
    // needs, plus room for the joint that make_stream_continuable() may add.
    bool compress(std::string_view data, int level, std::vector<uint8_t>& out) {
        libdeflate_compressor*& compressor = compressors_[static_cast<size_t>(level)];
        if (!compressor) compressor = libdeflate_alloc_compressor(level);
        if (!compressor) return false;
        const size_t bound = libdeflate_deflate_compress_bound(compressor, data.size());
        // not cleared first: only the pages the compressor writes become resident
        if (scratch_size_ < bound) {
            scratch_.reset();
            scratch_size_ = 0;  // still right if the allocation below throws
            scratch_ = std::make_unique_for_overwrite<uint8_t[]>(bound);
            scratch_size_ = bound;
        }
        const size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(),
                                                        scratch_.get(), scratch_size_);
        if (size == 0) return false;
        out.reserve(size + 5);
        out.assign(scratch_.get(), scratch_.get() + size);
        return true;
    }

    // Where an input written when compressed is written: kept from one input to the next.
    std::string& stretch() { return stretch_; }

    // Gives back the buffers and compressors, for a worker that waits.
    void trim() {
        for (libdeflate_compressor*& compressor : compressors_) {
            libdeflate_free_compressor(compressor);
            compressor = nullptr;
        }
        scratch_.reset();
        scratch_size_ = 0;
        std::string().swap(stretch_);
    }

  private:
    std::array<libdeflate_compressor*, 13> compressors_{};  // by level, made on first use
    std::unique_ptr<uint8_t[]> scratch_;
    size_t scratch_size_ = 0;
    std::string stretch_;
};

namespace {

// The data as stored (uncompressed) Deflate blocks starting on a byte boundary, the last one
// final unless `followed`: a stream that can always be continued, as stored blocks end on a
// byte boundary.
void store_blocks(std::string_view data, bool followed, std::vector<uint8_t>& out) {
    constexpr size_t kMaxStored = 0xFFFF;
    out.clear();
    size_t at = 0;
    do {
        const size_t length = std::min(kMaxStored, data.size() - at);
        const bool final = !followed && at + length == data.size();
        const uint8_t header[] = {static_cast<uint8_t>(final ? 1 : 0), static_cast<uint8_t>(length),
                                  static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(~length),
                                  static_cast<uint8_t>(~length >> 8)};
        out.insert(out.end(), std::begin(header), std::end(header));
        out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(at),
                   data.begin() + static_cast<ptrdiff_t>(at + length));
        at += length;
    } while (at < data.size());
}

}  // namespace

parallel_deflate::parallel_deflate(std::span<const deflate_input> inputs, int level,
                                   unsigned threads, size_t chunk_bytes, size_t ahead_bytes)
    : inputs_(inputs.size()), ahead_bytes_(ahead_bytes) {
    chunk_bytes = std::max<size_t>(chunk_bytes, 1);
    for (size_t i = 0; i < inputs.size(); ++i) {
        input_state& state = inputs_[i];
        state.data = inputs[i].data;
        state.followed = inputs[i].followed;
        state.write = inputs[i].write;
        state.level = std::clamp(inputs[i].level < 0 ? level : inputs[i].level, 0, 12);
        // Chunks are at least `chunk_bytes` long; the last one takes the remainder. An input
        // written when compressed is one chunk.
        const size_t chunks =
            state.write ? 1 : std::max<size_t>(state.data.size() / chunk_bytes, 1);
        state.pieces.resize(chunks);
        state.pending = chunks;
        for (size_t c = 0; c < chunks; ++c) {
            const size_t begin = c * chunk_bytes;
            const bool last = c + 1 == chunks;
            const size_t length = last ? state.data.size() - begin : chunk_bytes;
            const size_t expected =
                inputs[i].expected_bytes ? inputs[i].expected_bytes : chunk_bytes;
            const size_t cost = state.write ? expected : length;
            jobs_.push_back({i, c, begin, length, last, cost});
        }
    }

    // Each thread holds a compressor and a chunk-sized scratch buffer: the default stays modest
    // so that a 32-bit process on a many-core machine keeps its address space.
    if (threads == 0) threads = platform::hardware_threads();
    const size_t helpers = std::min<size_t>(threads - 1, jobs_.size() > 0 ? jobs_.size() - 1 : 0);
    helpers_.reserve(helpers);  // no reallocation below, so no exception with helpers running
    for (size_t i = 0; i < helpers; ++i) {
        try {
            helpers_.emplace_back([this] { work(); });
        } catch (...) {
            break;  // fewer helpers; the consumer compresses whatever is left
        }
    }
}

parallel_deflate::~parallel_deflate() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ahead_freed_.notify_all();
    helpers_.clear();  // waits for the helpers at work; those not started never start
}

void parallel_deflate::work() {
    deflate_worker worker;
    while (!stopping_ && run_next_job(worker, true)) {
    }
}

bool parallel_deflate::run_next_job(deflate_worker& worker, bool helper) {
    std::unique_lock lock(mutex_);
    // Jobs are taken in order, so the chunks of the input the consumer waits for are always the
    // first left. They go whatever is held, and so does anything when nothing is held: the
    // consumer never waits on a helper that waits for it.
    const auto fits = [this](const chunk_job& job) {
        return job.input <= taking_ || held_ == 0 || held_ + job.cost <= ahead_bytes_;
    };
    bool trimmed = false;
    while (helper && next_job_ < jobs_.size() && !fits(jobs_[next_job_])) {
        if (!trimmed) {
            // a waiting helper holds no buffers
            lock.unlock();
            worker.trim();
            trimmed = true;
            lock.lock();
            continue;
        }
        if (stopping_) return false;
        ahead_freed_.wait(lock);
    }
    if (next_job_ >= jobs_.size()) return false;
    const chunk_job& job = jobs_[next_job_++];
    held_ += job.cost;
    lock.unlock();
    run(job, worker);
    return true;
}

void parallel_deflate::run(const chunk_job& job, deflate_worker& worker) {
    const input_state& input = inputs_[job.input];
    std::vector<uint8_t> stream;
    bool compressed = false;
    bool joinable = true;
    written_input written;
    try {
        std::string_view data = input.data.substr(job.begin, job.length);
        if (input.write) {
            worker.stretch().clear();
            (*input.write)(worker.stretch());
            data = worker.stretch();
            written = {static_cast<uint32_t>(libdeflate_crc32(0, data.data(), data.size())),
                       data.size()};
        }
        compressed = worker.compress(data, input.level, stream);
        const bool continued = !job.last || input.followed;
        if (compressed && continued) joinable = make_stream_continuable(stream);
        if (compressed && !joinable && input.write) {
            // its bytes are not kept for compressing it again as one stream: stored instead
            store_blocks(data, continued, stream);
            joinable = true;
        }
    } catch (const std::bad_alloc&) {
        compressed = false;
    } catch (...) {
        compressed = false;  // the writer failed: so does the archive
    }

    {
        const std::lock_guard lock(mutex_);
        input_state& state = inputs_[job.input];
        state.written = written;
        // from now on the job holds only its compressed bytes
        held_ = held_ - job.cost + stream.size();
        state.held += stream.size();
        state.pieces[job.piece] = std::move(stream);
        state.failed = state.failed || !compressed;
        state.needs_single_stream = state.needs_single_stream || !joinable;
        --state.pending;
    }
    piece_done_.notify_all();
    ahead_freed_.notify_all();
}

bool parallel_deflate::take(size_t index, std::vector<std::vector<uint8_t>>& pieces) {
    input_state& state = inputs_[index];
    {
        const std::lock_guard lock(mutex_);
        taking_ = index;
    }
    ahead_freed_.notify_all();
    try {
        if (!own_worker_) own_worker_ = std::make_unique<deflate_worker>();
        for (;;) {
            {
                const std::lock_guard lock(mutex_);
                if (state.pending == 0) break;
            }
            if (!run_next_job(*own_worker_, false)) {
                std::unique_lock lock(mutex_);
                piece_done_.wait(lock, [&] { return state.pending == 0; });
                break;
            }
        }
        if (state.failed) return false;
        if (state.needs_single_stream) {
            state.pieces.assign(1, {});
            if (!own_worker_->compress(state.data, state.level, state.pieces[0])) return false;
            if (state.followed && !make_stream_continuable(state.pieces[0])) return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    pieces = std::move(state.pieces);
    state.pieces.clear();
    {
        const std::lock_guard lock(mutex_);
        held_ -= state.held;
    }
    ahead_freed_.notify_all();
    return true;
}

}  // namespace tavrel::zip::detail
