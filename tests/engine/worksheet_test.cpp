// The worksheet model on its own: rows written in stretches on several threads come out as the
// same bytes as written in one go.
#include "workbook/worksheet.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel::workbook {
namespace {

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

TEST(worksheet, rows_written_in_stretches_give_the_same_bytes) {
    for (const bool in_order : {true, false}) {
        const std::string xml = awkward_sheet(in_order);
        no_shared_strings probe;
        Worksheet sheet;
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
    }
}

}  // namespace
}  // namespace tavrel::workbook
