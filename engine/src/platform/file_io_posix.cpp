// POSIX side of the file layer: paths are UTF-8 already and go to the system unchanged.
#ifndef _WIN32

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/file_io.h"
#include "platform/file_io_core.h"

namespace tavrel::platform {
namespace {

using detail::name_attempt;

struct descriptor_traits {
    static constexpr int empty() { return -1; }
    static bool close(int fd) { return ::close(fd) == 0; }
};
using file_descriptor = detail::unique_handle<descriptor_traits>;

// The text of an errno value.
std::string describe_errno(int code) {
    return std::strerror(code);
}

// One read() or write() of at most `count` bytes, again when a signal interrupts it; 0 on an
// error (errno tells which, and `why`, when given, receives its text) or at the end of the file.
template <typename Call>
size_t transfer_step(Call&& call, std::string* why = nullptr) {
    for (;;) {
        const ssize_t moved = call();
        if (moved >= 0) return static_cast<size_t>(moved);
        if (errno != EINTR) {
            if (why) *why = detail::os_error_now();
            return 0;
        }
    }
}

// The folder part of a path, with its separator ("" for a bare name in the current folder).
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

read_status read_file(const std::string& utf8_path, std::vector<uint8_t>& out, uint64_t max_bytes,
                      std::string* why) {
    out.clear();
    // the error of the call that just failed, before anything else can change it
    const auto failed = [why](read_status status) {
        if (why) *why = detail::os_error_now();
        return status;
    };
    if (utf8_path.find('\0') != std::string::npos) {
        if (why) *why = describe_errno(ENOENT);  // it would name another file
        return read_status::not_found;
    }
    // Without O_NONBLOCK opening a FIFO waits for a writer that may never come; nothing is
    // read before the file is known to be a regular one.
    file_descriptor file(::open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.is_open()) {
        return failed(errno == ENOENT || errno == ENOTDIR ? read_status::not_found
                                                          : read_status::io_error);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return failed(read_status::io_error);
    if (S_ISDIR(info.st_mode)) return read_status::is_directory;
    // a pipe, a device or a socket has no size to trust and may never end
    if (!S_ISREG(info.st_mode)) {
        if (why) *why = "not a regular file";
        return read_status::not_a_file;
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return failed(read_status::io_error);
    }
    return detail::read_to_end(
        static_cast<uint64_t>(info.st_size), max_bytes, out, why, [&](uint8_t* data, size_t count) {
            return transfer_step([&] { return ::read(file.get(), data, count); }, why);
        });
}

bool read_file_range(const std::string& utf8_path, uint64_t offset, uint8_t* out, size_t size) {
    if (utf8_path.find('\0') != std::string::npos) return false;
    // a 32-bit off_t cannot address every byte of a larger file
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - size) return false;
    file_descriptor file(::open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!file.is_open() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return detail::transfer_fully(size, [&](size_t done, size_t left) {
        return transfer_step([&] {
            return ::pread(file.get(), out + done, left, static_cast<off_t>(offset + done));
        });
    });
}

namespace {

// Named temporary files that a signal must not leave behind. A handler may only use what is
// async-signal-safe: the paths live in fixed slots claimed through lock-free atomics, and the
// handler does no more than unlink() the armed ones.
class temporary_registry {
  public:
    static constexpr size_t kSlots = 64;

    // The slot now holding `path`, or -1 when none is free or the path does not fit (the file
    // is then still removed by its writer, only not on a signal).
    int arm(const std::string& path) {
        install_handlers();
        if (path.size() >= PATH_MAX) return -1;
        for (size_t i = 0; i < kSlots; ++i) {
            int expected = kFree;
            if (!slots_[i].state.compare_exchange_strong(expected, kFilling)) continue;
            std::memcpy(slots_[i].path, path.c_str(), path.size() + 1);
            slots_[i].state.store(kArmed);
            return static_cast<int>(i);
        }
        return -1;
    }
    void disarm(int index) {
        if (index >= 0) slots_[static_cast<size_t>(index)].state.store(kFree);
    }

    static temporary_registry& instance() { return registry_; }

  private:
    static constexpr int kFree = 0, kFilling = 1, kArmed = 2;
    // Every signal that ends the process by default and can be caught. The stop signals are
    // chained to the host's handler as well, which is how a host that handles them (the CLI)
    // ends; any other is taken only while it has its default action, since a handler of the
    // host's may well not end the process (SIGALRM as a timer, SIGUSR1 to reopen a log), and
    // removing the file then would fail the save under way.
    static constexpr std::array kStopSignals = {SIGINT, SIGTERM, SIGHUP};
    static constexpr std::array kOtherEndSignals = {
        SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,    SIGUSR1, SIGSEGV,
        SIGUSR2,   SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
#ifdef SIGPOLL
        SIGPOLL,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
    };
    static constexpr size_t kMaxSignals = 96;

    struct slot {
        std::atomic<int> state{kFree};
        char path[PATH_MAX] = {};
    };
    static_assert(std::atomic<int>::is_always_lock_free);

    temporary_registry() {
        for (const int s : kStopSignals) add_signal(s, true);
        for (const int s : kOtherEndSignals) add_signal(s, false);
#ifdef SIGRTMIN
        // the real-time signals the system leaves to programs end one by default too
        for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) add_signal(s, false);
#endif
    }
    void add_signal(int signal, bool chained) {
        if (signal_count_ == kMaxSignals) return;
        signals_[signal_count_] = signal;
        chained_[signal_count_] = chained;
        ++signal_count_;
    }

    void remove_armed() {
        for (slot& s : slots_) {
            if (s.state.load() == kArmed) ::unlink(s.path);
        }
    }

    // For each signal the host does not ignore (and, but for the stop signals, has not taken
    // itself): remove the files, then let the signal do what it did before (the host's
    // handler, or the default end). Checked at every save, so that a handler the host installed
    // since the last one is chained too. The handler reads the earlier disposition from one of
    // two copies, flipped only once the other is complete.
    void install_handlers() {
        std::lock_guard lock(install_mutex_);
        for (size_t i = 0; i < signal_count_; ++i) {
            struct sigaction current {};
            if (::sigaction(signals_[i], nullptr, &current) != 0) continue;
            if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &on_signal) continue;
            if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
            if (!chained_[i] &&
                ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)) {
                continue;
            }
            const int spare = 1 - active_[i].load();
            previous_[spare][i] = current;
            active_[i].store(spare);
            struct sigaction ours {};
            ours.sa_sigaction = &on_signal;
            ours.sa_flags = SA_SIGINFO | SA_RESTART;
            sigemptyset(&ours.sa_mask);
            ::sigaction(signals_[i], &ours, nullptr);
        }
    }

    static void on_signal(int signal, siginfo_t* info, void* context) {
        const int saved_errno = errno;
        registry_.remove_armed();
        for (size_t i = 0; i < registry_.signal_count_; ++i) {
            if (registry_.signals_[i] != signal) continue;
            const struct sigaction& before = previous_[active_[i].load()][i];
            if (before.sa_flags & SA_SIGINFO) {
                before.sa_sigaction(signal, info, context);
            } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
                before.sa_handler(signal);
            } else {
                // the default end, once this handler returns: the signal is blocked until then
                // (and a fault's instruction, run again, faults again)
                ::signal(signal, SIG_DFL);
                ::raise(signal);
            }
        }
        errno = saved_errno;
    }

    std::array<slot, kSlots> slots_;
    std::mutex install_mutex_;
    std::array<int, kMaxSignals> signals_{};
    std::array<bool, kMaxSignals> chained_{};
    size_t signal_count_ = 0;  // all set before a handler can run
    static inline std::array<std::array<struct sigaction, kMaxSignals>, 2> previous_{};
    static inline std::array<std::atomic<int>, kMaxSignals> active_{};
    static temporary_registry registry_;  // static storage: a handler never waits for it
};

temporary_registry temporary_registry::registry_;

// For tests of what a file system without unnamed files does (NFS, SMB, vfat, FUSE): with
// TAVREL_TEST_NO_UNNAMED_FILES set, every temporary file is a named one.
bool unnamed_files_disabled() {
    static const bool disabled = std::getenv("TAVREL_TEST_NO_UNNAMED_FILES") != nullptr;
    return disabled;
}

// A name beside the target that no other file has yet: ".tavrel-<pid>-<n>.tmp".
std::string unique_name_beside(const std::string& target) {
    return folder_of(target) + ".tavrel-" + std::to_string(::getpid()) + "-" +
           std::to_string(detail::next_temporary_number()) + ".tmp";
}

}  // namespace

struct detail::temporary_file {
    std::string target;
    std::string temporary;  // empty while the file has no name (O_TMPFILE)
    int signal_slot = -1;
    file_descriptor file;

    ~temporary_file() {
        file.close();
        if (!temporary.empty()) ::unlink(temporary.c_str());
        forget_temporary();
    }

    void name_temporary(std::string path) {
        temporary = std::move(path);
        signal_slot = temporary_registry::instance().arm(temporary);
    }
    void forget_temporary() {
        temporary_registry::instance().disarm(signal_slot);
        signal_slot = -1;
        temporary.clear();
    }

    // An unnamed file in the target's folder, which nothing can leave behind: the system
    // removes it when the process ends, however it ends, unless commit() linked it in.
    bool open_unnamed() {
#ifdef O_TMPFILE
        const std::string folder = folder_of(target);
        file.reset(
            ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        return file.is_open();
#else
        return false;
#endif
    }

    // A named file, removed by the destructor and, should a signal end the process, by its
    // handler. The name is registered before the file exists, so that no moment is left
    // without a remover.
    bool open_named(std::string& why) {
        return detail::with_free_name([&] {
            name_temporary(unique_name_beside(target));
            file.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            return file.is_open() ? name_attempt::done : forget_failed_name(why);
        });
    }

    // Gives the unnamed file the target's name. linkat() never replaces a file: an existing
    // target is replaced by linking under a unique name first and renaming that over it.
    bool link_unnamed(std::string& why) {
        const std::string self = "/proc/self/fd/" + std::to_string(file.get());
        const auto link_as = [&](const std::string& name) {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                return true;
            }
            // without /proc, the descriptor itself (needs a capability most users lack)
            return errno != EEXIST &&
                   ::linkat(file.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
        };
        if (link_as(target)) return true;
        if (errno != EEXIST) return why = detail::os_error_now(), false;
        return detail::with_free_name([&] {
            name_temporary(unique_name_beside(target));
            if (!link_as(temporary)) return forget_failed_name(why);
            if (::rename(temporary.c_str(), target.c_str()) == 0) return name_attempt::done;
            why = detail::os_error_now();
            return name_attempt::failed;
        });
    }

    // After a name could not be taken, its error in `why`: whether to try another.
    name_attempt forget_failed_name(std::string& why) {
        const int error = errno;
        why = describe_errno(error);
        forget_temporary();
        return error == EEXIST ? name_attempt::taken : name_attempt::failed;
    }
};

void detail::temporary_file_deleter::operator()(temporary_file* file) const {
    delete file;
}

detail::temporary_file_ptr detail::create_temporary_beside(const std::string& utf8_target,
                                                           bool system_removal, std::string& why) {
    // A folder cannot be replaced, and a file without any write permission bit is read-only;
    // the mode bits are checked because access() always succeeds for root.
    struct stat info {};
    if (::stat(utf8_target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return why = describe_errno(EISDIR), nullptr;
        if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            return why = describe_errno(EACCES), nullptr;
        }
    }
    temporary_file_ptr fresh(new temporary_file);
    fresh->target = utf8_target;
    // 0666 through the umask: the file ends up with ordinary permissions. File systems
    // without unnamed files (or old kernels) get a named one.
    if (!(system_removal && !unnamed_files_disabled() && fresh->open_unnamed()) &&
        !fresh->open_named(why)) {
        return nullptr;
    }
    return fresh;
}

size_t detail::write_some(temporary_file& file, const uint8_t* data, size_t count) {
    return transfer_step([&] { return ::write(file.file.get(), data, count); });
}

bool detail::move_over_target(temporary_file& file, std::string& why) {
    // each step's error is taken right after it, and only the first one's is kept
    const auto step = [&why](bool done) {
        if (!done && why.empty()) why = os_error_now();
        return done;
    };
    bool ok = step(::fsync(file.file.get()) == 0);
    if (file.temporary.empty()) {
        ok = ok && file.link_unnamed(why);
        ok = step(file.file.close()) && ok;
    } else {
        ok = step(file.file.close()) && ok;
        ok = ok && step(::rename(file.temporary.c_str(), file.target.c_str()) == 0);
    }
    if (!ok) return false;
    file.forget_temporary();
    // Make the new name durable; a failure here leaves a complete file anyway, and so does
    // running out of memory for the folder's name: the file is in place, so this succeeded.
    try {
        const std::string folder = folder_of(file.target);
        file_descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC));
        if (dir.is_open()) ::fsync(dir.get());
    } catch (const std::bad_alloc&) {
    }
    return true;
}

bool same_file(const std::string& utf8_a, const std::string& utf8_b) {
    struct stat a {};
    struct stat b {};
    return ::stat(utf8_a.c_str(), &a) == 0 && ::stat(utf8_b.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string detail::os_error_now() {
    return describe_errno(errno);
}

uint64_t physical_memory_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

unsigned usable_processors() {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

uint64_t address_space_bytes() {
    if constexpr (sizeof(void*) > 4) {
        return 0;
    } else {
        // Linux does not tell a 32-bit process how large its space is (4 GiB under a 64-bit
        // kernel, 3 GiB under a 32-bit one, what qemu-i386 reserves under the emulator), but
        // the largest block it can reserve does: the space less the program, its heap and
        // libraries and (under qemu, at 1 GiB) the stack, about 1 GiB in all. Each trial is
        // released at once, so other threads never find the space taken for long.
        constexpr size_t kStep = size_t{64} << 20;
        size_t largest = 0;
        for (size_t step = size_t{1} << 31; step >= kStep; step /= 2) {
            const size_t trial = largest + step;
            if (trial < largest) continue;
            void* block = ::mmap(nullptr, trial, PROT_NONE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (block == MAP_FAILED) continue;
            ::munmap(block, trial);
            largest = trial;
        }
        constexpr uint64_t kGiB = uint64_t{1} << 30;
        const uint64_t whole_gib = (uint64_t{largest} + kGiB / 2) / kGiB;
        return std::min<uint64_t>(4, whole_gib + 1) * kGiB;
    }
}

}  // namespace tavrel::platform

#endif  // _WIN32
