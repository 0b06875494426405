#include "platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "package_builder.h"
#include "temp_dir.h"

namespace tavrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::file_contents;
using testing::temp_dir;
using testing::write_file;

std::string as_string(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

size_t entry_count(const fs::path& dir) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

bool write_text(replacing_file_writer& writer, std::string_view text) {
    return writer.write(text.data(), text.size());
}

TEST(read_file, reads_whole_files_and_reports_why_it_cannot) {
    temp_dir dir;
    const std::string content = std::string("PK\x03\x04", 4) + std::string(3'000'000, 'x');
    write_file(dir / "工作簿.xlsx", content);
    write_file(dir / "empty", "");
    fs::create_directory(dir / "folder");

    std::vector<uint8_t> out;
    EXPECT_EQ(read_file((dir / "工作簿.xlsx").string(), out, content.size()), read_status::ok);
    EXPECT_TRUE(as_string(out) == content);
    EXPECT_EQ(read_file((dir / "empty").string(), out, 0), read_status::ok);
    EXPECT_TRUE(out.empty());

    EXPECT_EQ(read_file((dir / "工作簿.xlsx").string(), out, content.size() - 1),
              read_status::too_large);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(read_file((dir / "missing.xlsx").string(), out, 100), read_status::not_found);
    EXPECT_EQ(read_file((dir / "missing" / "a.xlsx").string(), out, 100), read_status::not_found);
    // why, as the system said it for the call that failed
    std::string why;
    EXPECT_EQ(read_file((dir / "missing.xlsx").string(), out, 100, &why), read_status::not_found);
    EXPECT_EQ(why, std::strerror(ENOENT));
    EXPECT_EQ(read_file((dir / "folder").string(), out, 100), read_status::is_directory);
    EXPECT_EQ(read_file(std::string("a\0b", 3), out, 100), read_status::not_found);
}

// Only regular files are read: a FIFO without a writer would block the call for ever, and a
// device such as /dev/zero never ends. Each is refused before a byte is read.
TEST(read_file, refuses_what_is_not_a_regular_file_before_reading) {
    temp_dir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.xlsx").c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir / "socket.xlsx").string();
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    for (const std::string& path :
         {(dir / "pipe.xlsx").string(), std::string("/dev/zero"), std::string("/dev/null")}) {
        std::vector<uint8_t> out;
        // no system call failed: no stale OS error stands for the reason
        std::string why;
        EXPECT_EQ(read_file(path, out, uint64_t{1} << 30, &why), read_status::not_a_file) << path;
        EXPECT_EQ(why, "not a regular file");
        EXPECT_TRUE(out.empty());
    }
    std::vector<uint8_t> out;
    // a socket cannot even be opened; it must not read as a file either
    EXPECT_NE(read_file(socket_path, out, 100), read_status::ok);
    ::close(listener);
}

TEST(replacing_file_writer, commit_replaces_the_target_with_an_ordinary_file) {
    temp_dir dir;
    const fs::path target = dir / "out_已过滤.xlsx";
    write_file(target, "old content that is longer than the new one");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);

    replacing_file_writer writer;
    ASSERT_TRUE(writer.open(target.string()));
    EXPECT_EQ(file_contents(target), "old content that is longer than the new one");
    // Many small writes, then one larger than the buffer.
    std::string expected;
    for (int i = 0; i < 100'000; ++i) {
        const std::string piece = std::to_string(i) + ",";
        ASSERT_TRUE(write_text(writer, piece));
        expected += piece;
    }
    const std::string big(3'000'000, 'z');
    ASSERT_TRUE(write_text(writer, big));
    expected += big;
    ASSERT_TRUE(writer.commit());

    EXPECT_TRUE(file_contents(target) == expected);
    EXPECT_EQ(entry_count(dir.path()), 1u);  // no temporary file left
    // Permissions come from 0666 and the umask, not from the replaced file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const auto perms = static_cast<mode_t>(fs::status(target).permissions());
    EXPECT_EQ(perms & 0777, 0666 & ~mask);

    EXPECT_FALSE(writer.commit());  // once only
    EXPECT_FALSE(write_text(writer, "late"));
}

TEST(replacing_file_writer, creates_a_new_file) {
    temp_dir dir;
    replacing_file_writer writer;
    ASSERT_TRUE(writer.open((dir / "new.xlsx").string()));
    ASSERT_TRUE(write_text(writer, ""));
    ASSERT_TRUE(writer.commit());
    EXPECT_EQ(file_contents(dir / "new.xlsx"), "");
    EXPECT_EQ(entry_count(dir.path()), 1u);
}

// Whether the folder's file system can hold a file without a name (O_TMPFILE).
bool has_unnamed_files(const fs::path& folder) {
#ifdef O_TMPFILE
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
#else
    return false;
#endif
}

TEST(replacing_file_writer, without_commit_leaves_the_target_and_no_temporary_file) {
    for (const bool system_removal : {true, false}) {
        temp_dir dir;
        write_file(dir / "keep.xlsx", "original");
        // an unnamed temporary file never shows in the folder; the fallback's named one does
        const size_t while_writing = system_removal && has_unnamed_files(dir.path()) ? 1u : 2u;
        {
            replacing_file_writer writer(system_removal);
            ASSERT_TRUE(writer.open((dir / "keep.xlsx").string()));
            ASSERT_TRUE(write_text(writer, std::string(2'000'000, 'n')));  // reaches the disk
            EXPECT_EQ(entry_count(dir.path()), while_writing);
        }
        EXPECT_EQ(file_contents(dir / "keep.xlsx"), "original");
        EXPECT_EQ(entry_count(dir.path()), 1u);

        {
            replacing_file_writer writer(system_removal);
            ASSERT_TRUE(writer.open((dir / "never.xlsx").string()));
        }
        EXPECT_FALSE(fs::exists(dir / "never.xlsx"));
        EXPECT_EQ(entry_count(dir.path()), 1u);

        // both kinds replace an earlier file and create a new one
        for (const char* name : {"keep.xlsx", "fresh.xlsx"}) {
            replacing_file_writer writer(system_removal);
            ASSERT_TRUE(writer.open((dir / name).string()));
            ASSERT_TRUE(write_text(writer, "new"));
            ASSERT_TRUE(writer.commit());
            EXPECT_EQ(file_contents(dir / name), "new");
        }
        EXPECT_EQ(entry_count(dir.path()), 2u);
    }
}

// A process that ends mid-save leaves no temporary file: the unnamed file dies with it, even
// under SIGKILL; the fallback's named file is removed by every signal that ends the process by
// default and can be caught, before the host's own handler of a stop signal (here one that exits
// with 128 + the signal) or the default action. A signal the host handles itself and that need
// not end the process (a timer's SIGALRM) leaves the save alone.
TEST(replacing_file_writer, a_process_ended_mid_save_leaves_nothing_behind) {
    enum class ends { by_signal, by_host_exit, not_at_all };
    struct scenario {
        const char* what;
        bool system_removal;
        int signal;
        bool host_handler;
        ends end;
    };
    std::vector<scenario> cases = {
        {"unnamed, SIGKILL", true, SIGKILL, false, ends::by_signal},
        {"named, SIGTERM, default action", false, SIGTERM, false, ends::by_signal},
        {"named, SIGINT, host handler", false, SIGINT, true, ends::by_host_exit},
        {"named, SIGHUP, host handler", false, SIGHUP, true, ends::by_host_exit},
        {"named, SIGALRM, host handler that returns", false, SIGALRM, true, ends::not_at_all},
    };
    for (const int signal : {SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGXCPU,
                             SIGVTALRM, SIGPROF, SIGABRT, SIGRTMIN + 1}) {
        cases.push_back({"named, default action", false, signal, false, ends::by_signal});
    }
    for (const scenario& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + strsignal(c.signal));
        temp_dir dir;
        if (c.system_removal && !has_unnamed_files(dir.path())) continue;
        write_file(dir / "out.xlsx", "earlier");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit no_core{0, 0};  // the signals that dump one leave none in the folder
            ::setrlimit(RLIMIT_CORE, &no_core);
            if (c.host_handler) {
                struct sigaction host {};
                host.sa_handler = c.end == ends::not_at_all ? [](int) {} : [](int signal) {
                    ::_exit(128 + signal);
                };
                ::sigaction(c.signal, &host, nullptr);
            }
            replacing_file_writer writer(c.system_removal);
            if (!writer.open((dir / "out.xlsx").string())) ::_exit(1);
            if (!write_text(writer, std::string(3'000'000, 'p'))) ::_exit(1);
            ::kill(::getpid(), c.signal);
            if (c.end != ends::not_at_all) ::_exit(2);  // not reached
            ::_exit(writer.commit() ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        switch (c.end) {
            case ends::by_signal:
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
                break;
            case ends::by_host_exit:
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal) << status;
                break;
            case ends::not_at_all:
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                break;
        }
        EXPECT_EQ(file_contents(dir / "out.xlsx"),
                  c.end == ends::not_at_all ? std::string(3'000'000, 'p') : "earlier");
        EXPECT_EQ(entry_count(dir.path()), 1u);
    }
}

TEST(replacing_file_writer, refuses_targets_it_must_not_replace) {
    temp_dir dir;
    write_file(dir / "readonly.xlsx", "locked");
    fs::permissions(dir / "readonly.xlsx",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(dir / "folder.xlsx");

    const std::pair<fs::path, int> targets[] = {{dir / "readonly.xlsx", EACCES},
                                                {dir / "folder.xlsx", EISDIR},
                                                {dir / "missing" / "x.xlsx", ENOENT}};
    for (const auto& [target, error] : targets) {
        replacing_file_writer writer;
        EXPECT_FALSE(writer.open(target.string())) << target;
        EXPECT_EQ(writer.error(), std::strerror(error)) << target;
        EXPECT_FALSE(write_text(writer, "x"));
        EXPECT_FALSE(writer.commit());
        EXPECT_EQ(writer.error(), std::strerror(error)) << "the first failure's reason stays";
    }
    replacing_file_writer unnamed;
    EXPECT_FALSE(unnamed.open(""));
    EXPECT_EQ(unnamed.error(), "the path names no file");
    EXPECT_EQ(file_contents(dir / "readonly.xlsx"), "locked");
    EXPECT_EQ(entry_count(dir.path()), 2u);
}

// The path the engine takes when saving: an archive streamed through the writer.
TEST(replacing_file_writer, receives_an_archive_from_the_zip_writer) {
    temp_dir dir;
    const fs::path target = dir / "book.xlsx";
    const std::string sheet(5'000'000, 'q');
    replacing_file_writer writer;
    ASSERT_TRUE(writer.open(target.string()));
    const std::vector<zip::output_entry> entries = {{"a.xml", "<a/>"}, {"sheet.xml", sheet}};
    ASSERT_EQ(zip::write_archive(entries, writer), zip::zip_status::ok);
    ASSERT_TRUE(writer.commit());

    const testing::package_view package = testing::package_view::from_file(target);
    ASSERT_EQ(package.status(), zip::zip_status::ok);
    EXPECT_EQ(package.part("a.xml"), "<a/>");
    EXPECT_TRUE(package.part("sheet.xml") == sheet);
}

TEST(physical_memory_bytes, reports_the_machine_memory) {
    EXPECT_GT(physical_memory_bytes(), uint64_t{64} << 20);
}

#if defined(__linux__)
// A run pinned to one processor (taskset -c N) is told one, not the machine's count, so the
// engine starts no threads it cannot run.
TEST(usable_processors, follow_the_affinity_the_process_runs_under) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(usable_processors(), static_cast<unsigned>(CPU_COUNT(&allowed)));

    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned pinned = usable_processors();
    ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(pinned, 1u);
}
#endif

}  // namespace
}  // namespace tavrel::platform
