// The string item's one entry against its general reader, on every item real producers wrote:
// each shared string and inline string of the corpus's workbooks and of the bench's generated
// shapes, read by read_string_item(), hands on exactly the pieces, sizes and texts the general
// reader does. Which items the fast reader leaves to the general one is counted per producer,
// and the shapes the fast reader is meant to take must not be among them.
#include "strings/string_item.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "package/package.h"
#include "string_pieces.h"
#include "strings/shared_strings.h"
#include "temp_dir.h"
#include "xml/xml_scanner.h"

namespace tavrel::testing {
namespace {

// One item as the part holds it, with the namespaces in scope around it.
struct found_item {
    std::string_view xml;
    const xml::namespace_scope* names;
};

// Reads the items of every shared-string table and the inline strings of every worksheet of a
// package, handing each to `visit`.
template <typename Visit>
void for_each_item(const workbook::package& package, Visit&& visit) {
    for (const auto& part : package.parts()) {
        const std::string& name = part->name;
        if (name.ends_with("sharedStrings.xml")) {
            workbook::SharedStringTable table;
            table.load(part->data);
            for (size_t i = 0; i < table.source_size(); ++i)
                visit(found_item{table.item_xml(i), &table.names()});
        } else if (name.find("worksheets/") != std::string::npos && name.ends_with(".xml")) {
            // inline strings: `<is>` elements of SpreadsheetML anywhere in the sheet
            xml::scanner s(part->data);
            xml::namespace_scope names;
            bool root = true;
            for (xml::token t = s.next();
                 t.kind != xml::token_kind::end_of_input && t.kind != xml::token_kind::error;
                 t = s.next()) {
                if (t.kind != xml::token_kind::start_tag) continue;
                if (root) {
                    names.enter(t.attributes);
                    root = false;
                    continue;
                }
                if (!names.is_main(t.name, t.attributes, "is")) continue;
                if (!xml::skip_element(s, t)) break;
                visit(found_item{
                    std::string_view(part->data).substr(t.begin, s.position() - t.begin), &names});
            }
        }
    }
}

// What the items of one producer came to.
struct producer_count {
    size_t items = 0, general = 0;  // all, and those the fast reader left to the general one
};

// Reads every item of the workbook at `path` both ways, counting by `producer`.
void check_workbook(const std::filesystem::path& path, const std::string& producer,
                    std::map<std::string, producer_count>& counts) {
    workbook::package package;
    if (!package.open(path.string())) return;  // damaged or encrypted: no items to read
    for_each_item(package, [&](const found_item& item) {
        producer_count& count = counts[producer];
        ++count.items;
        piece_record fast(false);
        if (!workbook::detail::read_common_pieces(item.xml, *item.names, fast)) {
            ++count.general;
        }
        for (const bool sized_only : {false, true}) {
            piece_record entry(sized_only), general(sized_only);
            workbook::read_string_item(item.xml, *item.names, entry);
            workbook::detail::read_general_pieces(item.xml, *item.names, general);
            EXPECT_EQ(entry.seen, general.seen) << path.filename() << ": " << item.xml;
        }
    });
}

void print_counts(const std::map<std::string, producer_count>& counts) {
    for (const auto& [producer, count] : counts) {
        std::printf("  %-40s %7zu items, %5zu to the general reader\n", producer.c_str(),
                    count.items, count.general);
    }
}

TEST(string_item, corpus_items_read_as_the_general_reader_reads_them) {
    const std::vector<corpus_file> files = corpus_manifest();
    if (files.empty()) GTEST_SKIP() << "the corpus folder is absent";
    std::map<std::string, producer_count> counts;
    for (const corpus_file& file : files) {
        const auto application = file.fields.find("application");
        check_workbook(file.path, application != file.fields.end() ? application->second : "",
                       counts);
    }
    print_counts(counts);
    // the fast reader takes what every producer writes, bar a few items of rare shapes (CDATA,
    // phonetic runs of runs, properties with end tags)
    size_t items = 0, general = 0;
    for (const auto& [producer, count] : counts) items += count.items, general += count.general;
    EXPECT_LT(general * 1000, items);
}

// The shapes the fast reader takes beyond an unprefixed shared string, and the near misses it
// leaves: each read both ways, within the namespaces its table or sheet declares.
TEST(string_item, prefixes_roots_and_namespaces) {
    const std::string main = workbook::kSpreadsheetNamespace;
    const struct {
        const char* name;
        std::string declarations;  // the attributes of the part's root
        std::string item;
        bool fast;
    } cases[] = {
        {"prefixed", "xmlns:x=\"" + main + "\"",
         "<x:si><x:r><x:rPr><x:b /><x:sz val=\"12\"/><x:color rgb=\"FF000000\"/></x:rPr>"
         "<x:t xml:space=\"preserve\">a </x:t></x:r><x:r><x:t>b</x:t></x:r><x:phoneticPr "
         "fontId=\"1\"/></x:si>",
         true},
        {"inline string", "xmlns=\"" + main + "\"",
         "<is>\n  <r><rPr><sz val=\"12\"/></rPr><t>a</t></r>\n</is>", true},
        {"prefixed inline string", "xmlns:ns2=\"" + main + "\"",
         "<ns2:is><ns2:t>a</ns2:t></ns2:is>", true},
        {"prefix bound elsewhere", "xmlns:x=\"urn:other\"", "<x:si><x:t>a</x:t></x:si>", false},
        {"prefix bound to nothing", "", "<x:si><x:t>a</x:t></x:si>", false},
        {"default namespace elsewhere", "xmlns=\"urn:other\"", "<si><t>a</t></si>", false},
        {"two prefixes", "xmlns:x=\"" + main + "\" xmlns:y=\"" + main + "\"",
         "<x:si><y:t>a</y:t></x:si>", false},
        {"root and end of different names", "", "<si><t>a</t></is>", false},
        {"prefix on the end tag only", "xmlns:x=\"" + main + "\"", "<si><t>a</t></x:si>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xml::namespace_scope names;
        names.enter(c.declarations);
        for (const bool sized_only : {false, true}) {
            piece_record fast(sized_only), entry(sized_only), general(sized_only);
            EXPECT_EQ(workbook::detail::read_common_pieces(c.item, names, fast), c.fast);
            workbook::read_string_item(c.item, names, entry);
            workbook::detail::read_general_pieces(c.item, names, general);
            EXPECT_EQ(entry.seen, general.seen);
            if (c.fast) {
                EXPECT_EQ(fast.seen, general.seen);
            }
        }
    }
}

TEST(string_item, generated_shapes_read_as_the_general_reader_reads_them) {
    const std::filesystem::path generator = TAVREL_BENCH_GENERATOR;
    if (!std::filesystem::exists(generator) || std::system("python3 --version >/dev/null 2>&1"))
        GTEST_SKIP() << "python3 or the bench's generator is absent";
    temp_dir dir;
    std::map<std::string, producer_count> counts;
    for (const std::string shape : {"bench", "excel-cjk", "wps", "libreoffice", "inline"}) {
        const std::filesystem::path out = dir / ("w-" + shape + ".xlsx");
        const std::string command =
            "python3 '" + generator.string() + "' 3000 2 '" + out.string() + "' --shape " + shape;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        check_workbook(out, shape, counts);
        EXPECT_GT(counts[shape].items, 0u) << shape;
        // the generator writes the shapes of real producers, every one for the fast reader
        EXPECT_EQ(counts[shape].general, 0u) << shape;
    }
    print_counts(counts);
}

}  // namespace
}  // namespace tavrel::testing
