// Inputs that once made a fuzz target fail, replayed with the target's own checks. Each folder
// of tests/fixtures/fuzz is named after its target; its README says how the inputs were found.
#include <algorithm>

#include "filter_fixture.h"
#include "strings/shared_strings.h"
#include "xml/xml_text.h"

namespace tavrel::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "fuzz";

std::vector<fs::path> inputs_of(std::string_view target) {
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(kFixtures / target)) {
        files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Valid UTF-8 cell text comes back the same through the escape, and through a whole item.
TEST(fuzz_regressions, xstring) {
    const auto inputs = inputs_of("xstring");
    ASSERT_FALSE(inputs.empty());
    for (const auto& file : inputs) {
        const std::string text = file_contents(file);
        EXPECT_EQ(xml::decode_xstring(xml::encode_xstring(text)), text) << file;
        workbook::text_runs runs{{text, workbook::RunFont{"Arial", 9}}}, back;
        workbook::parse_string_item(workbook::shared_string_item_xml(runs, ""), {}, &back, nullptr);
        ASSERT_EQ(back.size(), 1u) << file;
        EXPECT_EQ(back[0].text, text) << file;
    }
}

}  // namespace
}  // namespace tavrel::testing
