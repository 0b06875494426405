// The worksheet model on its own: rows written in stretches, on several threads or one by one
// while a save compresses them, come out as the same bytes as written in one go.
#include "sheet/worksheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "byte_changes.h"
#include "text/cell_content.h"
#include "xml/xml_scanner.h"

namespace tavrel::workbook {
namespace {

// A worksheet's start with the main namespace bound as the default and to `x`, and a foreign one
// to `o`, as the cells of the agreement tests below use them.
constexpr std::string_view kRootAttributes =
    R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
    R"( xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:o="urn:other")";
std::string sheet_around(std::string_view rows) {
    return "<worksheet" + std::string(kRootAttributes) + "><sheetData>" + std::string(rows) +
           "</sheetData></worksheet>";
}

class no_shared_strings final : public shared_string_probe {
  public:
    void rows_met() override {}
    bool shared_string_is_empty(int64_t) override { return false; }
};

// Rows out of order, duplicated, missing (rows 4, 8, 13 and those past 20 get synthesized),
// self-closing, and separated by white space and a comment.
std::string awkward_sheet(bool in_order) {
    std::string rows;
    const int numbers[] = {1, 2, 3, 5, 5, 6, 7, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20};
    for (int n : numbers) {
        const std::string r = std::to_string(n);
        rows += n == 6 ? "<row r=\"6\"/>"
                       : "<row r=\"" + r + "\"><c r=\"B" + r + "\"><v>" + r + "</v></c></row>";
        rows += n % 4 == 0 ? "\n  <!-- between -->" : "\n";
    }
    if (!in_order) rows = "<row r=\"30\"><c r=\"A30\"><v>1</v></c></row>" + rows;
    return "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/"
           "spreadsheetml/2006/main\"><sheetData>" +
           rows + "</sheetData><mergeCells count=\"0\"/></worksheet>";
}

// The part's bytes as a save writes them: head, stretches written one by one, tail.
std::string streamed(const worksheet_part& sheet, size_t stretch_bytes, bool last_reader) {
    const worksheet_part::streamed_rows rows = sheet.stream_rows(stretch_bytes);
    std::string out = rows.head.joined();
    for (size_t k = 0; k < rows.stretches; ++k) {
        sheet.write_stretch(k, rows.stretches, last_reader, out);
    }
    out += rows.tail;
    return out;
}

TEST(worksheet, rows_written_in_stretches_give_the_same_bytes) {
    for (const bool in_order : {true, false}) {
        const std::string xml = awkward_sheet(in_order);
        no_shared_strings probe;
        worksheet_part sheet;
        sheet.load(xml, probe);
        ASSERT_TRUE(sheet.readable());
        for (uint32_t row = 1; row <= 24; ++row) {
            sheet.set_style({row, 1}, row % 3);
            sheet.set_shared_string({row, 1}, row);
        }
        const std::string whole = sheet.serialize_segments(1).joined();
        EXPECT_NE(whole.find("<row r=\"4\"><c r=\"A4\" s=\"1\" t=\"s\"><v>4</v></c></row>"),
                  std::string::npos);
        EXPECT_NE(whole.find("<row r=\"24\">"), std::string::npos);
        for (size_t stretches : {2, 3, 7, 40}) {
            EXPECT_EQ(sheet.serialize_segments(stretches).joined(), whole)
                << stretches << " stretches, rows in order: " << in_order;
        }
        for (size_t stretch_bytes : {1, 50, 200, 100'000}) {
            EXPECT_EQ(streamed(sheet, stretch_bytes, false), whole)
                << stretch_bytes << " bytes a stretch, rows in order: " << in_order;
        }
    }
}

// A save that is the last reader of a large sheet gives back its source pages as it writes its
// stretches: in whatever order the stretches are written, each reads only bytes no other gave
// back.
TEST(worksheet, stretches_that_give_back_their_source_still_give_the_same_bytes) {
    std::string rows;
    for (int n = 1; n <= 40'000; ++n) {
        const std::string r = std::to_string(n);
        rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>" + r + "</v></c><c r=\"B" +
                r + "\"><v>" + std::to_string(n * 7) + "</v></c></row>";
        if (n % 1000 == 0) rows += "<!-- between -->";
    }
    const std::string xml =
        "<worksheet><sheetData>" + rows + "</sheetData><mergeCells count=\"0\"/></worksheet>";
    no_shared_strings probe;
    worksheet_part sheet;
    sheet.load(xml, probe);
    ASSERT_TRUE(sheet.readable());
    for (uint32_t row = 1; row <= 40'010; row += 3) sheet.set_shared_string({row, 1}, row);
    const std::string whole = sheet.serialize();

    const worksheet_part::streamed_rows layout = sheet.stream_rows(64 * 1024);
    ASSERT_GT(layout.stretches, 10u);
    std::vector<std::string> bodies(layout.stretches);
    for (size_t k = layout.stretches; k-- > 0;) {
        sheet.write_stretch(k, layout.stretches, true, bodies[k]);
    }
    std::string joined = layout.head.joined();
    for (const std::string& body : bodies) joined += body;
    joined += layout.tail;
    EXPECT_EQ(joined, whole);
}

// A row is its own bytes with the rewritten cells replaced, whatever stands between its cells;
// a row whose cells repeat a column has each of those cells rewritten.
TEST(worksheet, rewritten_cells_replace_their_elements_and_nothing_else) {
    const std::string xml =
        "<worksheet><sheetData>"
        "<row r=\"1\" spans=\"1:3\"> <c r=\"A1\" s=\"4\"><v>1</v></c><!--x--><c r=\"C1\"/> </row>"
        "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"B2\" t=\"n\"><v>2</v></c></row>"
        "<row r=\"3\"><c><v>1</v></c><c><v>2</v></c></row>"
        "</sheetData></worksheet>";
    no_shared_strings probe;
    worksheet_part sheet;
    sheet.load(xml, probe);
    ASSERT_TRUE(sheet.readable());
    for (const cell_position cell : {cell_position{1, 3}, {1, 1}, {2, 2}, {3, 2}}) {
        sheet.set_shared_string(cell, 9);
    }
    const std::string out = sheet.serialize();
    EXPECT_NE(out.find("<row r=\"1\" spans=\"1:3\"> <c r=\"A1\" s=\"4\" t=\"s\"><v>9</v></c>"
                       "<!--x--><c r=\"C1\" t=\"s\"><v>9</v></c> </row>"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("<row r=\"2\"><c r=\"B2\" t=\"s\"><v>9</v></c>"
                       "<c r=\"B2\" t=\"s\"><v>9</v></c></row>"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("<row r=\"3\"><c><v>1</v></c><c t=\"s\"><v>9</v></c></row>"),
              std::string::npos)
        << out;
}

// A row can gather patches of many cells (merged ranges send the cells of many rows to one
// row); past a few they are found through an index by cell. Either way each cell finds its own
// patch, a second change of a cell changes its patch, and the row is written with them all.
TEST(worksheet, rows_with_few_or_many_patches_find_each_cell) {
    for (const uint32_t patches : {1u, 8u, 9u, 30u}) {
        SCOPED_TRACE(patches);
        const std::string xml =
            "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
            "<row r=\"2\"/></sheetData></worksheet>";
        no_shared_strings probe;
        worksheet_part sheet;
        sheet.load(xml, probe);
        ASSERT_TRUE(sheet.readable());
        // the columns in a scattered order (7 is prime to every count above)
        std::vector<uint32_t> columns;
        for (uint32_t k = 0; k < patches; ++k) columns.push_back(1 + k * 7 % patches);
        for (uint32_t column : columns) sheet.set_style({2, column}, column + 100);
        for (uint32_t column : columns) sheet.set_shared_string({2, column}, column);
        const std::string out = sheet.serialize();
        size_t previous = 0;
        for (uint32_t column = 1; column <= patches; ++column) {
            EXPECT_EQ(sheet.cell_style({2, column}), column + 100);
            EXPECT_EQ(sheet.shared_string_index(cell_position{2, column}), column);
            const std::string cell = "<c r=\"" + CellName(column, 2) + "\" s=\"" +
                                     std::to_string(column + 100) + "\" t=\"s\"><v>" +
                                     std::to_string(column) + "</v></c>";
            const size_t at = out.find(cell);
            ASSERT_NE(at, std::string::npos) << cell << "\n" << out;
            EXPECT_GT(at, previous);  // in column order
            previous = at;
        }
        EXPECT_FALSE(sheet.patched({2, patches + 1}));
        EXPECT_FALSE(sheet.patched({1, 1}));
    }
}

// Shared strings where the items named are empty.
class some_empty_strings final : public shared_string_probe {
  public:
    explicit some_empty_strings(std::initializer_list<int64_t> empty) : empty_(empty) {}
    void rows_met() override {}
    bool shared_string_is_empty(int64_t index) override {
        return std::find(empty_.begin(), empty_.end(), index) != empty_.end();
    }

  private:
    std::vector<int64_t> empty_;
};

// Rows of the common shape are read without the tokenizer; a comment inside a row leaves it to
// the tokenizer. Each case's rows hold a '|' where a comment may stand: the count, its status
// and whether cells can be read come out the same with the comment as without.
TEST(worksheet, rows_read_without_tokens_count_as_the_tokenizer_reads_them) {
    const std::string cases[] = {
        // shared strings, the last row's empty (item 0)
        R"(<row r="1">|<c r="A1" t="s"><v>1</v></c></row><row r="2">|<c r="A2" t="s"><v>0</v></c></row>)",
        R"(<row r="1">|<c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>2</v></c></row>)",
        R"(<row r="1">|<c r="A1" t="s"><v>x</v></c></row><row r="2">|<c r="A2" s="1"/></row>)",
        // values, formulas, empty values, inline-string types with a plain value
        R"(<row r="1">|<c r="A1"><v>5</v></c></row><row r="2">|<c r="A2"><v></v></c></row>)",
        R"(<row r="1">|<c r="A1"><v/></c></row><row r="2">|<c r="A2" t="inlineStr"><v>x</v></c></row>)",
        R"(<row r="1">|<c r="A1" t="str"><v>x</v></c></row><row r="3">|<c r="A3"><f>1+1</f></c></row>)",
        R"(<row r="2">|<c r="A2"><f t="shared" ref="A2:A9" si="0"/></c></row><row r="4"/>)",
        R"(<row r="7" spans="1:2" ht='15'>|<c r='A7' t='n' s="3"><f>B7</f><v>2</v></c></row >)",
        // numbering: rows and cells without references, out of order, repeated, unreadable
        R"(<row>|<c><v>1</v></c><c><v>2</v></c></row><row>|<c r="B2"><v>1</v></c></row>)",
        R"(<row r="5">|<c r="B5"><v>1</v></c><c r="A5"><v>1</v></c></row><row r="3">|<c r="A3"><v>1</v></c></row>)",
        R"(<row r="2" r="9">|<c r="A2" t="s" t="n"><v>0</v></c></row>)",
        R"(<row r="x">|<c r="A1"><v>1</v></c></row>)",
        R"(<row r="1">|<c r="A0"><v>1</v></c></row><row r="2">|<c r="AAAA2"><v>1</v></c></row>)",
        R"(<row r="1">|<c r="A1"><v>1</v></c></row><row r="1048577">|<c r="A1048577"><v>1</v></c></row>)",
        // references, CDATA, inline strings and other elements, which the tokenizer reads
        R"(<row r="1">|<c r="A1"><v>&#49;</v></c></row><row r="2">|<c r="A2" t="s"><v><![CDATA[1]]></v></c></row>)",
        R"(<row r="1">|<c r="A1" t="inlineStr"><is><t>x</t></is></c></row><row r="2">|<c r="A2"><extLst/></c></row>)",
        R"(<row r="1" x="&amp;">|<c r="A1"><v>1</v></c></row>)",
        " <row r=\"1\">|\n <c r=\"A1\">\t<v>1</v> </c>\r\n</row>\n <row "
        "r=\"2\">|<c\nr=\"A2\"><v>0</v></c\n></row>",
        // damage, at each step of a row
        R"(<row r="1">|<c r="A1"><v>1</v></x></row>)",
        R"(<row r="1">|<c r="A1"t="s"><v>1</v></c></row>)",
        R"(<row r="1">|<c r="A1"><v>1<2</v></c></row>)",
        R"(<row r="1">|<c r="A1" t="s><v>1</v></c></row>)",
        R"(<row r="1">|<c r="A1"><v>1</v></c>)",
        R"(<row r="1">|<c r="A1"><v>1</v></c></rows>)",
        R"(<row r="1">|<c r="A1"><v>1</v><v>2</v></c><c/></row><row r="2">|<1c/></row>)",
        R"(<row r="1">|<c r="A1"><v>&bogus;</v></c></row>)",
        R"(<row r="1">|<c r="A1"><v>1</v></c></row><row r="2">|<c r="A2" / ></row>)",
        // cells near the common shape: references of every length and case, attribute names
        // and values the byte-wise reader leaves to the general one, children out of order
        R"(<row r="1">|<c r="XFD1048576"><v>1</v></c><c r="XFE2"><v>1</v></c></row>)",
        R"(<row r="1">|<c r="a1"><v>1</v></c><c r="AB01"><v>1</v></c><c r="A12345678"><v>1</v></c></row>)",
        R"(<row r="1">|<c r="" t=""><v>1</v></c><c r="1A" t="s"><v>0</v></c></row>)",
        R"(<row r="1">|<c r="B1" cm="1" t="s"><v>0</v></c><c  r="A1"><v>1</v></c></row>)",
        R"(<row r="1">|<c t="s" r="C1" s="12"><v>0</v></c><c r="D1" t="s"/></row>)",
        R"(<row r="1">|<c r="A1" t="s"><v>0</v><f>x</f></c><c r="B1"><f>a&amp;b</f></c></row>)",
        R"(<row r="1">|<c r="A1" t="e"><v>#N/A</v></c><c r="B1" t="inlineStr"><v></v></c></row>)",
        R"(<row r="1">|<c r="A1" t="s"><v> 0</v></c><c r="B1" t="s"><v>0</v> </c></row>)",
        R"(<row r="1">|<c r="A1" t="s"><v>0</V></c></row><row r="2">|<c r="A2" t="s"><v>0</v></c ></row>)",
        R"(<row r="1">|<c r="A1"><v>1</v></c><cx r="B1"/></row><row r="2">|<c r="A2"><f/></c></row>)",
        // values split by comments and instructions, numbers and types written as references
        R"(<row r="&#49;">|<c r="A1" t="s"><v>0<!--c--></v></c></row><row r="2">|<c r="&#65;2"><?p?><v>1</v></c></row>)",
        R"(<row r="1">|<c r="A1" t="&#115;"><v><!--c-->1</v></c><c r="B1"><v>1<x/></v></c></row>)",
        // elements of another namespace are never ours, whatever their local names
        R"(<row r="1">|<c r="A1"><o:f>1</o:f><o:v>1</o:v></c><o:c r="B1"><v>1</v></o:c></row><o:row r="2">|<c r="A2"><v>1</v></c></o:row>)",
        R"(<x:row r="1">|<x:c r="A1"><x:v>1</x:v></x:c></x:row><row r="2">|<x:c r="A2" t="s"><o:v>1</o:v><x:v>0</x:v></x:c></row>)",
    };
    const auto outcome = [](const std::string& rows, bool comment_in_rows) {
        std::string data;
        for (const char c : rows) {
            data += c != '|' ? std::string(1, c) : comment_in_rows ? "<!---->" : "";
        }
        const std::string xml = sheet_around(data);
        some_empty_strings probe{0};
        worksheet_part sheet;
        sheet.load(xml, probe);
        int32_t rows_counted = -1;
        const fault_reason status = sheet.count_rows(rows_counted).reason;
        return std::tuple{status, rows_counted, sheet.readable()};
    };
    for (const std::string& rows : cases) {
        EXPECT_EQ(outcome(rows, false), outcome(rows, true)) << rows;
    }
    // and each case with one byte changed into one that matters to the syntax: the same
    // outcome, whichever reader takes the damaged or reshaped cell
    const std::string_view syntax = "<>/&\"= ";
    for (const std::string& rows : cases) {
        testing::for_each_byte_change(
            rows, syntax,
            [&](const std::string& changed) {
                EXPECT_EQ(outcome(changed, false), outcome(changed, true)) << changed;
            },
            "|");
    }
    // and what the common shape gives, for a few
    EXPECT_EQ(outcome(cases[0], false), std::tuple(fault_reason::none, 1, true));
    EXPECT_EQ(outcome(cases[1], false), std::tuple(fault_reason::none, 1, true));
    EXPECT_EQ(outcome(cases[3], false), std::tuple(fault_reason::none, 1, true));
    EXPECT_EQ(outcome(cases[5], false), std::tuple(fault_reason::none, 3, true));
    EXPECT_EQ(outcome(cases[11], false), std::tuple(fault_reason::bad_row_number, -1, true));
    EXPECT_EQ(outcome(cases[12], false), std::tuple(fault_reason::none, 0, false));
    EXPECT_EQ(std::get<0>(outcome(cases[19], false)), fault_reason::broken_sheet_xml);
}

// A part's bytes in a buffer of their exact size, so that a sanitizer sees any read past them.
class exact_copy {
  public:
    explicit exact_copy(std::string_view bytes)
        : bytes_(std::make_unique<char[]>(bytes.size())), size_(bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), bytes_.get());
    }
    std::string_view view() const { return {bytes_.get(), size_}; }

  private:
    std::unique_ptr<char[]> bytes_;
    size_t size_;
};

// What a load records of a sheet's rows, as far as they show: the count and its status,
// whether cells can be read, where the part is damaged, and the part's bytes once cells of each
// of the first rows are replaced. Each '|' in `rows` stands for a comment with `comments`, which
// leaves its row to the tokenizer; offsets and bytes are given as if the comments were not there.
struct load_records {
    fault_reason status;
    int32_t rows;
    bool readable;
    size_t damage_offset;
    std::string rewritten;
    bool operator==(const load_records&) const = default;
};
load_records records_of(std::string_view rows, bool comments) {
    constexpr std::string_view comment = "<!---->";
    std::string data;
    std::vector<size_t> comment_ends;  // in the part
    const std::string head = "<worksheet" + std::string(kRootAttributes) + "><sheetData>";
    for (const char c : rows) {
        if (c != '|') {
            data += c;
        } else if (comments) {
            data += comment;
            comment_ends.push_back(head.size() + data.size());
        }
    }
    // white space after the rows, so that the readers that look a few bytes ahead read the last
    // cells too
    const std::string xml = head + data + std::string(100, ' ') + "</sheetData></worksheet>";
    some_empty_strings probe{1};
    worksheet_part sheet;
    const exact_copy part(xml);
    sheet.load(part.view(), probe);
    load_records found{fault_reason::none, -1, sheet.readable(), sheet.damage_offset(), {}};
    found.status = sheet.count_rows(found.rows).reason;
    for (const size_t end : comment_ends) {
        if (end <= sheet.damage_offset()) found.damage_offset -= comment.size();
    }
    if (found.readable) {
        for (uint32_t row = 1; row <= 12; ++row) {
            sheet.set_shared_string({row, 1}, 7);
            sheet.set_shared_string({row, 3}, 8);
        }
        found.rewritten = sheet.serialize();
        for (size_t at; (at = found.rewritten.find(comment)) != std::string::npos;) {
            found.rewritten.erase(at, comment.size());
        }
    }
    return found;
}

// The common row and cell shapes, read in the fewest steps, and the shapes near them, which
// readers that take more steps read: each case, and each with one byte changed into one that
// matters to the syntax, a digit or a capital, gives the records the tokenizer gives.
TEST(worksheet, common_rows_read_in_few_steps_give_the_records_the_tokenizer_gives) {
    const std::string cases[] = {
        R"(<row r="1" spans="1:4">|<c r="A1" t="s"><v>0</v></c><c r="B1"><v>48816.38</v></c><c r="C1" s="3" t="s"><v>1</v></c><c r="D1"><f>B1*2+1</f><v>396446</v></c></row>)",
        // shared strings alone decide, the last rows' empty or none
        R"(<row r="9" spans="1:2">|<c r="A9" t="s"><v>0</v></c><c r="B9" s="12" t="s"><v>1234567</v></c></row><row r="10">|<c r="A10" t="s"><v>1</v></c></row><row r="11">|<c r="A11" t="s"><v></v></c></row>)",
        // references that do not carry the row's digits, rows no reference can carry
        R"(<row r="2">|<c r="A3" t="s"><v>1</v></c><c r="B02"><v>1</v></c></row><row r="0">|<c r="A0"><v>1</v></c></row>)",
        R"(<row r="1048576">|<c r="XFD1048576" t="n"><v>1</v></c><c r="XFE1048576"><v>1</v></c></row>)",
        R"(<row r="0000012">|<c r="A0000012" t="s"><v>12345678</v></c></row><row r="12345678">|<c r="A12345678"><v>1</v></c></row>)",
        // empty tags and cells, attributes repeated, more of them than the short reader takes
        R"(<row r="1" spans="2:3"/><row r="2" spans="">|<c r="B2" s="1"/><c r="A2" t="s" s="" t="n"/><c r="C2"></c></row>)",
        R"(<row r="5">|<c r="A5" s="1" s="2" s="3" t="s"><v>1</v></c><c r="B5" t="s" s="1" t="e"><v>0</v></c></row>)",
        // types and values the counting reads with care
        R"(<row r="3">|<c r="AAA3" t="str"><f>"a"</f><v></v></c><c r="AAB3"><v/></c></row><row r="4">|<c r="ZZ4" t="inlineStr"><v>x</v></c></row>)",
        R"(<row r="4">|<c r="A4" t="s"><v>0</v></c></row><row r="5">|<c r="B5" t="str"><v>1</v></c><c r="C5" t="e"><v></v></c></row>)",
        R"(<row r="4">|<c r="A4" t="s"><v>+1</v></c><c r="B4" t="s"><v>-0</v></c><c r="C4" t="s"><v>01</v></c><c r="D4" t="s"><v>123456789012345678901</v></c></row>)",
        R"(<row r="6" spans="1:1" ht="15">|<c r="A6"><f>SUM(A1:A5)</f><v>1</v></c><c r="B6"><f></f></c><c r="C6" t="s"><f>x</f><v>0</v></c></row>)",
        R"(<row r="7">|<c r="A7" t="s"><v>1</v></c><c r="C7" t="s"><v>0</v></c><c r="B7"><v>0</v></c></row>)",
        // more shared strings in a row than are held back at once, and among cells of other shapes
        R"(<row r="8">|<c r="A8" t="s"><v>1</v></c><c r="B8" t="s"><v>1</v></c><c r="C8" t="s"><v>1</v></c><c r="D8" t="s"><v>1</v></c><c r="E8" t="s"><v>0</v></c></row>)",
        R"(<row r="9">|<c r="A9" t="s"><v>1</v></c><c r="B9" cm="1" t="s"><v>1</v></c><c r="C9" t="s"><v>0</v></c></row><row r="10">|<c r="A10" t="s"><v>1</v></c><c r="B10" t="s"><v>1</v></c></row>)",
    };
    for (const std::string& rows : cases) {
        EXPECT_EQ(records_of(rows, false), records_of(rows, true)) << rows;
    }
    const std::string_view changes = "<>/&\"= s1A:t";
    for (const std::string& rows : cases) {
        testing::for_each_byte_change(
            rows, changes,
            [&](const std::string& changed) {
                EXPECT_EQ(records_of(changed, false), records_of(changed, true)) << changed;
            },
            "|");
    }
    // and what the common shapes give, for a few
    EXPECT_EQ(records_of(cases[0], false).rows, 1);
    EXPECT_EQ(records_of(cases[1], false).rows, 9);
    EXPECT_FALSE(records_of(cases[2], false).readable);
    EXPECT_EQ(records_of(cases[7], false).rows, 3);
    EXPECT_EQ(records_of(cases[8], false).rows, 5);
    EXPECT_EQ(records_of(cases[11], false).rows, 7);
    EXPECT_EQ(records_of(cases[12], false).rows, 8);
    EXPECT_EQ(records_of(cases[13], false).rows, 9);
}

// A part cut short anywhere in its rows of the common shape is damaged, and its readers read
// nothing past its end.
TEST(worksheet, parts_cut_short_in_common_rows_are_damaged) {
    std::string rows;
    for (int n = 1; n <= 3; ++n) {
        const std::string r = std::to_string(n);
        rows += "<row r=\"" + r + "\" spans=\"1:4\"><c r=\"A" + r +
                "\" t=\"s\"><v>0</v></c><c r=\"B" + r + "\" s=\"3\"><v>4.5</v></c><c r=\"C" + r +
                "\"><f>B1*2</f><v>9</v></c></row>";
    }
    // and a start tag as long as its short reader takes
    rows += "<row r=\"4\" spans=\"" + std::string(29, '1') + "\"><c r=\"A4\"><v>1</v></c></row>";
    const std::string xml = "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
    const size_t rows_end = xml.find("</sheetData>") + std::string_view("</sheetData>").size();
    for (size_t size = std::string_view("<worksheet><sheetData>").size(); size < rows_end; ++size) {
        const exact_copy part(std::string_view(xml).substr(0, size));
        no_shared_strings probe;
        worksheet_part sheet;
        sheet.load(part.view(), probe);
        int32_t counted = -1;
        EXPECT_EQ(sheet.count_rows(counted).reason, fault_reason::broken_sheet_xml) << size;
        EXPECT_FALSE(sheet.readable()) << size;
    }
}

// The cell of a column in a one-row sheet as the tokenizer finds it: the element of the row's
// first cell in that column, token by token, with its style and type attributes.
struct found_cell {
    std::string element;
    size_t content_offset = 0;
    std::string attributes;
    bool self_closing = false;
    bool has_style = false, has_type = false;
    std::string style, type;
    bool operator==(const found_cell&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const found_cell& cell) {
        return out << cell.element << " (content at " << cell.content_offset << ", attributes '"
                   << cell.attributes << "', style " << cell.has_style << " '" << cell.style
                   << "', type " << cell.has_type << " '" << cell.type << "')";
    }
};
std::optional<found_cell> tokenizer_cell(std::string_view row, uint32_t column) {
    xml::namespace_scope names;
    names.enter(kRootAttributes);
    xml::scanner s(row);
    const xml::token start = s.next();
    if (start.kind != xml::token_kind::start_tag) return std::nullopt;
    uint32_t at = 0;
    while (true) {
        const xml::token t = s.next();
        if (t.kind == xml::token_kind::end_tag || t.kind == xml::token_kind::end_of_input ||
            t.kind == xml::token_kind::error) {
            return std::nullopt;
        }
        if (t.kind != xml::token_kind::start_tag && t.kind != xml::token_kind::empty_tag) continue;
        const bool cell = names.is_main(t.name, t.attributes, "c");
        std::string_view raw;
        std::string storage;
        if (cell) {
            const auto position = xml::find_attribute_value(t.attributes, "r", raw, storage)
                                      ? parse_cell_name(raw)
                                      : std::nullopt;
            at = position ? position->column : at + 1;
        }
        if (!xml::skip_element(s, t)) return std::nullopt;
        if (cell && at == column) {
            found_cell found;
            found.element = row.substr(t.begin, s.position() - t.begin);
            found.content_offset = t.end - t.begin;
            found.attributes = t.attributes;
            found.self_closing = t.kind == xml::token_kind::empty_tag;
            found.has_style = xml::find_attribute_value(t.attributes, "s", raw, storage);
            if (found.has_style) found.style = raw;
            found.has_type = xml::find_attribute_value(t.attributes, "t", raw, storage);
            if (found.has_type) found.type = raw;
            return found;
        }
    }
}

// The same as the worksheet finds it, which reads the common cells without tokens.
std::optional<found_cell> sheet_cell(const worksheet_part& sheet, uint32_t column) {
    const worksheet_part::source_cell cell = sheet.find_source_cell({1, column});
    if (!cell) return std::nullopt;
    found_cell found;
    found.element = cell.element();
    found.content_offset = cell.content_offset();
    found.attributes = cell.attributes();
    found.self_closing = cell.self_closing();
    std::string_view raw;
    std::string storage;
    found.has_style = cell.style_attribute(raw, storage);
    if (found.has_style) found.style = raw;
    found.has_type = cell.type_attribute(raw, storage);
    if (found.has_type) found.type = raw;
    return found;
}

// Each row, and each with one byte changed into one that matters to the syntax, as long as the
// sheet stays readable: the worksheet finds the cells the tokenizer finds, whichever reader takes
// each child of the row: their elements, styles and types.
TEST(worksheet, cells_found_without_tokens_are_the_cells_the_tokenizer_finds) {
    // cells of the common shape, read from their tags without the general visit
    const std::string common_row =
        R"(<row r="1" spans="1:4"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>4.5</v></c><c r="C1" s="3" t="s"><v>1</v></c><c r="D1"><f>B1*2+1</f><v>10</v></c></row>)";
    const std::string rows[] = {
        R"(<row r="1"><c r="A1" s="3" t="s"><v>0</v></c><c r="B1"><v>1.5</v></c></row>)",
        R"(<row r="1"><c r="A1"><f>B1*2</f><v>2</v></c><c r="B1" s='7'/><c r="C1" t="s"><v>1</v></c></row>)",
        R"(<row r="1"> <c r="A1"/> <!--x--> <c r="B1" s="2"><v>1</v></c>text<c r="C1"><v/></c></row>)",
        R"(<x:row r="1"><x:c r="A1" s="1"><x:v>1</x:v></x:c><x:c r="B1"><x:v>2</x:v></x:c></x:row>)",
        R"(<row r="1"><c r="A1" s="1" n="&amp;"><v>1</v></c><c r="B1" s="&#52;"><v>&#49;</v></c></row>)",
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c><c r="B1"><v><![CDATA[1]]></v></c></row>)",
        R"(<row r="1"><c r="A1" s="9"><v>1</v ></c><c r="B1"><v>1</v></c ><c r="C1"><v>a>b</v></c></row>)",
        R"(<row r="1"><c><v>1</v></c><c s="5"><v>2</v></c><c s="6" r="A1"><v>3</v></c></row>)",
        R"(<row r="1"><c r="A1" s="1" s="2"><v>1</v></c><c r = "B1" s = "4"><v>1</v></c><c r="C1" S="4"/></row>)",
        R"(<row r="1"><c r="C1" s="12"><v>0</v></c><c r="A1" ss="3" xs="4"><v>0</v><extLst/></c><cx r="B1"/></row>)",
        R"(<row r="1"><c r="A1" s="1234567890123456789"><v>12345678901234567890123</v></c></row>)",
        R"(<row r="1"><c r="A1" t='n' t="s"><v>0</v></c><c r="B1" t="&#115;"><v>0</v></c></row>)",
        R"(<row r="1"><c r="A1" t="s"><v>1<!--c-->2</v></c><c r="B1" t="s"><?p?><v>3</v></c><c r="C1" t="&#115;"><v><!--c-->4</v></c></row>)",
        R"(<row r="1"><c r="&#65;1" t="s" s="&#49;"><v>5</v></c><c r="B1" t="s"><v>1<x/>2</v></c><c r="C&#49;" t="s"><v><![CDATA[6]]></v></c></row>)",
        R"(<row r="1"><c r="A1" t="s"><o:v>4</o:v><v>0</v></c><o:c r="B1"><v>1</v></o:c><c r="B1" s="2"/><x:c r="C1" t="s"><x:v>3</x:v></x:c></row>)",
        R"(<x:row r="1"><x:c r="A1" t="s"><x:v>3</x:v></x:c><c r="B1" t="s"><o:v>1</o:v></c><o:c r="C1"/></x:row>)",
        R"(<row r="1"><c r="A1"><v>1</v><v>2</v></c><c r="B1"><f t="shared" si="0"/><v>1</v></c></row>)",
        common_row,
        R"(<row r="1"><c r="AA1" t="s" s="2"><v>7</v></c><c r="B1" s="1" t="n" s="9" t="s"/><c r="c1"><v>1</v></c><c r="XFD1048576"/><c r="a1"/></row>)",
        R"(<row r="1"><c r="B1"><v>1</v></c><c r="A1"><v>2</v></c><c r="A01"><v>3</v></c><c r="C00001"><v>4</v></c><c r="C1"/></row>)",
        R"(<row r="1"><c r="xfd1"/><c r="A1048576"/><c r="XFD1"/><c r="C0000001"/><c r="B1" t="s"><v>12</v><v>3</v></c></row>)",
        R"(<row r="1"><c r="A1"/><c t="s"><v>1</v></c><c r="D1"/><c/><c r="AA1" t="s"><v>2</v></c></row>)",
        R"(<row r="1"><c r="A1" x="1" t="s" y=""><v></v></c><c r="B1" t=""><v>1</v></c><c r="C1"><v>1</v></c></row>)",
        R"(<row r="1"><c r="C1" s="1"><v>1</v></c><c r="C1" s="2"><v>2</v></c><c r="A1" t="s"><v>9</v></c></row>)",
        R"(<row r="1"><c r="A1" t="s"><v>0012</v></c><c r="B1" t="s"><v>1234567890123456789</v></c><c r="C1" t="s"><v>99999999999999999999</v></c><c r="D1" t="s"><v>+1</v></c></row>)",
    };
    // true when the row was looked in
    const auto check = [](const std::string& row) {
        const std::string xml = sheet_around(row);
        no_shared_strings probe;
        worksheet_part sheet;
        sheet.load(xml, probe);
        // only a row still numbered 1 is looked for
        xml::scanner s(row);
        std::string_view number;
        if (!sheet.readable() || !xml::find_attribute(s.next().attributes, "r", number) ||
            number != "1") {
            return false;
        }
        for (const uint32_t column : {1u, 2u, 3u, 4u, 27u, kMaxColumn}) {
            EXPECT_EQ(sheet_cell(sheet, column), tokenizer_cell(row, column))
                << row << " column " << column;
            // the index read in one pass is the one the general reading gives
            const worksheet_part::source_cell cell = sheet.find_source_cell({1, column});
            if (const auto plain = cell.plain_shared_string_index()) {
                EXPECT_EQ(plain, sheet.shared_string_index(cell)) << row << " column " << column;
            }
        }
        return true;
    };
    for (const std::string& row : rows) {
        EXPECT_TRUE(check(row)) << row;
        EXPECT_TRUE(tokenizer_cell(row, 1)) << row;
    }
    // the common shapes are read in one pass
    worksheet_part sheet;
    no_shared_strings probe;
    const std::string common = sheet_around(common_row);
    sheet.load(common, probe);
    EXPECT_EQ(sheet.find_source_cell({1, 3}).plain_shared_string_index(), 1);
    const std::string_view syntax = "<>/&\"'= s0Az";
    for (const std::string& row : rows) testing::for_each_byte_change(row, syntax, check);
}

// The format a row's element gives its cells as the tokenizer reads its start tag.
std::optional<uint32_t> tokenizer_row_style(std::string_view row) {
    xml::scanner s(row);
    const xml::token start = s.next();
    std::string_view custom, style;
    uint32_t value = 0;
    if (!xml::find_attribute(start.attributes, "customFormat", custom) ||
        (custom != "1" && custom != "true") || !xml::find_attribute(start.attributes, "s", style) ||
        !parse_unsigned(style, value)) {
        return std::nullopt;
    }
    return value;
}

// A row's start tag, read without a token where it is plain, gives the format the tokenizer
// reads in it; so does each with one byte changed, while the sheet stays readable.
TEST(worksheet, row_formats_read_without_tokens_are_the_ones_the_tokenizer_reads) {
    const std::string rows[] = {
        R"(<row r="1" s="4" customFormat="1"><c r="A1"/></row>)",
        R"(<row r="1" customFormat='true' s='12' ht="15"/>)",
        R"(<row r="1" customFormat="0" s="4"/>)",
        R"(<row r="1" s="4"/>)",
        R"(<row r="1" customFormat="1"/>)",
        R"(<row r="1" customFormat="1" s="4" s="5" customFormat="0"/>)",
        R"(<row r="1" x="&amp;" customFormat="1" s="7"/>)",
        R"(<row r = "1"	customFormat = "1"
 s = "9" ></row>)",
        R"(<x:row r="1" customFormat="1" s="3" x:s="8"/>)",
    };
    const auto check = [](const std::string& row) {
        const std::string xml = sheet_around(row);
        no_shared_strings probe;
        worksheet_part sheet;
        sheet.load(xml, probe);
        xml::scanner s(row);
        const xml::token start = s.next();
        std::string_view number;
        xml::namespace_scope names;
        names.enter(kRootAttributes);
        if (!sheet.readable() || !names.is_main(start.name, start.attributes, "row") ||
            !xml::find_attribute(start.attributes, "r", number) || number != "1") {
            return;
        }
        EXPECT_EQ(sheet.row_style(1), tokenizer_row_style(row)) << row;
    };
    const std::string_view syntax = "<>/&\"'= s";
    for (const std::string& row : rows) {
        check(row);
        testing::for_each_byte_change(row, syntax, check);
    }
}

// A row's or a cell's format is an unsignedInt, whose white space at the edges XML Schema
// collapses away, written literally or as references, in a plain tag or one with references.
TEST(worksheet, formats_of_rows_and_cells_read_with_white_space_at_their_edges) {
    const struct {
        const char* value;  // the s attribute as written
        std::optional<uint32_t> style;
    } cases[] = {
        {"4", 4},          {" 4 ", 4},      {"\t4\n", 4},         {"\r\n 4", 4},
        {"&#9;4&#10;", 4}, {"&#32;4", 4},   {"4&#13;", 4},        {" +4", 4},
        {" ", {}},         {"", {}},        {"4 4", {}},          {" -4", {}},
        {"\t4x", {}},      {"&#160;4", {}}, {" 4294967296 ", {}}, {" 4294967295", 4294967295u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string s = c.value;
        // the sheet reads its bytes where they are: they outlive it
        const std::string xml =
            sheet_around("<row r=\"1\" customFormat=\"1\" s=\"" + s + "\"><c r=\"A1\" s=\"" + s +
                         "\"/></row><row r=\"2\"><c r=\"A2\" s=\"" + s + "\"><v>1</v></c></row>");
        no_shared_strings probe;
        worksheet_part sheet;
        sheet.load(xml, probe);
        ASSERT_TRUE(sheet.readable());
        EXPECT_EQ(sheet.row_style(1), c.style);
        for (const cell_position cell : {cell_position{1, 1}, cell_position{1, 2}}) {
            const auto source = sheet.find_source_cell(cell);
            // a cell without a format it reads takes the row's, here none, then the column's
            EXPECT_EQ(source_display_style(sheet, cell, source, 77), c.style.value_or(77))
                << cell.row;
        }
    }
}

// A rewrite of rows the sheet lacks holds their cells as runs down each column; the copy is the
// one that a patch per cell gives, in one piece or streamed in stretches of any size, also after
// cells inside a run are written again.
TEST(worksheet, cells_of_rows_the_sheet_lacks_are_written_as_patches_one_by_one_write_them) {
    const std::string xml =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData>\n<row r=\"3\"><c r=\"B3\" s=\"4\"><v>1</v></c></row>\n  <!-- x -->\n"
        "<row r=\"40\"><c r=\"A40\" t=\"s\"><v>0</v></c></row>\n</sheetData></worksheet>";
    no_shared_strings probe;
    worksheet_part runs, single;
    runs.load(xml, probe);
    single.load(xml, probe);
    ASSERT_TRUE(runs.readable());
    for (uint32_t column = 1; column <= 3; ++column) {
        for (uint32_t row = 1; row <= 60; ++row) {
            const cell_position cell{row, column};
            const uint32_t index = row % 17 == 0 ? 5 : 2;  // runs broken now and then
            runs.rewrite_shared_string(cell, index, column);
            if (single.cell_style(cell) == 0) single.set_style(cell, column);
            single.set_shared_string(cell, index);
        }
    }
    // written again inside a run, at its ends and alone
    for (worksheet_part* sheet : {&runs, &single}) {
        sheet->set_style({20, 2}, 9);
        sheet->set_shared_string({21, 2}, 7);
        sheet->set_shared_string({1, 1}, 8);
        sheet->set_style({60, 3}, 6);
        sheet->set_shared_string({18, 1}, 3);
        EXPECT_EQ(sheet->cell_style({20, 2}), 9u);
        EXPECT_EQ(sheet->shared_string_index(cell_position{21, 2}), 7);
        EXPECT_EQ(sheet->shared_string_index(cell_position{22, 2}), 2);
        EXPECT_EQ(sheet->cell_style({22, 2}), 2u);
    }
    const std::string whole = single.serialize();
    EXPECT_NE(whole.find("<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>8</v></c>"),
              std::string::npos);
    EXPECT_EQ(runs.serialize(), whole);
    for (size_t stretch_bytes : {1, 64, 1000, 1 << 20}) {
        EXPECT_EQ(streamed(runs, stretch_bytes, false), whole) << stretch_bytes;
    }
    // the rows the sheet lacks split the stream, though it holds two rows only
    EXPECT_GT(runs.stream_rows(256).stretches, 4u);
}

// The rows a walk may write at once: those no row element has, up to the walk's last row; and
// whether anything was written in a column's stretch of them, by a run or a patch of its own.
// Written at once, a stretch gives the copy that a rewrite of each of its cells gives.
TEST(worksheet, rows_without_an_element_are_found_and_written_at_once) {
    const std::string xml =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData><row r=\"3\"><c r=\"B3\"><v>1</v></c></row><row r=\"4\"/>"
        "<row r=\"9\"><c r=\"A9\"><v>1</v></c></row></sheetData></worksheet>";
    no_shared_strings probe;
    worksheet_part at_once, one_by_one;
    at_once.load(xml, probe);
    one_by_one.load(xml, probe);
    ASSERT_TRUE(at_once.readable());
    EXPECT_EQ(at_once.rows_without_element(12), (std::vector<row_span>{{1, 2}, {5, 8}, {10, 12}}));
    EXPECT_EQ(at_once.rows_without_element(6), (std::vector<row_span>{{1, 2}, {5, 6}}));
    EXPECT_EQ(at_once.rows_without_element(3), (std::vector<row_span>{{1, 2}}));

    EXPECT_FALSE(at_once.column_patched(1, {5, 8}));
    at_once.set_shared_string({7, 2}, 4);  // a patch of its own, in column B
    one_by_one.set_shared_string({7, 2}, 4);
    EXPECT_TRUE(at_once.column_patched(2, {5, 8}));
    EXPECT_FALSE(at_once.column_patched(1, {5, 8}));
    ASSERT_TRUE(at_once.rewrite_rows_without_element(1, {5, 8}, 2, 3));
    for (uint32_t row = 5; row <= 8; ++row) one_by_one.rewrite_shared_string({row, 1}, 2, 3);
    EXPECT_TRUE(at_once.column_patched(1, {8, 9}));  // a run's
    EXPECT_FALSE(at_once.column_patched(1, {1, 4}));
    // a stretch above the column's run is not written at once
    EXPECT_FALSE(at_once.rewrite_rows_without_element(1, {1, 2}, 2, 3));
    EXPECT_EQ(at_once.serialize(), one_by_one.serialize());
}

}  // namespace
}  // namespace tavrel::workbook
