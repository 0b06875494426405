// The writer's state, its buffer and its steps from open() to commit(), the same on every
// platform; the platform's primitives are in file_io_posix.cpp and file_io_windows.cpp.
#include "platform/file_io_core.h"

#include <atomic>
#include <utility>

#include "platform/file_io.h"
#include "platform/write_buffer.h"

namespace tavrel::platform {

unsigned detail::next_temporary_number() {
    static std::atomic<unsigned> counter{0};
    return counter++;
}

struct replacing_file_writer::state {
    state(detail::temporary_file_ptr opened, std::string& error_text)
        : file(std::move(opened)), error(error_text) {}

    detail::temporary_file_ptr file;  // removed with the state, unless moved over the target
    detail::write_buffer buffer;

    std::string& error;  // the writer's

    auto raw_write() {
        return [this](const uint8_t* data, size_t size) {
            return detail::transfer_fully(size, [&](size_t done, size_t left) {
                const size_t written = detail::write_some(*file, data + done, left);
                if (written == 0 && error.empty()) error = detail::os_error_now();
                return written;
            });
        };
    }
};

replacing_file_writer::replacing_file_writer(bool system_removal)
    : system_removal_(system_removal) {}

replacing_file_writer::~replacing_file_writer() = default;

bool replacing_file_writer::open(const std::string& utf8_target) {
    state_.reset();
    error_.clear();
    // an embedded NUL would silently name another file
    if (utf8_target.empty() || utf8_target.find('\0') != std::string::npos) {
        error_ = "the path names no file";
        return false;
    }
    detail::temporary_file_ptr file =
        detail::create_temporary_beside(utf8_target, system_removal_, error_);
    if (!file) return false;
    state_ = std::make_unique<state>(std::move(file), error_);
    return true;
}

bool replacing_file_writer::write(const void* data, size_t size) {
    return state_ &&
           state_->buffer.write(static_cast<const uint8_t*>(data), size, state_->raw_write());
}

bool replacing_file_writer::commit() {
    if (!state_) return false;
    const std::unique_ptr<state> done = std::move(state_);
    return done->buffer.flush(done->raw_write()) && detail::move_over_target(*done->file, error_);
}

}  // namespace tavrel::platform
