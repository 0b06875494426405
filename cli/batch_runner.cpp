#include "batch_runner.h"

#include <algorithm>
#include <thread>

namespace tavrel::cli {
namespace {

constexpr double kWalkShare = 0.6;  // of a file's bar, when its copy is saved after the walk

}  // namespace

batch_runner::batch_runner(std::vector<filter_request> requests) : slots_(requests.size()) {
    for (size_t i = 0; i < requests.size(); ++i) slots_[i].request = std::move(requests[i]);
}

void batch_runner::run(unsigned jobs, const report_fn& report) {
    const size_t threads = std::min<size_t>(std::max(jobs, 1u), slots_.size());
    if (threads <= 1) {
        work(report);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (size_t i = 0; i < threads; ++i) workers.emplace_back([&] { work(report); });
    for (std::thread& worker : workers) worker.join();
}

void batch_runner::work(const report_fn& report) {
    for (;;) {
        if (stopping_.load()) return;
        const size_t index = next_slot_.fetch_add(1);
        if (index >= slots_.size()) return;
        slot& current = slots_[index];
        current.running.store(true);
        filter_outcome outcome = run_filter(current.request, current.counters);
        current.running.store(false);
        files_done_.fetch_add(1);

        // reports go out in input order: whoever completes the front of the queue prints it
        std::lock_guard lock(report_mutex_);
        current.outcome = std::move(outcome);
        current.finished = true;
        while (next_report_ < slots_.size() && slots_[next_report_].finished) {
            report(next_report_, slots_[next_report_].outcome);
            ++next_report_;
        }
    }
}

batch_snapshot batch_runner::snapshot() const {
    batch_snapshot snap;
    snap.files_total = slots_.size();
    snap.files_done = files_done_.load();
    for (const slot& s : slots_) {
        if (!s.running.load()) continue;
        const bool first = snap.current_path.empty();
        if (first) snap.current_path = s.request.path;
        const int32_t total = s.counters.total();
        if (total < 0) continue;  // rows not counted yet
        const int32_t done = std::clamp(s.counters.progress(), 0, total);
        // the engine writes progress = total once the walk is over; a copy is saved after it
        const bool saving = !s.request.dry_run && done == total;
        if (first) snap.stage = saving ? file_stage::saving : file_stage::walking;
        snap.rows_total += total;
        snap.rows_done += done;
        // the save takes about as long as the walk: each has its share of the file's bar
        const double walked = total > 0 ? static_cast<double>(done) / total : 1.0;
        snap.running_fraction += s.request.dry_run ? walked : walked * kWalkShare;
    }
    return snap;
}

}  // namespace tavrel::cli
