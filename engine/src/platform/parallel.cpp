#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/file_io.h"

namespace tavrel::platform {

struct background_job::state {
    enum class phase { queued, running, done, dropped };
    std::function<void()> fn;
    std::mutex mutex;
    std::condition_variable finished;
    phase now = phase::queued;
    std::exception_ptr failure;

    // Takes the job if nobody has; false when it runs or ran elsewhere, or was dropped.
    bool claim() {
        const std::lock_guard lock(mutex);
        if (now != phase::queued) return false;
        now = phase::running;
        return true;
    }
    void run() {
        std::exception_ptr thrown;
        try {
            fn();
        } catch (...) {
            thrown = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        failure = thrown;
        fn = nullptr;  // what it holds goes now, not when the last handle does
        now = phase::done;
        finished.notify_all();
    }
    void wait_done() {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return now == phase::done; });
    }
};

namespace {

// The process's threads. Never destroyed: a job still running when the process ends is not
// waited for, as its threads end with the process.
class pool {
  public:
    static pool& shared() {
        static pool* const instance = new pool(std::max(hardware_threads(), 2u));
        return *instance;
    }

    explicit pool(unsigned size) : size_(size) {}

    void submit(std::shared_ptr<background_job::state> job) {
        std::unique_lock lock(mutex_);
        queue_.push_back(std::move(job));
        if (idle_ >= queue_.size() || threads_ >= size_) {
            lock.unlock();
            work_.notify_one();
            return;
        }
        try {
            std::thread([this] { serve(); }).detach();
            ++threads_;
        } catch (const std::system_error&) {
            // no thread to spare: whoever waits for the job runs it
        }
    }

  private:
    void serve() {
        std::unique_lock lock(mutex_);
        while (true) {
            ++idle_;
            work_.wait(lock, [this] { return !queue_.empty(); });
            --idle_;
            std::shared_ptr<background_job::state> job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            if (job->claim()) job->run();
            job.reset();
            lock.lock();
        }
    }

    const unsigned size_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<std::shared_ptr<background_job::state>> queue_;
    unsigned threads_ = 0;
    size_t idle_ = 0;
};

}  // namespace

unsigned hardware_threads() {
    // the processors the process may use, so that a run pinned to some cores (taskset, a job
    // object) starts no more threads than they can run
    static const unsigned threads = std::clamp(usable_processors(), 1u, 8u);
    return threads;
}

background_job::background_job(std::function<void()> fn) : state_(std::make_shared<state>()) {
    state_->fn = std::move(fn);
    pool::shared().submit(state_);
}

background_job& background_job::operator=(background_job&& other) noexcept {
    if (this != &other) {
        drop_or_wait();
        state_ = std::move(other.state_);
    }
    return *this;
}

background_job::~background_job() {
    drop_or_wait();
}

void background_job::drop_or_wait() noexcept {
    if (!state_) return;
    {
        std::unique_lock lock(state_->mutex);
        if (state_->now == state::phase::queued) {
            state_->now = state::phase::dropped;
            state_->fn = nullptr;
        } else {
            state_->finished.wait(lock, [this] { return state_->now == state::phase::done; });
        }
    }
    state_.reset();
}

void background_job::wait() {
    if (!state_) return;
    const std::shared_ptr<state> job = std::move(state_);
    if (job->claim()) {
        job->run();
    } else {
        job->wait_done();
    }
    if (job->failure) std::rethrow_exception(job->failure);
}

// Shared with the pool's threads, which may start after the last index was taken (and even
// after the batch was joined or dropped): they then take nothing and touch nothing else.
struct parallel_batch::state {
    std::atomic<size_t> next{0};
    size_t n = 0;
    std::function<void(size_t)> fn;
    std::mutex mutex;
    std::condition_variable all_done;
    size_t done = 0;
    std::exception_ptr failure;

    void take_indices() {
        for (size_t i = next++; i < n; i = next++) {
            std::exception_ptr thrown;
            try {
                fn(i);
            } catch (...) {
                thrown = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            if (thrown && !failure) failure = thrown;
            ++done;
            // a batch dropped unjoined waits for fewer than n
            all_done.notify_all();
        }
    }
    // Returns once `calls` calls have returned.
    void wait_for(size_t calls) {
        std::unique_lock lock(mutex);
        all_done.wait(lock, [&] { return done == calls; });
    }
};

parallel_batch::parallel_batch(size_t n, unsigned pool_threads, std::function<void(size_t)> fn) {
    if (n == 0) return;
    state_ = std::make_shared<state>();
    state_->n = n;
    state_->fn = std::move(fn);
    try {
        for (size_t h = 0; h < std::min<size_t>(pool_threads, n); ++h) {
            auto job = std::make_shared<background_job::state>();
            job->fn = [shared = state_] { shared->take_indices(); };
            pool::shared().submit(std::move(job));
        }
    } catch (...) {
        abandon();  // the helpers handed over already must not call fn once this has thrown
        throw;
    }
}

parallel_batch& parallel_batch::operator=(parallel_batch&& other) noexcept {
    if (this != &other) {
        abandon();
        state_ = std::move(other.state_);
    }
    return *this;
}

parallel_batch::~parallel_batch() {
    abandon();
}

void parallel_batch::abandon() noexcept {
    if (!state_) return;
    // no index is handed out from here on; those handed out before are waited for
    state_->wait_for(std::min(state_->next.exchange(state_->n), state_->n));
    state_.reset();
}

void parallel_batch::join() {
    if (!state_) return;
    const std::shared_ptr<state> batch = std::move(state_);
    batch->take_indices();
    batch->wait_for(batch->n);
    if (batch->failure) std::rethrow_exception(batch->failure);
}

void parallel_for(size_t n, unsigned max_threads, const std::function<void(size_t)>& fn) {
    if (n == 0) return;
    // the calling thread takes indices too
    const size_t helpers = std::min<size_t>(std::max(max_threads, 1u) - 1, n - 1);
    parallel_batch(n, static_cast<unsigned>(helpers), fn).join();
}

}  // namespace tavrel::platform
