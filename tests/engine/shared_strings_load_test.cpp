// Indexing a shared-string part: items read without tokens and items the tokenizer reads take
// their places in one index, and damage anywhere keeps the items before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strings/item_index.h"
#include "strings/shared_strings.h"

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

// The index made item by item, and made of two indices joined at each place (as the stretches
// of a table read on several threads are), gives back every item.
TEST(shared_strings_load, the_item_index_gives_back_every_span_of_a_part_over_4_gib) {
    if (sizeof(size_t) < 8) GTEST_SKIP() << "no part reaches 4 GiB in this build";
    const uint64_t gib4 = uint64_t{1} << 32;
    using span_list = std::vector<std::pair<uint64_t, uint64_t>>;
    // items on both sides of each multiple of 4 GiB, one that steps over two of them, and
    // lengths on both sides of 4 GiB
    const span_list over_4_gib = {
        {0, 10},
        {10, 10},
        {gib4 - 5, gib4 - 5},
        {gib4 - 4, gib4 + 4},
        {gib4 + 4, gib4 + 4 + (gib4 - 1)},
        {2 * gib4 + 7, 4 * gib4 + 9},
        {4 * gib4 + 9, 4 * gib4 + 20},
        {4 * gib4 + 20, 5 * gib4 + 20},
        {5 * gib4 + 21, 5 * gib4 + 22},
    };
    // starts below 4 GiB, lengths on both sides of it
    const span_list below_4_gib = {
        {0, 10}, {3, 3 + gib4}, {9, 9 + gib4 - 2}, {10, 20}, {11, 11 + 2 * gib4}, {12, 13},
    };
    const auto index_of = [](const span_list& items, size_t from, size_t to) {
        item_index index;
        for (size_t i = from; i < to; ++i) {
            index.push_back(
                {static_cast<size_t>(items[i].first), static_cast<size_t>(items[i].second)});
        }
        return index;
    };
    for (const span_list& items : {over_4_gib, below_4_gib}) {
        for (size_t join = 0; join <= items.size(); ++join) {
            item_index index = index_of(items, 0, join);
            index.append(index_of(items, join, items.size()));
            ASSERT_EQ(index.size(), items.size());
            for (size_t i = 0; i < items.size(); ++i) {
                EXPECT_EQ(index[i].begin, items[i].first) << i << " joined at " << join;
                EXPECT_EQ(index[i].end, items[i].second) << i << " joined at " << join;
            }
        }
    }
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

// Everything a reading of the items decides: the index, whether the part reads whole, and the
// bytes written back (which hold where the added items go).
struct table_reading {
    std::vector<std::string> items;
    bool readable;
    std::string written;
    bool operator==(const table_reading&) const = default;
};

table_reading read_in_stretches(const std::string& xml, size_t stretches) {
    SharedStringTable strings;
    strings.load(xml, kSpreadsheetNamespace, stretches);
    table_reading reading{{}, strings.readable(), {}};
    for (size_t i = 0; i < strings.source_size(); ++i) {
        reading.items.emplace_back(strings.item_xml(i));
    }
    if (strings.readable()) {
        strings.add_run("added", RunFont{});
        reading.written = strings.serialize();
    }
    return reading;
}

TEST(shared_strings_load, a_table_read_in_stretches_reads_as_in_one) {
    // item start tags where a stretch may begin: inside a comment, CDATA and an instruction,
    // between items after white space, and names that only begin like an item's
    const std::vector<std::string> tables = {
        table({"<si><t>a</t></si>", "<si><t>b</t></si>", "\n <si><t>c</t></si>",
               "<!-- <si><t>in a comment</t></si> -->", "<si><t>d</t></si>",
               "<si><t><![CDATA[<si><t>in CDATA</t></si>]]></t></si>", "<sib/>", "<?pi <si> ?>",
               "<si/>", "<si><r><rPr><sz val=\"9\"/></rPr><t>e</t></r></si>", "<si><t>f</t></si>"}),
        "<x:sst xmlns:x=\"" + std::string(kSpreadsheetNamespace) +
            "\"><x:si><x:t>a</x:t></x:si><si><t>no prefix</t></si><x:si><x:t>b</x:t></x:si>"
            "<x:si><x:t>c</x:t></x:si></x:sst>",
        table({"<si><t>a</t></si>", "<si><t>b</t></si>", "<si><t>c</t></si>"},
              "</sst><!-- after -->  "),
        table({"<si><t>a</t></si>", "<si><t>b</t></si>", "<si><t>c</t></si>"}, "</sst>stray"),
    };
    for (const std::string& whole : tables) {
        // every length the part may be cut to, so that damage falls in every stretch
        for (size_t length = whole.size() / 2; length <= whole.size(); ++length) {
            const std::string xml = whole.substr(0, length);
            const table_reading in_one = read_in_stretches(xml, 1);
            for (size_t stretches = 2; stretches <= 7; ++stretches) {
                ASSERT_EQ(read_in_stretches(xml, stretches), in_one)
                    << stretches << " stretches of " << xml;
            }
        }
    }
}

// A table whose items were read beside other work reads as one loaded at once, and one dropped
// while its items are still being read waits for that reading (which the sanitizers watch).
TEST(shared_strings_load, a_load_in_two_steps_reads_as_one_and_may_be_dropped_midway) {
    std::vector<std::string> items;
    for (int i = 0; i < 100000; ++i)
        items.push_back("<si><t>item " + std::to_string(i) + "</t></si>");
    const std::string xml = table(items);
    const table_reading whole = read_in_stretches(xml, 0);
    SharedStringTable in_steps;
    in_steps.begin_load(xml);
    in_steps.finish_load();
    EXPECT_TRUE(in_steps.readable());
    ASSERT_EQ(in_steps.source_size(), items.size());
    EXPECT_EQ(in_steps.item_xml(items.size() - 1), items.back());
    in_steps.add_run("added", RunFont{});
    EXPECT_EQ(in_steps.serialize(), whole.written);
    for (int i = 0; i < 10; ++i) {
        SharedStringTable dropped;
        dropped.begin_load(xml);
    }
}

}  // namespace
}  // namespace tavrel::workbook
