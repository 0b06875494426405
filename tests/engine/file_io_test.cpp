#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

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
    EXPECT_EQ(read_file((dir / "folder").string(), out, 100), read_status::is_directory);
    EXPECT_EQ(read_file(std::string("a\0b", 3), out, 100), read_status::not_found);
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

TEST(replacing_file_writer, without_commit_leaves_the_target_and_no_temporary_file) {
    temp_dir dir;
    write_file(dir / "keep.xlsx", "original");
    {
        replacing_file_writer writer;
        ASSERT_TRUE(writer.open((dir / "keep.xlsx").string()));
        ASSERT_TRUE(write_text(writer, std::string(2'000'000, 'n')));  // reaches the disk
        EXPECT_EQ(entry_count(dir.path()), 2u);
    }
    EXPECT_EQ(file_contents(dir / "keep.xlsx"), "original");
    EXPECT_EQ(entry_count(dir.path()), 1u);

    {
        replacing_file_writer writer;
        ASSERT_TRUE(writer.open((dir / "never.xlsx").string()));
    }
    EXPECT_FALSE(fs::exists(dir / "never.xlsx"));
    EXPECT_EQ(entry_count(dir.path()), 1u);
}

TEST(replacing_file_writer, refuses_targets_it_must_not_replace) {
    temp_dir dir;
    write_file(dir / "readonly.xlsx", "locked");
    fs::permissions(dir / "readonly.xlsx",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(dir / "folder.xlsx");

    for (const fs::path& target :
         {dir / "readonly.xlsx", dir / "folder.xlsx", dir / "missing" / "x.xlsx"}) {
        replacing_file_writer writer;
        EXPECT_FALSE(writer.open(target.string())) << target;
        EXPECT_FALSE(write_text(writer, "x"));
        EXPECT_FALSE(writer.commit());
    }
    replacing_file_writer unnamed;
    EXPECT_FALSE(unnamed.open(""));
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

}  // namespace
}  // namespace tavrel::platform
