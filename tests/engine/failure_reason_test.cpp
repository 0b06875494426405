// exFilterEx: the reason each kind of failure reports, on small files built here, and that it
// runs the same filter as exFilter (same result, same output) with an output path of its own.
#include <tavrel/engine.h>

#include <algorithm>
#include <array>
#include <functional>

#include "filter_fixture.h"

namespace tavrel::testing {
namespace {

// Writes `value` little-endian over `width` bytes at `at`.
void patch_le(std::string& bytes, size_t at, uint64_t value, size_t width) {
    // Overwrites in place and never grows the string, so the caller must have made it at least `at
    // + width` bytes long. 0xFFFE over 2 bytes is stored as FE FF.
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A compound file (version 3, 512-byte sectors) whose directory lists `streams` after the
// root entry: sector 0 holds the FAT, sector 1 the directory.
std::string compound_file(const std::vector<std::u16string>& streams) {
    constexpr size_t kSector = 512;
    // One header block and two sectors. Sector n starts at (n + 1) * 512, so the FAT is at 512 and
    // the directory at 1024. The zero fill supplies the fields not patched below.
    std::string file(kSector * 3, '\0');
    const std::string signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    file.replace(0, signature.size(), signature);
    patch_le(file, 0x18, 0x3E, 2);        // minor version
    patch_le(file, 0x1A, 3, 2);           // major version
    patch_le(file, 0x1C, 0xFFFE, 2);      // byte order
    // The shift must agree with kSector: 1 << 9 is 512. The mini sector shift of 6 gives 64 bytes
    // in the same way.
    patch_le(file, 0x1E, 9, 2);           // sector shift
    patch_le(file, 0x20, 6, 2);           // mini sector shift
    patch_le(file, 0x2C, 1, 4);           // FAT sectors
    patch_le(file, 0x30, 1, 4);           // first directory sector
    patch_le(file, 0x38, 0x1000, 4);      // mini stream cut-off
    patch_le(file, 0x3C, 0xFFFFFFFE, 4);  // no mini FAT
    patch_le(file, 0x44, 0xFFFFFFFE, 4);  // no DIFAT sectors
    // The header's own list of FAT sectors: the first slot names sector 0, the others are marked
    // unused. 0x4C + 4 * 109 is 512, so the list runs exactly to the end of the header.
    for (size_t i = 0; i < 109; ++i) patch_le(file, 0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF, 4);
    const size_t fat = kSector;
    // All 128 entries are first marked free, and only then are the two used sectors filled in. In
    // the other order this loop would wipe them out.
    for (size_t i = 0; i < kSector / 4; ++i) patch_le(file, fat + 4 * i, 0xFFFFFFFF, 4);
    patch_le(file, fat, 0xFFFFFFFD, 4);      // sector 0: the FAT itself
    patch_le(file, fat + 4, 0xFFFFFFFE, 4);  // sector 1: the directory, one sector long
    std::vector<std::u16string> names{u"Root Entry"};
    names.insert(names.end(), streams.begin(), streams.end());
    // Directory entries are 128 bytes, so one sector holds four: the root and up to three streams.
    // Names beyond that are left out, which keeps the writes inside the file.
    for (size_t i = 0; i < names.size() && i < 4; ++i) {
        const size_t entry = 2 * kSector + 128 * i;
        for (size_t c = 0; c < names[i].size(); ++c) patch_le(file, entry + 2 * c, names[i][c], 2);
        // The length is in bytes and counts the terminating null, which the zero fill already
        // provides: "Book" gives 2 * (4 + 1) = 10. The name field ends at 0x40, so a name can have
        // 31 UTF-16 units and its null at most.
        patch_le(file, entry + 0x40, 2 * (names[i].size() + 1), 2);
        file[entry + 0x42] = static_cast<char>(i == 0 ? 5 : 2);  // root storage, streams
    }
    return file;
}

// The shared-string table has a single item, index 0, with a run "keep" of size 12 and a run
// "drop" of size 3. The threshold of 5 that run_ex passes lies between the two. `extra` lets a
// case add a faulty part to a book that is otherwise sound.
std::string one_sheet_book(std::string sheet_data, std::vector<part> extra = {}) {
    book_description book;
    book.sheets = {{"Sheet1", std::move(sheet_data)}};
    book.shared_strings = shared_strings_xml({rich_item({{"keep", 12}, {"drop", 3}})});
    book.extra_parts = std::move(extra);
    return build_workbook(book);
}

// Cell A1 points at shared item 0. Tests call this again to get the expected bytes of a source
// file, so it has to build the same bytes on each call.
std::string good_book() {
    return one_sheet_book(row_xml(1, shared_cell("A1", 0)));
}

// Sets the compression method of entry `name` in its local and central headers.
void set_method(std::string& package, std::string_view name, uint16_t method) {
    // The method is stored twice for an entry, and both copies are changed so that the two headers
    // still agree. The entry's data stays as it was written.
    for (std::string_view signature :
         {std::string_view("PK\x03\x04", 4), std::string_view("PK\x01\x02", 4)}) {
        // The third signature byte is 1 in a central header and 3 in a local one. It selects the
        // offsets below: name at 46 or 30, name length at 28 or 26, method at 10 or 8.
        const bool central = signature[2] == 1;
        // The search goes through the bytes and not from record to record, so a signature may also
        // turn up by chance inside entry data. The name comparison below filters such matches out.
        for (size_t at = package.find(signature); at != std::string::npos;
             at = package.find(signature, at + 1)) {
            const size_t name_at = at + (central ? 46 : 30);
            // The shift binds tighter than the `|`, so this is the low byte joined with the high
            // byte times 256. The casts keep a char of 0x80 or more from being sign-extended into
            // a huge length.
            const size_t name_size = static_cast<uint8_t>(package[at + (central ? 28 : 26)]) |
                                     static_cast<uint8_t>(package[at + (central ? 29 : 27)]) << 8;
            if (std::string_view(package).substr(name_at, name_size) == name) {
                patch_le(package, at + (central ? 10 : 8), method, 2);
            }
        }
    }
}

// Declares each entry 4 GiB large in the central directory: together over any budget.
std::string over_budget_book() {
    std::string bytes = one_sheet_book(row_xml(1, shared_cell("A1", 0)));
    const std::string signature("PK\x01\x02", 4);
    // Offset 24 of a central header is the uncompressed size. 0xFFFFFFF0 is just short of 4 GiB;
    // 0xFFFFFFFF would instead mean that the real size is in a ZIP64 field. The local headers and
    // the data keep their true sizes, so the test file itself stays small.
    for (size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 1)) {
        patch_le(bytes, at + 24, 0xFFFFFFF0, 4);
    }
    return bytes;
}

// One row of the table: the bytes to write to disk, the zero-based sheet to ask for, and what must
// be reported. An empty `detail` places no demand on the text, because searching for an empty
// string always succeeds.
struct reason_case {
    const char* name;
    std::string file;
    int32_t sheet_index;
    FilterResult result;
    int32_t reason;
    const char* detail;  // a part of the detail
};

// A book whose shared-string table breaks off after its first item.
std::string broken_table_book() {
    // A1 uses item 0, which is complete, and the case still expects the open to fail: damage
    // further on in the table counts even when no cell refers to it.
    book_description book;
    book.sheets = {{"Sheet1", row_xml(1, shared_cell("A1", 0))}};
    book.shared_strings = shared_strings_xml({rich_item({{"keep", 12}})}) + "<si><t>cut";
    return build_workbook(book);
}

std::vector<reason_case> reason_cases() {
    // Shared by two cases. The first half of it still starts like a ZIP but has lost the directory
    // at its end, hence "truncated" and not "not a ZIP". The whole book, asked for sheet index 3,
    // has only one sheet to offer.
    const std::string book = good_book();
    // The byte 0x07 is 111 in its low three bits: the lowest says "last block", the next two give
    // block type 3. It is stored under method 99 so that the builder's bytes stay as given, and
    // set_method then relabels the entry as Deflate (8).
    std::string bad_deflate = one_sheet_book(row_xml(1, shared_cell("A1", 0)),
                                             {{"xl/media/blob.bin", "\x07", uint16_t{99}}});
    set_method(bad_deflate, "xl/media/blob.bin", 8);  // block type 3 does not exist
    // Damage to the container or to parts read while opening expects FilterOpenFailed; a missing
    // workbook or sheet and faults in the sheet itself expect FilterRowsFailed. The compound file
    // cut to 700 bytes keeps its header and 188 bytes of FAT but loses the directory at 1024, so
    // no stream name can tell what it is. XL/media/a.bin and xl/media/A.bin count as one part
    // because part names ignore ASCII letter case.
    return {
        {"not a ZIP", "just some text, not a workbook", 0, FilterOpenFailed, TavrelReasonNotZip,
         ""},
        {"empty file", "", 0, FilterOpenFailed, TavrelReasonNotZip, ""},
        {"legacy workbook", compound_file({u"Workbook", u"\x05SummaryInformation"}), 0,
         FilterOpenFailed, TavrelReasonLegacyWorkbook, ""},
        {"Excel 5 workbook", compound_file({u"Book"}), 0, FilterOpenFailed,
         TavrelReasonLegacyWorkbook, ""},
        {"password-protected", compound_file({u"EncryptionInfo", u"EncryptedPackage"}), 0,
         FilterOpenFailed, TavrelReasonPasswordProtected, ""},
        {"another compound file", compound_file({u"WordDocument"}), 0, FilterOpenFailed,
         TavrelReasonNotZip, ""},
        {"compound signature only", compound_file({}).substr(0, 700), 0, FilterOpenFailed,
         TavrelReasonNotZip, ""},
        {"truncated download", book.substr(0, book.size() / 2), 0, FilterOpenFailed,
         TavrelReasonTruncated, ""},
        {"CRC mismatch",
         one_sheet_book(row_xml(1, shared_cell("A1", 0)),
                        {{"docProps/app.xml", "<Properties/>", {}, 0, uint32_t{1234}}}),
         0, FilterOpenFailed, TavrelReasonDamagedEntry, "docProps/app.xml (CRC-32)"},
        {"Deflate error", bad_deflate, 0, FilterOpenFailed, TavrelReasonDamagedEntry,
         "xl/media/blob.bin (Deflate)"},
        {"unknown method",
         one_sheet_book(row_xml(1, shared_cell("A1", 0)),
                        {{"xl/media/x.bin", "abc", uint16_t{12}}}),
         0, FilterOpenFailed, TavrelReasonUnsupportedEntry, "xl/media/x.bin (compression method)"},
        {"ZIP encryption",
         one_sheet_book(row_xml(1, shared_cell("A1", 0)), {{"xl/media/y.bin", "abc", {}, 1}}), 0,
         FilterOpenFailed, TavrelReasonUnsupportedEntry, "xl/media/y.bin (encrypted)"},
        {"over the memory budget", over_budget_book(), 0, FilterOpenFailed,
         TavrelReasonOverMemoryBudget, ""},
        {"a package of another document",
         build_package({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", "<w/>"}}), 0,
         FilterRowsFailed, TavrelReasonNoWorkbook, ""},
        {"no such sheet", book, 3, FilterRowsFailed, TavrelReasonNoSuchSheet,
         "the workbook has 1 sheet(s)"},
        {"broken sheet XML", one_sheet_book(row_xml(1, shared_cell("A1", 0)) + "<row r=\"2\">"), 0,
         FilterRowsFailed, TavrelReasonBrokenSheet, "xl/worksheets/sheet1.xml at byte "},
        {"two entries of one part name",
         one_sheet_book(row_xml(1, shared_cell("A1", 0)),
                        {{"XL/media/a.bin", "one"}, {"xl/media/A.bin", "two"}}),
         0, FilterOpenFailed, TavrelReasonDamagedZip, "xl/media/A.bin (two entries"},
        {"two entries sharing bytes",
         build_overlapping_package(workbook_parts({{{"Sheet1", row_xml(1, shared_cell("A1", 0))}},
                                                   shared_strings_xml({rich_item({{"keep", 12}})}),
                                                   std::nullopt,
                                                   {{"xl/media/blob.bin", "x"}}}),
                                   "xl/worksheets/sheet1.xml", "xl/media/blob.bin"),
         0, FilterOpenFailed, TavrelReasonDamagedZip,
         "xl/worksheets/sheet1.xml (shares bytes with another entry)"},
        {"shared strings broken part-way", broken_table_book(), 0, FilterOpenFailed,
         TavrelReasonBrokenPart, "xl/sharedStrings.xml"},
        {"bad row number", one_sheet_book("<row r=\"x\"><c r=\"A1\"><v>1</v></c></row>"), 0,
         FilterRowsFailed, TavrelReasonBadRowNumber, "xl/worksheets/sheet1.xml"},
    };
}

// Everything a call reports, copied out so that a test can inspect it after the options are gone.
// The counters start at -1, which shows whether the engine wrote to them.
struct ex_outcome {
    FilterResult result;
    TavrelFailure failure;
    int32_t progress = -1, total = -1;
};

// Fills in the options as a caller of the C interface would. The structure only borrows its
// pointers: `path` and `output` must stay alive until exFilterEx returns, and the results are
// written straight into `out`.
ex_outcome run_ex(const std::string& path, int32_t sheet, const char* output = nullptr) {
    ex_outcome out{};
    out.progress = out.total = -1;
    // Value-initialising left this at zero. With -1 in its place, a call that never sets a reason
    // cannot pass for one that did.
    out.failure.reason = -1;
    TavrelFilterOptions options{};
    // The engine reads the structure only as far as this size, so it has to be set;
    // options_too_short_or_missing_are_refused covers a smaller one.
    options.size = sizeof options;
    options.path = path.c_str();
    options.sheetIndex = sheet;
    options.column = "A";
    options.minSize = 5;
    options.progress = &out.progress;
    options.total = &out.total;
    options.outputPath = output;
    options.failure = &out.failure;
    out.result = exFilterEx(&options);
    return out;
}

// Runs both entry points on the same file with the same column and threshold, so a difference in
// the result can only come from the entry points.
TEST(failure_reasons, each_failure_says_why_and_exFilter_agrees_on_the_result) {
    for (const reason_case& c : reason_cases()) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that the check for a leftover output cannot be upset by a
        // file from an earlier case.
        temp_dir dir;
        const auto source = dir / "book.xlsx";
        write_file(source, c.file);
        const ex_outcome ex = run_ex(source.string(), c.sheet_index);
        EXPECT_EQ(ex.result, c.result);
        EXPECT_EQ(ex.failure.reason, c.reason);
        EXPECT_NE(std::string(ex.failure.detail).find(c.detail), std::string::npos)
            << ex.failure.detail;
        int32_t progress = -1, total = -1;
        EXPECT_EQ(exFilter(source.string().c_str(), c.sheet_index, "A", 5, &progress, &total),
                  c.result);
        // Checked after both calls: a failed run must leave the source as it was and no output
        // under the default name.
        EXPECT_EQ(file_contents(source), c.file);
        EXPECT_FALSE(std::filesystem::exists(dir / "book_已过滤.xlsx"));
    }
}

TEST(failure_reasons, broken_sheet_names_the_line_and_column) {
    const std::string broken = "\n<row r=\"1\">\n  <c r=\"A1\"><v>1</v></x>\n</row>";
    // a name with a character sheet names cannot hold leads to the sheet of its cleaned name:
    // the damage is in that sheet's part, not in the part of the name asked for
    const sheet_description sound{"Sheet:1", row_xml(1, number_cell("A1", "1"))};
    // Both cases ask for sheet index 0. In the second the broken part comes second in the book, so
    // the detail has to say sheet2.xml although the first sheet was requested.
    struct {
        std::vector<sheet_description> sheets;
        const char* detail;
    } const cases[] = {
        {{{"Sheet1", broken}}, "sheet1.xml at byte "},
        {{sound, {"Sheet1", broken}}, "sheet2.xml at byte "},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        const auto source = dir / "book.xlsx";
        book_description book;
        book.sheets = c.sheets;
        write_file(source, build_workbook(book));
        const ex_outcome ex = run_ex(source.string(), 0);
        EXPECT_EQ(ex.result, FilterRowsFailed);
        EXPECT_EQ(ex.failure.reason, TavrelReasonBrokenSheet);
        // the declaration ends line 1; the end tag that does not match opens line 4 at column 21
        EXPECT_NE(std::string(ex.failure.detail).find(c.detail), std::string::npos)
            << ex.failure.detail;
        // Only the line and column are fixed here. The byte offset also depends on how long the
        // generated start of the part is, so the check above stops at "at byte ".
        EXPECT_TRUE(std::string(ex.failure.detail).ends_with("(line 4, column 21)"))
            << ex.failure.detail;
    }
}

// The place a detail names, worked out from the part's own bytes: "at byte N (line L, column C)",
// lines and columns counted from 1, columns in bytes.
std::string place_in(std::string_view part, size_t offset) {
    const std::string_view before = part.substr(0, offset);
    const size_t line_start =
        before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    return " at byte " + std::to_string(offset) + " (line " +
           std::to_string(std::count(before.begin(), before.end(), '\n') + 1) + ", column " +
           std::to_string(offset - line_start + 1) + ")";
}

// The parts of a one-sheet book with one of them changed.
std::string book_with(book_description book, std::string_view name,
                      const std::function<std::string(std::string)>& change) {
    // The change is applied to the finished parts and before packing, so generated parts such as
    // [Content_Types].xml can be damaged too while the ZIP sizes and checksums match the new
    // bytes. The name must match exactly, or the book stays unchanged.
    std::vector<part> parts = workbook_parts(book);
    for (part& p : parts) {
        if (p.name == name) p.data = change(p.data);
    }
    return build_package(parts);
}

// Each reader that meets a part it cannot read names the part and the place in its bytes where
// it stopped: the end tag that does not match, the row whose number does not read, or the end of
// a part cut short.
TEST(failure_reasons, a_broken_part_is_named_with_the_place_the_reader_stopped) {
    book_description book;
    // The tablePart refers to rId1, which the sheet's relationships resolve to the table part.
    // Without this chain the filter would have no reference leading it to the table, and the cases
    // that damage it would have nothing to meet.
    book.sheets = {{"Sheet1", row_xml(1, shared_cell("A1", 0)), "",
                    "<tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts>"}};
    book.shared_strings = shared_strings_xml({rich_item({{"keep", 12}, {"drop", 3}})});
    const std::string rels_head =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // The target is relative to the sheet's folder: from xl/worksheets, ../tables/table1.xml leads
    // to xl/tables/table1.xml, the name used in `extra_parts` below.
    const std::string table_rel = "<Relationship Id=\"rId1\" Type=\"" +
                                  std::string(kRelationshipsNamespace) +
                                  "/table\" Target=\"../tables/table1.xml\"/>";
    // The empty table is written with a separate end tag because the "table: cut short" case cuts
    // at `</table>`; a self-closing tag would leave nothing to cut at.
    const std::string table =
        "<table xmlns=\"" + std::string(kMainNamespace) + "\" id=\"1\" ref=\"A1:A2\"></table>";
    book.extra_parts = {
        {"xl/worksheets/_rels/sheet1.xml.rels", rels_head + table_rel + "</Relationships>"},
        {"xl/tables/table1.xml", table}};
    // Cuts at the last occurrence and drops the marker with all that follows. If the marker were
    // missing, the part would come back whole and the case would no longer be about a broken part.
    const auto cut_before = [](std::string marker) {
        return [marker](std::string xml) { return xml.substr(0, xml.rfind(marker)); };
    };
    // Replaces the first occurrence only. `from` must be present, since std::string::replace
    // throws out_of_range when given the npos of a failed search.
    const auto replace = [](std::string from, std::string to) {
        return [from, to](std::string xml) { return xml.replace(xml.find(from), from.size(), to); };
    };
    // In the first case the new end tag is put on a line of its own, so the expected place is
    // column 1 of a later line and a column counted from the start of the part would not match.
    // For a bad row number the place is the start of the row's tag, not the attribute.
    const struct {
        const char* name;
        std::string part;
        std::function<std::string(std::string)> change;
        FilterResult result;
        int32_t reason;
        std::string stop;  // the place is where these bytes begin; empty: the part's end
    } cases[] = {
        {"sheet: an end tag that does not match", "xl/worksheets/sheet1.xml",
         replace("</c>", "\n</x>"), FilterRowsFailed, TavrelReasonBrokenSheet, "</x>"},
        {"sheet: cut short", "xl/worksheets/sheet1.xml", cut_before("</row>"), FilterRowsFailed,
         TavrelReasonBrokenSheet, ""},
        {"sheet: a row number that does not read", "xl/worksheets/sheet1.xml",
         replace("<row r=\"1\"", "<row r=\"one\""), FilterRowsFailed, TavrelReasonBadRowNumber,
         "<row r=\"one\""},
        {"shared strings: cut short", "xl/sharedStrings.xml", cut_before("</si>"), FilterOpenFailed,
         TavrelReasonBrokenPart, ""},
        {"table: cut short", "xl/tables/table1.xml", cut_before("</table>"), FilterRowsFailed,
         TavrelReasonBrokenPart, ""},
        {"sheet relationships: cut short", "xl/worksheets/_rels/sheet1.xml.rels",
         cut_before("</Relationships>"), FilterRowsFailed, TavrelReasonBrokenPart, ""},
        {"workbook relationships: cut short", "xl/_rels/workbook.xml.rels",
         cut_before("</Relationships>"), FilterOpenFailed, TavrelReasonBrokenPart, ""},
        {"content types: cut short", "[Content_Types].xml", cut_before("</Types>"),
         FilterOpenFailed, TavrelReasonBrokenPart, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = book_with(book, c.part, c.change);
        // Read back from the built package, so the expected offset is worked out on the very bytes
        // the engine is given.
        const std::string xml = *package_view(bytes).part(c.part);
        temp_dir dir;
        const auto source = dir / "book.xlsx";
        write_file(source, bytes);
        const ex_outcome ex = run_ex(source.string(), 0);
        EXPECT_EQ(ex.result, c.result);
        EXPECT_EQ(ex.failure.reason, c.reason);
        // For a part cut short the place is one past its last byte, so `stop` is the size of the
        // part.
        const size_t stop = c.stop.empty() ? xml.size() : xml.find(c.stop);
        // Compared in full, not searched for: the detail is the part name and the place, with
        // nothing before, between or after.
        EXPECT_EQ(ex.failure.detail, c.part + place_in(xml, stop));
    }
}

// A part read from a UTF-8 copy of another encoding is named alone: the copy's places, without
// the part's byte-order mark and declaration, are not the part's.
TEST(failure_reasons, a_part_in_another_encoding_is_named_without_a_place) {
    temp_dir dir;
    const auto source = dir / "book.xlsx";
    book_description book;
    book.sheets = {{"Sheet1", row_xml(1, shared_cell("A1", 0))}};
    const std::string table = shared_strings_xml({rich_item({{"keep", 12}})});
    // The text is cut before it is converted, so the UTF-16 is whole and the missing end of the
    // item is the only damage.
    book.shared_strings = utf16_bytes(table.substr(0, table.rfind("</si>")), true, true);
    write_file(source, build_workbook(book));
    const ex_outcome ex = run_ex(source.string(), 0);
    EXPECT_EQ(ex.failure.reason, TavrelReasonBrokenPart);
    // An exact comparison, so a trailing "at byte ..." would fail the test.
    EXPECT_STREQ(ex.failure.detail, "xl/sharedStrings.xml");
}

// The operating system's wording differs between platforms, so the details are only required not
// to be empty; the reason code is what is compared exactly.
TEST(failure_reasons, unreadable_files_and_unwritable_outputs_carry_the_os_error) {
    temp_dir dir;
    const ex_outcome missing = run_ex((dir / "missing.xlsx").string(), 0);
    EXPECT_EQ(missing.result, FilterOpenFailed);
    EXPECT_EQ(missing.failure.reason, TavrelReasonUnreadable);
    EXPECT_STRNE(missing.failure.detail, "");

    const ex_outcome folder = run_ex(dir.path().string(), 0);
    EXPECT_EQ(folder.failure.reason, TavrelReasonUnreadable);

    const auto source = dir / "book.xlsx";
    write_file(source, good_book());
    // None of the folders above the file exist, and the filter is expected to fail and not to
    // create them.
    const std::string nowhere = (dir / "no" / "such" / "folder" / "out.xlsx").string();
    const ex_outcome unwritable = run_ex(source.string(), 0, nowhere.c_str());
    EXPECT_EQ(unwritable.result, FilterSaveFailed);
    EXPECT_EQ(unwritable.failure.reason, TavrelReasonCannotWrite);
    EXPECT_STRNE(unwritable.failure.detail, "");

    // An output path equal to the source is refused as unwritable, and the source must still hold
    // its original bytes afterwards.
    const ex_outcome onto_source = run_ex(source.string(), 0, source.string().c_str());
    EXPECT_EQ(onto_source.result, FilterSaveFailed);
    EXPECT_EQ(onto_source.failure.reason, TavrelReasonCannotWrite);
    EXPECT_EQ(file_contents(source), good_book());
}

TEST(failure_reasons, output_path_receives_the_same_copy_as_the_filtered_name) {
    temp_dir dir;
    const auto source = dir / "book.xlsx";
    write_file(source, good_book());
    int32_t progress = -1, total = -1;
    // An ASSERT, because without this first output there is nothing to compare the second with.
    // Column "A" and size 5 must stay the same as in run_ex, or the two copies would differ for
    // that reason alone.
    ASSERT_EQ(exFilter(source.string().c_str(), 0, "A", 5, &progress, &total), FilterOk);
    const std::string elsewhere = (dir / "copy.xlsx").string();
    const ex_outcome ex = run_ex(source.string(), 0, elsewhere.c_str());
    ASSERT_EQ(ex.result, FilterOk);
    EXPECT_EQ(ex.failure.reason, TavrelReasonNone);
    EXPECT_STREQ(ex.failure.detail, "");
    EXPECT_EQ(ex.progress, progress);
    EXPECT_EQ(ex.total, total);
    EXPECT_EQ(file_contents(elsewhere), file_contents(dir / "book_已过滤.xlsx"));
}

TEST(failure_reasons, options_too_short_or_missing_are_refused) {
    EXPECT_EQ(exFilterEx(nullptr), FilterOpenFailed);
    temp_dir dir;
    const auto source = dir / "book.xlsx";
    write_file(source, good_book());
    TavrelFailure failure{};
    failure.reason = -1;
    TavrelFilterOptions options{};
    // offsetof gives the number of bytes before `failure`, so the declared size ends just where
    // that field begins.
    options.size = offsetof(TavrelFilterOptions, failure);  // a struct without its last field
    options.path = "unused";
    options.column = "A";
    // The pointer is valid but lies beyond the declared size. The engine must refuse the call
    // without following it, which the -1 planted above makes visible.
    options.failure = &failure;
    EXPECT_EQ(exFilterEx(&options), FilterOpenFailed);
    EXPECT_EQ(failure.reason, -1);  // nothing past `size` is touched
}

TEST(failure_reasons, long_details_are_cut_at_a_character_boundary) {
    temp_dir dir;
    const auto source = dir / "book.xlsx";
    // The name is 9 ASCII bytes and 120 * 3 more, 369 in all. Method 12 then makes the engine put
    // this name in the detail.
    std::string name_with_cjk = "xl/media/";
    for (int i = 0; i < 120; ++i) name_with_cjk += "\xE5\xAE\x8B";  // 宋, 3 bytes each
    write_file(source, one_sheet_book(row_xml(1, shared_cell("A1", 0)),
                                      {{name_with_cjk, "abc", uint16_t{12}}}));
    const ex_outcome ex = run_ex(source.string(), 0);
    EXPECT_EQ(ex.failure.reason, TavrelReasonUnsupportedEntry);
    const std::string detail = ex.failure.detail;
    // Strictly less, because the array also has to hold the terminating null.
    EXPECT_LT(detail.size(), sizeof ex.failure.detail);
    // After the 9-byte prefix only whole 3-byte characters may follow. A detail of 255 bytes would
    // leave 246, which divides by 3; one of 256 would leave 247, with one stray byte of a cut
    // character.
    EXPECT_EQ((detail.size() - 9) % 3, 0u) << "a character was cut in half";
}

}  // namespace
}  // namespace tavrel::testing
