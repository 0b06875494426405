// Running work on the machine's cores. Every thread the engine uses comes from one pool shared
// by the process, sized once from the machine's cores; its threads start as work first needs
// them and then wait for more. Whoever waits for work that no pool thread has taken yet runs it
// itself, so work never waits for a free thread and a machine that can start no thread still
// gets every result.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tavrel::platform {

// The threads this process can run at once (the processors it may use), from 1 to 8, asked
// once.
unsigned hardware_threads();

// Calls fn(i) once for each i in [0, n), on the calling thread and on up to max_threads - 1
// threads of the pool at the same time, and returns when every call has returned. The first
// exception a call throws is thrown here once all have returned.
void parallel_for(size_t n, unsigned max_threads, const std::function<void(size_t)>& fn);

// Calls fn(i) once for each i in [0, n), from now on on up to `pool_threads` threads of the
// pool at the same time, and on the thread that joins the batch: work that goes on beside what
// that thread does first, which the thread then helps to finish.
class parallel_batch {
  public:
    parallel_batch() = default;
    parallel_batch(size_t n, unsigned pool_threads, std::function<void(size_t)> fn);
    parallel_batch(parallel_batch&&) noexcept = default;
    parallel_batch& operator=(parallel_batch&& other) noexcept;
    // A batch not joined calls fn for no index not yet taken, and waits for the calls that run.
    ~parallel_batch();

    bool valid() const { return state_ != nullptr; }
    // Calls fn here for each index no thread has taken, and returns when every call has
    // returned; throws the first exception a call threw. Leaves the handle empty.
    void join();

    struct state;

  private:
    void abandon() noexcept;
    std::shared_ptr<state> state_;
};

// A job handed to the pool. It runs once: on a pool thread, or on the thread that waits for it
// before any pool thread took it.
class background_job {
  public:
    background_job() = default;
    explicit background_job(std::function<void()> fn);
    background_job(background_job&&) noexcept = default;
    background_job& operator=(background_job&& other) noexcept;
    ~background_job();  // waits for a job that runs; one that has not started never does

    bool valid() const { return state_ != nullptr; }
    // Waits for the job, or runs it here; throws what it threw. Leaves the handle empty.
    void wait();

    struct state;

  private:
    void drop_or_wait() noexcept;
    std::shared_ptr<state> state_;
};

// A job that gives a value, as std::async would, but on the shared pool.
template <typename T>
class background_task {
  public:
    background_task() = default;
    explicit background_task(std::function<T()> fn)
        : result_(std::make_shared<std::optional<T>>()),
          job_([result = result_, fn = std::move(fn)] { result->emplace(fn()); }) {}

    bool valid() const { return job_.valid(); }
    // The job's value, waiting for it or computing it here; throws what it threw.
    T get() {
        job_.wait();
        T value = std::move(**result_);
        result_.reset();
        return value;
    }

  private:
    std::shared_ptr<std::optional<T>> result_;
    background_job job_;  // last: waited for before the result goes
};

}  // namespace tavrel::platform
