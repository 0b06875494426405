// The file layer's core, the same on every platform: owning a handle, the read-to-end loop, the
// choice of a free name, and (file_io_core.cpp) the writer's state. Each platform
// (file_io_posix.cpp, file_io_windows.cpp) supplies only opening, one read or write step,
// moving a file into place and its error codes, through the primitives declared below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/large_buffer.h"

namespace tavrel::platform::detail {

// Owns one handle of the system and closes it once. `Traits` gives the value that holds
// nothing (`empty()`) and the call that closes (`close(value)`, true when it succeeded).
template <typename Traits>
class unique_handle {
  public:
    using value_type = decltype(Traits::empty());

    explicit unique_handle(value_type value = Traits::empty()) : value_(value) {}
    ~unique_handle() { close(); }
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;

    value_type get() const { return value_; }
    bool is_open() const { return value_ != Traits::empty(); }
    void reset(value_type value) {
        close();
        value_ = value;
    }
    // Whether the system closed it without an error (a delayed write can fail only here).
    bool close() {
        if (!is_open()) return true;
        const bool closed = Traits::close(value_);
        value_ = Traits::empty();
        return closed;
    }

  private:
    value_type value_;
};

// Moves `size` bytes a step at a time: `step(done, left)` moves some of the `left` bytes that
// follow the first `done` and says how many; 0 means it could not (an error, or a file that
// ended early). True when every byte was moved.
template <typename Step>
bool transfer_fully(size_t size, Step&& step) {
    size_t done = 0;
    while (done < size) {
        const size_t moved = step(done, size - done);
        if (moved == 0) return false;
        done += moved;
    }
    return true;
}

// The calling thread's last OS error (errno, or GetLastError on Windows) as a short UTF-8 text.
// Call it only right after the system call that failed, before any other: a call that succeeds
// may change it too (closing a handle, freeing memory).
std::string os_error_now();

// Reads a file whose size was `size` when it was opened into `out`: exactly that many bytes, so
// that a file that changes meanwhile is caught by the ZIP checks (a shrunk one here) and no read
// runs past what was measured. `read_some(data, count)` reads at most `count` bytes, 0 on an
// error (having put its OS error into `why`, when given) or at the end. Files over `max_bytes` or
// past what memory can hold are too large; on any failure `out` is left empty and its memory
// given back.
template <typename ReadSome>
read_status read_to_end(uint64_t size, uint64_t max_bytes, std::vector<uint8_t>& out,
                        std::string* why, ReadSome&& read_some) {
    const auto fail = [&out](read_status status) {
        std::vector<uint8_t>().swap(out);
        return status;
    };
    if (size > max_bytes || size > SIZE_MAX) return read_status::too_large;
    try {
        out.reserve(static_cast<size_t>(size));
        advise_large_buffer(out.data(), out.capacity());
        out.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return fail(read_status::too_large);
    } catch (const std::length_error&) {
        return fail(read_status::too_large);
    }
    const bool read = transfer_fully(
        out.size(), [&](size_t done, size_t left) { return read_some(out.data() + done, left); });
    if (read) return read_status::ok;
    // a read that ends early without an error: the file shrank since it was measured
    if (why && why->empty()) *why = "the file ended before its size was read";
    return fail(read_status::io_error);
}

// Tries fresh temporary names until one is free: `attempt()` picks the next name and tries it.
enum class name_attempt { done, taken, failed };

template <typename Attempt>
bool with_free_name(Attempt&& attempt) {
    constexpr unsigned kAttempts = 100;
    for (unsigned i = 0; i < kAttempts; ++i) {
        const name_attempt result = attempt();
        if (result != name_attempt::taken) return result == name_attempt::done;
    }
    return false;
}

// A number no earlier temporary name of this process has used.
unsigned next_temporary_number();

// A new file beside a target, which the platform removes when it goes (its destructor, and
// where the platform can, the end of the process however it comes) unless move_over_target()
// put it in the target's place. Defined by each platform.
struct temporary_file;
struct temporary_file_deleter {
    void operator()(temporary_file* file) const;
};
using temporary_file_ptr = std::unique_ptr<temporary_file, temporary_file_deleter>;

// Nothing when the target must not be replaced (a folder or a read-only file) or no file can be
// made beside it; `why` then receives why (the OS error, taken right after the call that
// failed). `system_removal` false: without the system's removal, as where it is not available.
temporary_file_ptr create_temporary_beside(const std::string& utf8_target, bool system_removal,
                                           std::string& why);

// Writes at most `count` bytes; 0 on an error, os_error_now() then telling which.
size_t write_some(temporary_file& file, const uint8_t* data, size_t count);

// Makes the written bytes durable, closes the file and moves it over the target; false when a
// step failed, `why` then receiving the OS error of the first that did.
bool move_over_target(temporary_file& file, std::string& why);

}  // namespace tavrel::platform::detail
