// The output name and the save: where the copy goes, and what a failed save leaves behind.
#include <sys/stat.h>

#include "filter/filtered_path.h"
#include "filter_fixture.h"
#include "workbook/workbook.h"

namespace tavrel::testing {
namespace {

// Spelled as UTF-8 bytes, one underscore and three characters of three bytes each, so size() is
// 10; the lengths below count bytes, not characters.
const std::string kMark = "_\xE5\xB7\xB2\xE8\xBF\x87\xE6\xBB\xA4";

// The mark goes in front of a workbook extension, which keeps its own spelling; any other name
// stays whole and gets the mark and a lower-case .xlsx after it. So "book.xlsm.bak" keeps both its
// dots, and ".xlsx" counts as an extension with an empty name before it.
TEST(save_path, filtered_path_rule) {
    struct scenario {
        std::string source, output;
    } cases[] = {
        {"D:\\data\\report.xlsx", "D:\\data\\report" + kMark + ".xlsx"},
        // folders never change, and only the last extension counts
        {"D:\\old.xlsx\\report.xlsx", "D:\\old.xlsx\\report" + kMark + ".xlsx"},
        {"/old.XLSX/report", "/old.XLSX/report" + kMark + ".xlsx"},
        {"report.xlsx.xlsx", "report.xlsx" + kMark + ".xlsx"},
        // every workbook extension is kept, in any letter case, so Excel still opens the copy
        {"REPORT.XLSX", "REPORT" + kMark + ".XLSX"},
        {"book.Xlsx", "book" + kMark + ".Xlsx"},
        {"book.xlsm", "book" + kMark + ".xlsm"},
        {"book.XLSM", "book" + kMark + ".XLSM"},
        {"plan.xltx", "plan" + kMark + ".xltx"},
        {"plan.xlTm", "plan" + kMark + ".xlTm"},
        // anything else gets a new extension
        {"book.xls", "book.xls" + kMark + ".xlsx"},
        {"book.xlsm.bak", "book.xlsm.bak" + kMark + ".xlsx"},
        {".xlsx", kMark + ".xlsx"},
        {"", kMark + ".xlsx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter::FilteredPath(c.source), c.output) << c.source;
        // A name equal to the source's would make the save write over the workbook it came from.
        EXPECT_NE(filter::FilteredPath(c.source), c.source);
        char buffer[256];
        // The C function returns the length without the closing zero but does write that zero, as
        // the string built from the buffer on the next line relies on it.
        EXPECT_EQ(TavrelFilteredPath(c.source.c_str(), buffer, sizeof buffer), c.output.size());
        EXPECT_EQ(std::string(buffer), c.output);
    }
    // A null buffer of size 0 asks for the length alone, so a caller can size its buffer first: 6
    // bytes of "a.xlsx" and 10 of the mark give 16.
    EXPECT_EQ(TavrelFilteredPath("a.xlsx", nullptr, 0),
              std::string("a.xlsx").size() + kMark.size());
}

TEST(save_path, upper_case_extension_leaves_the_source_alone) {
    temp_dir dir;
    std::string bytes = build_workbook(column_of({rich_item({{"x", 12}})}));
    write_file(dir / "BOOK.XLSX", bytes);
    int32_t progress = 0, total = 0;
    EXPECT_EQ(exFilter((dir / "BOOK.XLSX").string().c_str(), 0, "A", 5, &progress, &total),
              FilterOk);
    // Compared byte for byte, since a source that was rewritten could still open as a workbook.
    EXPECT_EQ(file_contents(dir / "BOOK.XLSX"), bytes);
    EXPECT_TRUE(std::filesystem::exists(dir / ("BOOK" + kMark + ".XLSX")));
}

// Folder of a given length so that the output path has an exact byte count.
std::filesystem::path folder_for_output_length(const temp_dir& dir, size_t output_bytes) {
    // output = <dir>/<pad>/b_已过滤.xlsx
    size_t fixed = dir.path().string().size() + 2 + std::string("b" + kMark + ".xlsx").size();
    // The 2 in the fixed part stands for the two slashes, and the file name takes 16 bytes. With a
    // temp folder path of 20 bytes and 207 wanted, the pad is 207 - 38 = 169 letters. The
    // subtraction is unsigned, so output_bytes must not be below the fixed part.
    auto folder = dir / std::string(output_bytes - fixed, 'p');
    std::filesystem::create_directories(folder);
    return folder;
}

// The two lengths sit on either side of the limit: 207 bytes still saves and 208 fails. The limit
// applies to the whole output path, folder included, in bytes.
TEST(save_path, output_path_limit_is_207_bytes) {
    std::string bytes = build_workbook(column_of({rich_item({{"x", 12}})}));
    for (size_t length : {size_t{207}, size_t{208}}) {
        // A new folder for each length, so that the entry count at the end sees the files of one
        // run.
        temp_dir dir;
        auto folder = folder_for_output_length(dir, length);
        write_file(folder / "b.xlsx", bytes);
        int32_t progress = 0, total = 0;
        auto result = exFilter((folder / "b.xlsx").string().c_str(), 0, "A", 5, &progress, &total);
        auto output = folder / ("b" + kMark + ".xlsx");
        // Checks the helper's arithmetic; were the length off, the expectations below would test
        // some other limit.
        ASSERT_EQ(output.string().size(), length);
        EXPECT_EQ(result, length == 207 ? FilterOk : FilterSaveFailed);
        EXPECT_EQ(std::filesystem::exists(output), length == 207);
        // Two entries are the source and its copy, one is the source alone: a failed save must
        // leave no partial or temporary file either.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}),
                  length == 207 ? 2 : 1);
    }
}

TEST(save_target, earlier_output_is_replaced_but_a_read_only_one_fails_untouched) {
    temp_dir dir;
    write_file(dir / "a.xlsx", build_workbook(column_of({rich_item({{"x", 12}})})));
    auto output = dir / ("a" + kMark + ".xlsx");
    // Not a workbook at all, so the save must replace an earlier output without having to read it.
    write_file(output, "old");
    int32_t progress = 0, total = 0;
    EXPECT_EQ(exFilter((dir / "a.xlsx").string().c_str(), 0, "A", 5, &progress, &total), FilterOk);
    EXPECT_NE(file_contents(output), "old");

    // The file turns read-only while its folder stays writable. On POSIX a rename over it needs
    // write permission for the folder alone and would succeed, yet the save has to fail here and
    // keep the old bytes.
    write_file(output, "kept");
    ::chmod(output.string().c_str(), 0444);
    EXPECT_EQ(exFilter((dir / "a.xlsx").string().c_str(), 0, "A", 5, &progress, &total),
              FilterSaveFailed);
    // Progress reaches the total even when the save fails, so a caller that polls the two numbers
    // sees the run end.
    EXPECT_EQ(progress, total);
    EXPECT_EQ(file_contents(output), "kept");
    ::chmod(output.string().c_str(), 0644);
    // The source and the kept output, with no temporary file beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

    std::filesystem::remove(output);
    // The earlier output has to go first, as a folder can't be created where a file has the name.
    // The two entries counted below are then the source and this folder.
    std::filesystem::create_directory(output);  // a folder in the way
    EXPECT_EQ(exFilter((dir / "a.xlsx").string().c_str(), 0, "A", 5, &progress, &total),
              FilterSaveFailed);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// The mark belongs to the file name even when a folder above it ends in .xlsx, so the copy lands
// inside "in.xlsx", next to its source.
TEST(save_target, a_folder_named_like_a_workbook_is_kept) {
    temp_dir dir;
    std::filesystem::create_directories(dir / "in.xlsx");
    write_file(dir / "in.xlsx" / "a.xlsx", build_workbook(column_of({plain_item("x")})));
    int32_t progress = 0, total = 0;
    EXPECT_EQ(exFilter((dir / "in.xlsx" / "a.xlsx").string().c_str(), 0, "A", 5, &progress, &total),
              FilterOk);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "in.xlsx" / ("a" + kMark + ".xlsx")));
}

// The shared strings' compressed bytes are given back while the call runs and read again from
// the source when the copy is written: a source changed or gone by then fails the save, and no
// copy is left, rather than one written from other bytes.
TEST(save_target, a_source_changed_before_the_save_fails_it) {
    // The order matters: the workbook is opened, counted and edited while the source is whole,
    // then the source changes, and the save comes last.
    std::vector<std::string> items;
    // The varying numbers keep the strings from compressing to almost nothing, as the part has to
    // stay above the size checked below.
    for (int i = 0; i < 10000; ++i)
        items.push_back(plain_item("item " + std::to_string(i * 7919) + " of many"));
    const std::string source = build_workbook(column_of(items));
    enum class change { none, other_bytes, removed };
    for (change c : {change::none, change::other_bytes, change::removed}) {
        SCOPED_TRACE(static_cast<int>(c));
        temp_dir dir;
        const auto path = dir / "a.xlsx", output = dir / "b.xlsx";
        write_file(path, source);
        workbook::Workbook wb;
        ASSERT_TRUE(workbook::OpenWorkbook(path.string(), wb));
        ASSERT_EQ(workbook::CountSheetRows(wb, "Sheet1"), 10000);
        // Without this size the changed and removed cases might pass or fail for another reason,
        // so the test stops here if the part is too small.
        ASSERT_GT(wb.pkg.find("xl/sharedStrings.xml")->data.size(), zip::kMinReusedBytes);
        ASSERT_TRUE(workbook::SetCellRuns(wb, "Sheet1", "A1", {workbook::TextRun{"new", {}}}));
        if (c == change::other_bytes) {
            // a byte well inside the shared strings' compressed data, past their local header
            std::string changed = source;
            // The first match is the name in the local header, 20 bytes long, so 1000 bytes on is
            // well past it. The XOR with a nonzero value is certain to change the byte, and the
            // file keeps its length, so a check of the size alone would miss it.
            changed[changed.find("xl/sharedStrings.xml") + 1000] ^= 0x55;
            write_file(path, changed);
        } else if (c == change::removed) {
            std::filesystem::remove(path);
        }
        std::string why;
        EXPECT_EQ(workbook::SaveWorkbookAs(wb, output.string(), &why), c == change::none);
        if (c == change::none) {
            filtered copy;
            copy.output.emplace(package_view::from_file(output));
            EXPECT_EQ(copy.text_of("A1"), "new");
            // Item 7919 is the one made for i = 1, which the edit of A1 didn't touch: it shows
            // that the strings read again from the source reached the copy.
            EXPECT_NE(copy.part("xl/sharedStrings.xml").find("<t>item 7919 of many</t>"),
                      std::string::npos);
        } else {
            // A changed source and a missing one give the same reason.
            EXPECT_NE(why.find("source workbook changed"), std::string::npos) << why;
            EXPECT_FALSE(std::filesystem::exists(output));
        }
    }
}

}  // namespace
}  // namespace tavrel::testing
