// The output name and the save: where the copy goes, and what a failed save leaves behind.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "call/filtered_path.h"
#include "filter_fixture.h"
#include "workbook/workbook.h"
#include "zip/block_reuse.h"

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

// The texts of column A, row by row, of a filtered copy: each item's plain text or its runs'.
std::vector<std::string> column_texts(const filtered& copy, size_t rows) {
    std::vector<std::string> items;
    pugi::xml_document doc;
    const std::string xml = copy.part("xl/sharedStrings.xml");
    doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    for (pugi::xml_node si : doc.document_element().children("si")) {
        std::string& text = items.emplace_back(si.child("t").text().get());
        for (pugi::xml_node r : si.children("r")) text += r.child("t").text().get();
    }
    const auto cells = copy.cells();
    std::vector<std::string> texts;
    for (size_t row = 1; row <= rows; ++row) {
        const auto cell = cells.find("A" + std::to_string(row));
        if (cell == cells.end() || cell->second.t != "s") break;
        const size_t index = std::stoul(cell->second.v);
        if (index >= items.size()) break;
        texts.push_back(items[index]);
    }
    return texts;
}

// Whether Python's zipfile reads every entry back with its CRC; true where there is no python3.
bool python_accepts(const std::filesystem::path& archive) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) return true;
    const std::string command =
        "python3 -c \"import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is "
        "not None)\" '" +
        archive.string() + "'";
    return std::system(command.c_str()) == 0;
}

// A saved copy read back, each entry checked against its recorded size and CRC, by this reader
// and by Python's.
filtered read_back(const std::filesystem::path& output) {
    filtered copy;
    copy.output.emplace(package_view::from_file(output));
    for (const zip::entry& e : copy.output->entries()) {
        EXPECT_TRUE(copy.output->part(e.name)) << e.name;
    }
    EXPECT_TRUE(python_accepts(output));
    return copy;
}

std::vector<std::string> many_items(int count) {
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i)
        items.push_back(plain_item("item " + std::to_string(i * 7919) + " of many"));
    return items;
}

// The shared strings' compressed bytes are given back while the call runs and read again from
// the source when the copy is written. A source changed or gone by then costs only their reuse:
// the items, still held, are compressed again, and the copy holds the same strings.
TEST(save_target, a_source_changed_before_the_save_still_gives_the_whole_copy) {
    constexpr int kRows = 20000;
    const std::string source = build_workbook(column_of(many_items(kRows)));
    std::optional<std::string> unchanged_strings;
    enum class change { none, inside_the_strings, removed };
    for (change c : {change::none, change::inside_the_strings, change::removed}) {
        SCOPED_TRACE(static_cast<int>(c));
        temp_dir dir;
        const auto path = dir / "a.xlsx", output = dir / "b.xlsx";
        write_file(path, source);
        workbook::Workbook wb;
        ASSERT_TRUE(workbook::OpenWorkbook(path.string(), wb));
        ASSERT_EQ(workbook::CountSheetRows(wb, "Sheet1"), kRows);
        ASSERT_TRUE(workbook::SetCellRuns(wb, "Sheet1", "A1", {workbook::TextRun{"new", {}}}));
        // the save would copy source blocks for the items: what a change takes away
        const workbook::package_part& strings = *wb.find_part("xl/sharedStrings.xml");
        ASSERT_TRUE(wb.shared_strings_blocks());
        const auto pieces = wb.shared_strings_blocks()->pieces(strings.data);
        ASSERT_TRUE(
            std::any_of(pieces.begin(), pieces.end(), [](const auto& p) { return p.reused; }));
        if (c == change::inside_the_strings) {
            // a byte well inside the shared strings' compressed data, past their local header
            std::string changed = source;
            changed[changed.find("xl/sharedStrings.xml") + 1000] ^= 0x55;
            write_file(path, changed);
        } else if (c == change::removed) {
            std::filesystem::remove(path);
        }

        std::string why;
        ASSERT_TRUE(workbook::SaveWorkbookAs(wb, output.string(), &why)) << why;
        const filtered copy = read_back(output);
        ASSERT_EQ(copy.output->status(), zip::zip_status::ok);
        const std::vector<std::string> texts = column_texts(copy, kRows);
        ASSERT_EQ(texts.size(), size_t{kRows});
        EXPECT_EQ(texts[0], "new");
        for (int row = 1; row < kRows; ++row) {
            ASSERT_EQ(texts[row], "item " + std::to_string(row * 7919) + " of many") << row;
        }
        EXPECT_EQ(copy.items().size(), size_t{kRows} + 1);  // the source's items and the added one
        const std::string written = copy.part("xl/sharedStrings.xml");
        if (!unchanged_strings) unchanged_strings = written;
        EXPECT_TRUE(written == *unchanged_strings);
    }
}

// A sheet that is not rewritten, read by the call or not, is copied as its compressed bytes,
// which are given back while the call runs (being large enough to be worth it) and read again
// from the source by the save. A source changed or gone by then costs only the copy: the
// sheet's inflated bytes, still held, are compressed again.
TEST(save_target, a_sheet_not_rewritten_survives_a_source_changed_before_the_save) {
    book_description book = column_of(many_items(100));
    std::string numbers;
    // enough rows for the sheet's compressed bytes to be given back
    for (unsigned row = 1; row <= 12000; ++row) {
        const std::string ref = "B" + std::to_string(row);
        numbers += row_xml(row, number_cell(ref, std::to_string(row * 7919 % 100003)));
    }
    book.sheets.push_back({"Numbers", numbers, "", ""});
    const std::string source = build_workbook(book);
    std::string sheet2;
    for (const part& p : workbook_parts(book)) {
        if (p.name == "xl/worksheets/sheet2.xml") sheet2 = p.data;
    }
    ASSERT_FALSE(sheet2.empty());
    for (const bool read : {false, true}) {
        for (const bool removed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "read " << read << ", removed " << removed);
            temp_dir dir;
            const auto path = dir / "a.xlsx", output = dir / "b.xlsx";
            write_file(path, source);
            workbook::Workbook wb;
            ASSERT_TRUE(workbook::OpenWorkbook(path.string(), wb));
            if (read) {
                ASSERT_EQ(workbook::CountSheetRows(wb, "Numbers"), 12000);
            }
            ASSERT_EQ(workbook::CountSheetRows(wb, "Sheet1"), 100);
            ASSERT_TRUE(workbook::SetCellRuns(wb, "Sheet1", "A1", {workbook::TextRun{"new", {}}}));
            if (removed) {
                std::filesystem::remove(path);
            } else {
                // the second sheet's own compressed bytes change: they are what the save reads
                std::string changed = source;
                changed[changed.find("xl/worksheets/sheet2.xml") + 200] ^= 0x55;
                write_file(path, changed);
            }
            std::string why;
            ASSERT_TRUE(workbook::SaveWorkbookAs(wb, output.string(), &why)) << why;
            const filtered copy = read_back(output);
            ASSERT_EQ(copy.output->status(), zip::zip_status::ok);
            EXPECT_TRUE(copy.part("xl/worksheets/sheet2.xml") == sheet2);
            EXPECT_EQ(column_texts(copy, 1), std::vector<std::string>{"new"});
        }
    }
}

// A part read again in windows from its compressed bytes, which the package gave back at open:
// they are read back for the length of the reading, which a change of the file once it has
// begun does not touch, and a change before it is told (no reading, and the source changed).
TEST(save_target, a_part_read_in_windows_holds_its_compressed_bytes_while_it_reads) {
    const std::string source = build_workbook(column_of(many_items(20000)));
    enum class change { none, during, before };
    for (change c : {change::none, change::during, change::before}) {
        SCOPED_TRACE(static_cast<int>(c));
        temp_dir dir;
        const auto path = dir / "a.xlsx";
        write_file(path, source);
        workbook::package pkg;
        ASSERT_TRUE(pkg.open(path.string()));
        workbook::package_part& strings = *pkg.find("xl/sharedStrings.xml");
        ASSERT_GE(strings.entry->compressed.size(), size_t{64} << 10);  // given back at open
        std::string changed = source;
        changed[changed.find("xl/sharedStrings.xml") + 1000] ^= 0x55;
        if (c == change::before) write_file(path, changed);
        const auto reading = pkg.read_in_windows(strings, 16384);
        if (c == change::before) {
            EXPECT_FALSE(reading);
            EXPECT_TRUE(pkg.source_changed());
            continue;
        }
        ASSERT_TRUE(reading);
        if (c == change::during) write_file(path, changed);
        std::string joined;
        std::string_view window;
        while (reading->next(window) == zip::zip_status::ok && !window.empty()) joined += window;
        EXPECT_TRUE(joined == strings.data);
        EXPECT_FALSE(pkg.source_changed());
    }
}

}  // namespace
}  // namespace tavrel::testing
