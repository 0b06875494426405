// A call that asks for the stats alone counts its changes by the lengths of their texts; one with
// a change callback reads the texts. Both must give the same counts and the same copy, on
// workbooks of every kind of cell and on the corpus.
#include <random>

#include "corpus.h"
#include "filter_fixture.h"

namespace tavrel::testing {
namespace {

struct counts {
    TavrelFilterStats stats{};
    int64_t cells_emptied = -1;
    FilterResult result = -1;
    std::string copy;  // the copy's bytes, after a real run
    bool operator==(const counts& other) const {
        return stats.rowsWalked == other.stats.rowsWalked &&
               stats.cellsChanged == other.stats.cellsChanged &&
               stats.charactersRemoved == other.stats.charactersRemoved &&
               stats.cellsKept == other.stats.cellsKept &&
               stats.sheetsSkipped == other.stats.sheetsSkipped &&
               cells_emptied == other.cells_emptied && result == other.result && copy == other.copy;
    }
};

std::ostream& operator<<(std::ostream& out, const counts& c) {
    return out << "result " << c.result << ", rows " << c.stats.rowsWalked << ", changed "
               << c.stats.cellsChanged << ", removed " << c.stats.charactersRemoved << ", kept "
               << c.stats.cellsKept << ", emptied " << c.cells_emptied << ", copy of "
               << c.copy.size() << " bytes";
}

struct listed_changes {
    int64_t changes = 0, emptied = 0;
};

void TAVREL_CDECL count_listed(void* context, const char*, const char*, const char*,
                               size_t before_size, const char*, size_t after_size) {
    auto& listed = *static_cast<listed_changes*>(context);
    ++listed.changes;
    if (before_size != 0 && after_size == 0) ++listed.emptied;
}

// exFilterEx over columns A to F of every worksheet, with the change callback or without.
counts filter_counting(const std::filesystem::path& source, uint32_t modes, bool with_texts) {
    temp_dir dir;
    const auto output = dir / "copy.xlsx";
    const std::string path = source.string(), output_path = output.string();
    const std::vector<const char*> columns = {"A:F"};
    counts c;
    listed_changes listed;
    TavrelFilterOptions options{};
    options.size = sizeof options;
    options.path = path.c_str();
    options.minSize = 10;
    options.outputPath = output_path.c_str();
    options.modes = modes | TavrelModeAllSheets;
    options.columns = columns.data();
    options.columnCount = 1;
    options.stats = &c.stats;
    options.cellsEmptied = &c.cells_emptied;
    if (with_texts) {
        options.onSizedChange = count_listed;
        options.onChangeContext = &listed;
    }
    c.result = exFilterEx(&options);
    if (std::filesystem::exists(output)) c.copy = file_contents(output);
    if (with_texts) {
        EXPECT_EQ(listed.changes, c.stats.cellsChanged) << source;
        EXPECT_EQ(listed.emptied, c.cells_emptied) << source;
    }
    return c;
}

// A sheet of `rows` rows in columns A to C, drawn from `seed`: rich items of runs above and below
// the minimum, with and without properties or a size, in ASCII, CJK and escapes, items that
// repeat down the column, plain and empty items, a large item, numbers, booleans, inline
// strings, references past the table, and merged ranges down a column and across columns.
book_description varied_book(uint32_t seed, unsigned rows) {
    std::mt19937 random(seed);
    const auto pick = [&](size_t n) { return static_cast<unsigned>(random() % n); };
    const std::vector<std::string> words = {
        "keep",      "\xE6\x95\xB0\xE6\x8D\xAE", "A&B", "<t>", "x_x000D_y",
        "  spaced ", "\xF0\x9F\x98\x87",         ""};
    const std::vector<std::optional<double>> sizes = {4, 9.5, 10, 10.5, 12, std::nullopt};
    std::vector<std::string> items;
    for (unsigned i = 0; i < 40; ++i) {
        std::vector<run> runs;
        const unsigned count = 1 + pick(4);
        for (unsigned r = 0; r < count; ++r) {
            const auto& size = sizes[pick(sizes.size())];
            run piece{words[pick(words.size())], size};
            if (size && pick(3) == 0) piece.font = "Arial";
            runs.push_back(piece);
        }
        items.push_back(pick(5) == 0 ? plain_item(words[pick(words.size())]) : rich_item(runs));
    }
    items.push_back(rich_item({{std::string(1500, 'k'), 12}, {"small", 4}}));  // read once
    items.push_back(plain_item(""));
    items.push_back(
        "<si><r><rPr><sz val=\"12\"/></rPr><t>keep</t></r><phoneticPr fontId=\"1\"/></si>");
    std::string data;
    for (unsigned row = 1; row <= rows; ++row) {
        std::string cells;
        for (const char column : std::string("ABC")) {
            const std::string ref = column + std::to_string(row);
            switch (pick(10)) {
                case 0:
                    cells += number_cell(ref, std::to_string(pick(1000)));
                    break;
                case 1:
                    cells += inline_cell(ref, words[pick(words.size())]);
                    break;
                case 2:
                    cells += "<c r=\"" + ref + "\" t=\"b\"><v>1</v></c>";
                    break;
                case 3:
                    cells += shared_cell(ref, items.size() + pick(3));  // past the table
                    break;
                case 4:
                    break;  // no cell
                default:
                    // most cells refer to a few items, as a column of repeated texts does
                    cells += shared_cell(ref, pick(3) == 0 ? pick(items.size()) : pick(4));
            }
        }
        data += row_xml(row, cells);
    }
    book_description book;
    book.sheets.push_back(
        {"Data", data, "",
         "<mergeCells count=\"3\"><mergeCell ref=\"A5:A7\"/><mergeCell ref=\"B9:C10\"/>"
         "<mergeCell ref=\"A12:B12\"/></mergeCells>"});
    book.sheets.push_back(
        {"Second", row_xml(1, shared_cell("A1", 0) + shared_cell("B1", 1)), "", ""});
    book.shared_strings = shared_strings_xml(items);
    return book;
}

const uint32_t kModes[] = {0, TavrelModeAsShown, TavrelModeKeepFormat,
                           TavrelModeAsShown | TavrelModeKeepFormat};

TEST(counted_changes, lengths_alone_count_what_the_texts_count_on_varied_workbooks) {
    struct book_case {
        uint32_t seed;
        unsigned rows;
    };
    const book_case cases[] = {{1, 12}, {2, 40}, {3, 200}, {4, 2000}, {5, 9000}};
    for (const book_case& book : cases) {
        temp_dir dir;
        const auto source = dir / "book.xlsx";
        write_file(source, build_workbook(varied_book(book.seed, book.rows)));
        for (const uint32_t modes : kModes) {
            for (const uint32_t dry : {0u, uint32_t{TavrelModeDryRun}}) {
                const counts counted = filter_counting(source, modes | dry, false);
                const counts listed = filter_counting(source, modes | dry, true);
                EXPECT_EQ(counted.result, FilterOk);
                EXPECT_GT(counted.stats.cellsChanged, 0);
                EXPECT_EQ(counted, listed) << "seed " << book.seed << ", modes " << (modes | dry);
            }
        }
    }
}

TEST(counted_changes, lengths_alone_count_what_the_texts_count_on_the_corpus) {
    size_t read = 0;
    for (const auto& file : corpus_manifest()) {
        if (!std::filesystem::exists(file.path)) continue;
        ++read;
        for (const uint32_t modes : {0u, uint32_t{TavrelModeAsShown}}) {
            const counts counted = filter_counting(file.path, modes, false);
            const counts listed = filter_counting(file.path, modes, true);
            EXPECT_EQ(counted, listed) << file.path.filename() << ", modes " << modes;
        }
    }
    if (read == 0) GTEST_SKIP() << "the corpus folder is absent";
}

}  // namespace
}  // namespace tavrel::testing
