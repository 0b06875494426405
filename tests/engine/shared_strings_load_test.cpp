// Indexing a shared-string part: items read without tokens and items the tokenizer reads take
// their places in one index, and damage anywhere keeps the items before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/shared_strings.h"

namespace tavrel::workbook {
namespace {

// Both counts say 9 whatever is passed in, so the sizes the tests expect can come only from the
// items found. Another tail lets a test end the part with the wrong tag.
std::string table(const std::vector<std::string>& items, const std::string& tail = "</sst>") {
    std::string xml = "<?xml version=\"1.0\"?><sst xmlns=\"" + std::string(kSpreadsheetNamespace) +
                      "\" count=\"9\" uniqueCount=\"9\">";
    for (const std::string& item : items) xml += item;
    return xml + tail;
}

TEST(shared_strings_load, items_of_every_shape_are_indexed_in_order) {
    const std::vector<std::string> items = {
        "<si><t>plain</t></si>",
        "<si><t>a<!-- the tokenizer reads this one -->b</t></si>",
        "<si><r><rPr><sz val=\"11\"/></rPr><t>A&amp;B</t></r></si>",
        "<si/>",
        "<si><t><![CDATA[x]]></t></si>",
        "<si><t>last</t></si>",
    };
    // The insert goes before the fourth item. As item_xml must still return the exact source bytes
    // of every item, what stands between two items may belong to neither.
    std::string xml = table(items);
    // white space and a comment between items
    xml.insert(xml.find("<si/>"), "\n  <!-- between -->\n");
    SharedStringTable strings;
    strings.load(xml);
    EXPECT_TRUE(strings.readable());
    ASSERT_EQ(strings.source_size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(strings.item_xml(i), items[i]) << i;
    // Text is joined across the comment and, in the next check, has its entity decoded, while
    // item_xml above keeps both as written.
    EXPECT_EQ(strings.text(1), "ab");
    EXPECT_EQ(strings.text(2), "A&B");
}

// The damaged item stands second of three, so one item is kept. The whole item after it isn't
// counted, since indexing doesn't resume past damage. "<si><t>cut" is the subtle case: the next
// item nests inside its open <t>, and the XML breaks only at </sst>.
TEST(shared_strings_load, damage_keeps_the_items_before_it) {
    struct scenario {
        std::string damaged_item;
        size_t items_kept;
    } cases[] = {
        {"<si><t>a</x></si>", 1}, {"<si><t>a&bogus;</t></si>", 1},
        {"<si><t>a<!-- cut", 1},  {"<si><t a=1>a</t></si>", 1},
        {"<si><t>cut", 1},
    };
    for (const scenario& c : cases) {
        SharedStringTable strings;
        strings.load(table({"<si><t>kept</t></si>", c.damaged_item, "<si><t>after</t></si>"}));
        EXPECT_FALSE(strings.readable()) << c.damaged_item;
        EXPECT_EQ(strings.source_size(), c.items_kept) << c.damaged_item;
    }
    // Here the items are sound and the closing tag is wrong: the item stays indexed, but the table
    // still reports itself unreadable.
    SharedStringTable unclosed;
    unclosed.load(table({"<si><t>kept</t></si>"}, "</sx>"));
    EXPECT_FALSE(unclosed.readable());
    EXPECT_EQ(unclosed.source_size(), 1u);
}

}  // namespace
}  // namespace tavrel::workbook
