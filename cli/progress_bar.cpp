#include "progress_bar.h"

#include <algorithm>
#include <chrono>

#include "console.h"

namespace tavrel::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr size_t kBarCells = 30;

}  // namespace

std::string progress_line(const batch_snapshot& snap) {
    double fraction = 0;
    if (snap.files_total > 0) {
        fraction = (static_cast<double>(snap.files_done) + snap.running_fraction) /
                   static_cast<double>(snap.files_total);
    }
    fraction = std::clamp(fraction, 0.0, 1.0);
    const auto filled = static_cast<size_t>(fraction * kBarCells);
    // built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string&&
    std::string line;
    line.append("[").append(filled, '#').append(kBarCells - filled, '.').append("] ");
    line += std::to_string(static_cast<int>(fraction * 100)) + "%";
    if (snap.rows_total > 0) {
        line += "  rows " + std::to_string(snap.rows_done) + "/" + std::to_string(snap.rows_total);
    }
    if (snap.files_total > 1) {
        line +=
            "  files " + std::to_string(snap.files_done) + "/" + std::to_string(snap.files_total);
    }
    return line;
}

progress_bar::progress_bar(sampler sample)
    : sample_(std::move(sample)), thread_([this] { draw_loop(); }) {}

progress_bar::~progress_bar() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::lock_guard lock(mutex_);
    erase();
}

void progress_bar::without_bar(const std::function<void()>& print) {
    std::lock_guard lock(mutex_);
    erase();
    print();
}

void progress_bar::erase() {
    if (drawn_width_ == 0) return;
    std::string blank;
    blank.append("\r").append(drawn_width_, ' ').append("\r");
    write_text(std_stream::err, blank);
    drawn_width_ = 0;
}

void progress_bar::draw_loop() {
    // the first frame comes at once, so that even a short run shows the bar
    std::unique_lock lock(mutex_);
    do {
        const std::string line = progress_line(sample_());
        // pad over a longer previous line; plain spaces work on every terminal and console
        const size_t width = std::max(line.size(), drawn_width_);
        std::string frame;
        frame.append("\r").append(line).append(width - line.size(), ' ');
        write_text(std_stream::err, frame);
        drawn_width_ = width;
    } while (!wake_.wait_for(lock, kRedrawInterval, [this] { return stopping_; }));
}

}  // namespace tavrel::cli
