#include "progress_bar.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "code_points.h"
#include "console.h"
#include "texts.h"

namespace tavrel::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// how often the bar looks whether a file or its stage changed, which it shows at once: a save
// shorter than a redraw interval still shows its stage
constexpr auto kStageLook = std::chrono::milliseconds(10);
constexpr size_t kMostBarCells = 30;
constexpr size_t kFewestBarCells = 10;
constexpr unsigned kAssumedWidth = 80;  // a terminal that does not tell its width

std::string file_name_of(const std::string& path) {
    const std::filesystem::path name =
        std::filesystem::path(std::u8string(path.begin(), path.end())).filename();
    const std::u8string text = name.u8string();
    return text.empty() ? path : std::string(text.begin(), text.end());
}

bool is_wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The character at `i`: its length in bytes and the columns it takes (a stray byte: one).
std::pair<size_t, size_t> character_at(std::string_view utf8, size_t i) {
    char32_t c = static_cast<uint8_t>(utf8[i]);
    const size_t length = c < 0x80 ? 1 : text::read_utf8(utf8, i, c);
    if (length == 0) return {1, 1};
    return {length, is_wide(c) ? 2 : 1};
}

// The longest start of `utf8` that takes at most `columns` columns.
std::string cut_to_width(const std::string& utf8, size_t columns) {
    size_t used = 0, i = 0;
    while (i < utf8.size()) {
        const auto [length, width] = character_at(utf8, i);
        if (used + width > columns) break;
        used += width;
        i += length;
    }
    return utf8.substr(0, i);
}

// "book.xlsx: 420,000 of 1,000,000 rows × 4 columns" and its stages, in either language.
std::string file_text(const batch_snapshot& snap, const bar_labels& labels) {
    const bool zh = labels.lang == language::zh;
    const std::string name = file_name_of(snap.current_path);
    const int64_t columns = static_cast<int64_t>(std::max<size_t>(labels.columns, 1));
    std::string rows = grouped_count(snap.rows_total / columns) + (zh ? " 行" : " rows");
    if (columns > 1) rows += " × " + std::to_string(columns) + (zh ? " 列" : " columns");
    switch (snap.stage) {
        case file_stage::reading:
            return name + (zh ? "：正在读取" : ": reading");
        case file_stage::saving:
            return name + (zh ? "：正在保存（" + rows + "）" : ": saving (" + rows + ")");
        case file_stage::walking:
            break;
    }
    const std::string done = grouped_count(snap.rows_done / columns);
    return name + (zh ? "：" + done + " / " + rows : ": " + done + " of " + rows);
}

}  // namespace

size_t display_width(std::string_view utf8) {
    size_t used = 0;
    for (size_t i = 0; i < utf8.size();) {
        const auto [length, width] = character_at(utf8, i);
        used += width;
        i += length;
    }
    return used;
}

std::string progress_line(const batch_snapshot& snap, const bar_labels& labels, unsigned width) {
    double fraction = 0;
    if (snap.files_total > 0) {
        fraction = (static_cast<double>(snap.files_done) + snap.running_fraction) /
                   static_cast<double>(snap.files_total);
    }
    fraction = std::clamp(fraction, 0.0, 1.0);
    std::string words = std::to_string(static_cast<int>(fraction * 100)) + "%";
    if (snap.files_total > 1) {
        words += labels.lang == language::zh ? "  文件 " : "  files ";
        words += std::to_string(snap.files_done) + "/" + std::to_string(snap.files_total);
    }
    if (!snap.current_path.empty()) words += "  " + file_text(snap, labels);

    // the bar gives way to the words, down to a few cells; then the words are cut
    const size_t room = (width == 0 ? kAssumedWidth : width) - 1;
    const size_t words_width = display_width(words);
    const size_t spare = room > words_width + 3 ? room - words_width - 3 : 0;
    const size_t cells = std::clamp(spare, kFewestBarCells, kMostBarCells);
    const auto filled = static_cast<size_t>(fraction * static_cast<double>(cells));
    // built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string&&
    std::string line;
    line.append("[").append(filled, '#').append(cells - filled, '.').append("] ").append(words);
    return cut_to_width(line, room);
}

progress_bar::progress_bar(sampler sample, bar_labels labels)
    : sample_(std::move(sample)), labels_(labels), thread_([this] { draw_loop(); }) {}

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
    // the first frame comes at once, so that even a short run shows the bar; the width is asked
    // at every frame, so that a terminal made narrower or wider gets a bar that fits
    std::unique_lock lock(mutex_);
    unsigned drawn_for = 0;
    batch_snapshot snap = sample_();
    for (;;) {
        const unsigned width = terminal_width(std_stream::err);
        if (width != drawn_for) {
            // erased within the new width: spaces past it would wrap onto a line of their own
            if (width > 0) drawn_width_ = std::min<size_t>(drawn_width_, width - 1);
            erase();
            drawn_for = width;
        }
        const std::string line = progress_line(snap, labels_, width);
        const size_t line_width = display_width(line);
        // pad over a shorter line drawn before; plain spaces work on every terminal and console
        std::string frame;
        frame.append("\r").append(line).append(std::max(line_width, drawn_width_) - line_width,
                                               ' ');
        write_text(std_stream::err, frame);
        drawn_width_ = std::max(line_width, drawn_width_);
        const batch_snapshot drawn = std::move(snap);
        const auto next_frame = std::chrono::steady_clock::now() + kRedrawInterval;
        bool stopped = false;
        do {
            const auto until = std::min(next_frame, std::chrono::steady_clock::now() + kStageLook);
            stopped = wake_.wait_until(lock, until, [this] { return stopping_; });
            snap = sample_();
        } while (!stopped && std::chrono::steady_clock::now() < next_frame &&
                 snap.stage == drawn.stage && snap.current_path == drawn.current_path);
        if (stopped) break;
    }
}

}  // namespace tavrel::cli
