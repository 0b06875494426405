// POSIX side of the file layer: paths are UTF-8 already and go to the system unchanged.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/file_io.h"
#include "platform/large_buffer.h"
#include "platform/write_buffer.h"

namespace tavrel::platform {
namespace {

class file_descriptor {
  public:
    explicit file_descriptor(int fd = -1) : fd_(fd) {}
    ~file_descriptor() { close(); }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    void reset(int fd) {
        close();
        fd_ = fd;
    }
    bool close() {
        if (fd_ < 0) return true;
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }

  private:
    int fd_;
};

bool write_fully(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

read_status fail(std::vector<uint8_t>& out, read_status status) {
    std::vector<uint8_t>().swap(out);
    return status;
}

// The folder part of a path, with its separator ("" for a bare name in the current folder).
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

read_status read_file(const std::string& utf8_path, std::vector<uint8_t>& out, uint64_t max_bytes) {
    out.clear();
    if (utf8_path.find('\0') != std::string::npos) return read_status::not_found;
    file_descriptor file(::open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) {
        return errno == ENOENT || errno == ENOTDIR ? read_status::not_found : read_status::io_error;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return read_status::io_error;
    if (S_ISDIR(info.st_mode)) return read_status::is_directory;
    if (static_cast<uint64_t>(info.st_size) > max_bytes) return read_status::too_large;

    if (static_cast<uint64_t>(info.st_size) > SIZE_MAX) return read_status::too_large;

    try {
        out.reserve(static_cast<size_t>(info.st_size));
        advise_large_buffer(out.data(), out.capacity());
        out.resize(static_cast<size_t>(info.st_size));
        size_t used = 0;
        while (used < out.size()) {
            const ssize_t got = ::read(file.get(), out.data() + used, out.size() - used);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return fail(out, read_status::io_error);
            if (got == 0) break;  // the file shrank since fstat()
            used += static_cast<size_t>(got);
        }
        out.resize(used);
        // The file may also have grown since fstat(): read on to its real end.
        uint8_t tail[4096];
        for (;;) {
            const ssize_t got = ::read(file.get(), tail, sizeof tail);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return fail(out, read_status::io_error);
            if (got == 0) break;
            if (static_cast<uint64_t>(got) > max_bytes - out.size()) {
                return fail(out, read_status::too_large);
            }
            out.insert(out.end(), tail, tail + got);
        }
    } catch (const std::bad_alloc&) {
        return fail(out, read_status::too_large);
    } catch (const std::length_error&) {
        return fail(out, read_status::too_large);
    }
    return read_status::ok;
}

struct replacing_file_writer::state {
    std::string target;
    std::string temporary;
    file_descriptor file;
    detail::write_buffer buffer;

    auto raw_write() {
        return [this](const uint8_t* data, size_t size) {
            return write_fully(file.get(), data, size);
        };
    }
    void discard() {
        file.close();
        if (!temporary.empty()) ::unlink(temporary.c_str());
        temporary.clear();
    }
};

replacing_file_writer::replacing_file_writer() = default;

replacing_file_writer::~replacing_file_writer() {
    if (state_) state_->discard();
}

bool replacing_file_writer::open(const std::string& utf8_target) {
    if (state_) state_->discard();
    state_.reset();

    if (utf8_target.empty() || utf8_target.find('\0') != std::string::npos) return false;

    // A folder cannot be replaced, and a file without any write permission bit is read-only;
    // the mode bits are checked because access() always succeeds for root.
    struct stat info {};
    if (::stat(utf8_target.c_str(), &info) == 0) {
        // errno is set so that last_os_error() tells why
        if (S_ISDIR(info.st_mode)) return errno = EISDIR, false;
        if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return errno = EACCES, false;
    }

    auto fresh = std::make_unique<state>();
    fresh->target = utf8_target;
    static std::atomic<unsigned> counter{0};
    const std::string prefix =
        folder_of(utf8_target) + ".tavrel-" + std::to_string(::getpid()) + "-";
    // 0666 through the umask: the file ends up with ordinary permissions.
    for (int attempt = 0; attempt < 100 && !fresh->file.is_open(); ++attempt) {
        fresh->temporary = prefix + std::to_string(counter++) + ".tmp";
        fresh->file.reset(
            ::open(fresh->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fresh->file.is_open() && errno != EEXIST) return false;
    }
    if (!fresh->file.is_open()) return false;
    state_ = std::move(fresh);
    return true;
}

bool replacing_file_writer::write(const void* data, size_t size) {
    return state_ &&
           state_->buffer.write(static_cast<const uint8_t*>(data), size, state_->raw_write());
}

bool replacing_file_writer::commit() {
    if (!state_) return false;
    state& s = *state_;
    bool ok = s.buffer.flush(s.raw_write()) && ::fsync(s.file.get()) == 0;
    ok = s.file.close() && ok;
    ok = ok && ::rename(s.temporary.c_str(), s.target.c_str()) == 0;
    if (ok) {
        s.temporary.clear();
        // Make the rename itself durable; a failure here leaves a complete file anyway.
        const std::string folder = folder_of(s.target);
        file_descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC));
        if (dir.is_open()) ::fsync(dir.get());
    }
    s.discard();
    state_.reset();
    return ok;
}

bool same_file(const std::string& utf8_a, const std::string& utf8_b) {
    struct stat a {};
    struct stat b {};
    return ::stat(utf8_a.c_str(), &a) == 0 && ::stat(utf8_b.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string last_os_error() {
    return std::strerror(errno);
}

uint64_t physical_memory_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

}  // namespace tavrel::platform

#endif  // _WIN32
