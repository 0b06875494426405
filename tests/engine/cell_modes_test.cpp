// The modes that go by what the spreadsheet shows (--as-shown) and keep formatting
// (--keep-format): tables of cells built in code, filtered through exFilterEx.
#include <gtest/gtest.h>
#include <tavrel/engine.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "filter_fixture.h"

namespace tavrel::testing {
namespace {

constexpr uint32_t kAsShown = TavrelModeAsShown;
constexpr uint32_t kKeep = TavrelModeKeepFormat;
constexpr const char* kSheet = "xl/worksheets/sheet1.xml";
constexpr const char* kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Fonts: 0 is 11 pt (the Normal style's), 1 is 4 pt, 2 is 14 pt, 3 has no size, 4 is 14 pt
// written as an unusual xsd:double. Cell formats 0..4 use fonts 0..4.
std::string sized_styles(std::string_view first_font = "<sz val=\"11\"/>") {
    std::string fonts = "<font>" + std::string(first_font) +
                        "<name val=\"Calibri\"/></font>"
                        "<font><sz val=\"4\"/></font><font><sz val=\"14\"/></font>"
                        "<font><b/></font><font><sz val=\" +1.4E1 \"/></font>";
    std::string formats;
    for (int font = 0; font < 5; ++font) {
        formats += "<xf numFmtId=\"0\" fontId=\"" + std::to_string(font) + "\" xfId=\"0\"/>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet xmlns=\"" +
           std::string(kMainNamespace) + "\"><fonts count=\"5\">" + fonts +
           "</fonts><cellStyleXfs count=\"1\"><xf fontId=\"0\"/></cellStyleXfs><cellXfs "
           "count=\"5\">" +
           formats +
           "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
           "builtinId=\"0\"/></cellStyles></styleSheet>";
}

// Excel's way: the first run has no properties, the others have them.
const std::vector<run> kExcelRuns = {{"Big"}, {"small", 8.0, "Calibri"}, {"keep", 12.0}};

// What a call reported besides its output.
struct reported {
    TavrelFilterStats stats{-1, -1, -1, -1, -1};
    std::vector<std::vector<std::string>> changes;  // sheet, cell, before, after
};

void record_change(void* context, const char* sheet, const char* cell, const char* before,
                   size_t before_size, const char* after, size_t after_size) {
    static_cast<reported*>(context)->changes.push_back(
        {sheet, cell, std::string(before, before_size), std::string(after, after_size)});
}

// The package `bytes` filtered in `modes`.
filtered run_modes_on(const std::string& bytes, uint32_t modes, double min_size = 10,
                      const std::string& column = "A", const std::vector<const char*>& columns = {},
                      reported* report = nullptr) {
    temp_dir dir;
    const auto source = dir / "book.xlsx";
    const auto output = dir / "out.xlsx";
    write_file(source, bytes);
    filtered f;
    TavrelFilterOptions options{};
    options.size = sizeof options;
    options.path = source.c_str();
    options.column = column.c_str();
    options.minSize = min_size;
    options.progress = &f.progress;
    options.total = &f.total;
    options.outputPath = output.c_str();
    options.modes = modes;
    options.columns = columns.data();
    options.columnCount = static_cast<uint32_t>(columns.size());
    if (report) {
        options.stats = &report->stats;
        options.onSizedChange = record_change;
        options.onChangeContext = report;
    }
    f.result = exFilterEx(&options);
    f.source_unchanged = file_contents(source) == bytes;
    EXPECT_TRUE(f.source_unchanged);
    if (std::filesystem::exists(output)) f.output.emplace(package_view::from_file(output));
    return f;
}

filtered run_modes(const book_description& book, uint32_t modes, double min_size = 10,
                   const std::string& column = "A", const std::vector<const char*>& columns = {},
                   reported* report = nullptr) {
    return run_modes_on(build_workbook(book), modes, min_size, column, columns, report);
}

book_description one_sheet(std::string sheet_data, std::vector<std::string> items = {},
                           std::string before_data = "", std::string after_data = "") {
    book_description book;
    book.sheets.push_back(
        {"Sheet1", std::move(sheet_data), std::move(before_data), std::move(after_data)});
    book.shared_strings = shared_strings_xml(items);
    book.styles = sized_styles();
    return book;
}

std::string source_part(const book_description& book, std::string_view name) {
    for (const part& p : workbook_parts(book)) {
        if (p.name == name) return p.data;
    }
    return {};
}

// One cell A1, its text before and the text as-shown keeps at 10 pt; nullopt: left as it was.
struct shown_case {
    const char* name;
    book_description book;
    std::optional<std::string> kept;
};

std::string cell_a1(std::string_view attributes, std::string_view content) {
    return row_xml(1,
                   "<c r=\"A1\"" + std::string(attributes) + ">" + std::string(content) + "</c>");
}

std::vector<shown_case> shown_cases() {
    const std::string shared0 = "<v>0</v>";
    const auto rich = rich_item(kExcelRuns);
    const auto no_size = rich_item({{"font only", std::nullopt, "Arial"}, {"tiny", 3.0}});
    // the schema lets an item hold text before its runs: a run without properties
    const std::string lead =
        "<si><t>Lead</t>" + rich_item({{"Big", 12.0}, {"tiny", 8.0}}).substr(4);
    std::vector<shown_case> cases = {
        {"first run without properties in a 14 pt cell",
         one_sheet(cell_a1(" s=\"2\" t=\"s\"", shared0), {rich}), "Bigkeep"},
        {"first run without properties in a 4 pt cell",
         one_sheet(cell_a1(" s=\"1\" t=\"s\"", shared0), {rich}), "keep"},
        {"text before the runs in a 14 pt cell",
         one_sheet(cell_a1(" s=\"2\" t=\"s\"", shared0), {lead}), "LeadBig"},
        {"text before the runs in a 4 pt cell",
         one_sheet(cell_a1(" s=\"1\" t=\"s\"", shared0), {lead}), "Big"},
        {"properties without a size in a 14 pt cell",
         one_sheet(cell_a1(" s=\"2\" t=\"s\"", shared0), {no_size}), "font only"},
        {"properties without a size in a 4 pt cell",
         one_sheet(cell_a1(" s=\"1\" t=\"s\"", shared0), {no_size}), ""},
        {"plain shared string at 14 pt",
         one_sheet(cell_a1(" s=\"2\" t=\"s\"", shared0), {plain_item("Plain")}), "Plain"},
        {"plain shared string at 4 pt",
         one_sheet(cell_a1(" s=\"1\" t=\"s\"", shared0), {plain_item("Plain")}), ""},
        {"plain inline string at 14 pt",
         one_sheet(cell_a1(" s=\"2\" t=\"inlineStr\"", "<is><t>Inline</t></is>")), "Inline"},
        {"rich inline string in a 4 pt cell",
         one_sheet(cell_a1(" s=\"1\" t=\"inlineStr\"",
                           "<is><r><t>no size</t></r><r><rPr><sz val=\"12\"/></rPr>"
                           "<t>twelve</t></r></is>")),
         "twelve"},
        {"string stored in the cell", one_sheet(cell_a1(" s=\"2\" t=\"str\"", "<v>Stored</v>")),
         "Stored"},
        {"a size written as an unusual xsd:double",
         one_sheet(cell_a1(" s=\"4\" t=\"s\"", shared0), {plain_item("Odd")}), "Odd"},
        {"a font without a size shows the default font's",
         one_sheet(cell_a1(" s=\"3\" t=\"s\"", shared0), {plain_item("Default")}), "Default"},
        {"a style past the formats reads as the first",
         one_sheet(cell_a1(" s=\"99\" t=\"s\"", shared0), {plain_item("First")}), "First"},
        {"a formatted row's style",
         one_sheet("<row r=\"1\" s=\"1\" customFormat=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
                   {plain_item("Row")}),
         ""},
        {"a row's custom format flag with white space at its edges",
         one_sheet("<row r=\"1\" s=\"1\" customFormat=\" 1 \"><c r=\"A1\" "
                   "t=\"s\"><v>0</v></c></row>",
                   {plain_item("Row")}),
         ""},
        {"a row's custom format flag written with references and tabs",
         one_sheet("<row r=\"1\" s=\"1\" customFormat=\"&#10;true\t\"><c r=\"A1\" "
                   "t=\"s\"><v>0</v></c></row>",
                   {plain_item("Row")}),
         ""},
        {"a row's custom format flag that is no boolean",
         one_sheet("<row r=\"1\" s=\"1\" customFormat=\"yes\"><c r=\"A1\" "
                   "t=\"s\"><v>0</v></c></row>",
                   {plain_item("Row")}),
         "Row"},
        {"a row's style without a custom format does not count",
         one_sheet("<row r=\"1\" s=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
                   {plain_item("Row")}),
         "Row"},
        {"the column's style",
         one_sheet(cell_a1(" t=\"s\"", shared0), {plain_item("Column")},
                   "<cols><col min=\"1\" max=\"2\" style=\"1\"/></cols>"),
         ""},
        {"a formatted row goes before the column",
         one_sheet("<row r=\"1\" s=\"2\" customFormat=\"true\"><c r=\"A1\" "
                   "t=\"s\"><v>0</v></c></row>",
                   {plain_item("Row")}, "<cols><col min=\"1\" max=\"1\" style=\"1\"/></cols>"),
         "Row"},
        {"a cell's own style goes before row and column",
         one_sheet("<row r=\"1\" s=\"1\" customFormat=\"1\"><c r=\"A1\" s=\"2\" "
                   "t=\"s\"><v>0</v></c></row>",
                   {plain_item("Own")}, "<cols><col min=\"1\" max=\"1\" style=\"1\"/></cols>"),
         "Own"},
        {"a number", one_sheet(cell_a1(" s=\"1\"", "<v>42</v>")), std::nullopt},
        {"a boolean", one_sheet(cell_a1(" s=\"1\" t=\"b\"", "<v>1</v>")), std::nullopt},
        {"an error", one_sheet(cell_a1(" s=\"1\" t=\"e\"", "<v>#N/A</v>")), std::nullopt},
        {"an empty string", one_sheet(cell_a1(" s=\"1\" t=\"s\"", shared0), {plain_item("")}),
         std::nullopt},
        {"an empty cell with a style", one_sheet(row_xml(1, "<c r=\"A1\" s=\"1\"/>")),
         std::nullopt},
        {"a formula with a number", one_sheet(cell_a1(" s=\"1\"", "<f>1+1</f><v>2</v>")),
         std::nullopt},
        {"a formula with a string",
         one_sheet(cell_a1(" s=\"1\" t=\"str\"", "<f>\"a\"&amp;\"b\"</f><v>ab</v>")), std::nullopt},
    };
    // the workbook's first format, without a style anywhere
    book_description small_default = one_sheet(cell_a1(" t=\"s\"", shared0), {plain_item("Tiny")});
    small_default.styles = sized_styles("<sz val=\"4\"/>");
    cases.push_back({"the first format's font", small_default, ""});
    book_description no_styles = one_sheet(cell_a1(" t=\"s\"", shared0), {plain_item("Eleven")});
    no_styles.styles.reset();
    cases.push_back({"no style sheet shows 11 pt", no_styles, "Eleven"});
    return cases;
}

TEST(as_shown, each_cell_counts_at_the_size_it_shows) {
    for (const shown_case& c : shown_cases()) {
        SCOPED_TRACE(c.name);
        const filtered f = run_modes(c.book, kAsShown);
        ASSERT_EQ(f.result, FilterOk);
        if (!c.kept) {
            EXPECT_EQ(f.part(kSheet), source_part(c.book, kSheet)) << "the sheet was rewritten";
            continue;
        }
        EXPECT_EQ(f.text_of("A1"), *c.kept);
        const output_cell cell = f.cells().at("A1");
        EXPECT_FALSE(cell.has_inline) << "an inline string left beside the shared one";
        // written as the window writes: one run in 宋体 9
        const auto items = f.items();
        const auto& runs = items.at(std::stoul(cell.v));
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].font, kSongTi);
        EXPECT_EQ(runs[0].size, "9");
    }
}

TEST(as_shown, a_merged_range_is_filtered_once) {
    // A2:A4 merged: the window filters A2 three times, each time from what it wrote, and
    // finally drops what a 9 pt run cannot keep; as shown reads the source once
    book_description book =
        one_sheet(row_xml(2, shared_cell("A2", 0, 2)) + row_xml(3, "") +
                      row_xml(4, number_cell("A4", "7")) + row_xml(5, shared_cell("A5", 1, 2)),
                  {rich_item(kExcelRuns), plain_item("Five")}, "",
                  "<mergeCells count=\"2\"><mergeCell ref=\"A2:A4\"/>"
                  "<mergeCell ref=\"A5:C5\"/></mergeCells>");
    const filtered shown = run_modes(book, kAsShown);
    ASSERT_EQ(shown.result, FilterOk);
    EXPECT_EQ(shown.text_of("A2"), "Bigkeep");
    EXPECT_EQ(shown.cells().at("A4").v, "7");  // hidden under the range, not touched
    EXPECT_EQ(shown.text_of("A5"), "Five");

    // column B reaches A5 through the range in row 5
    const filtered other_column = run_modes(book, kAsShown, 10, "B");
    ASSERT_EQ(other_column.result, FilterOk);
    EXPECT_EQ(other_column.text_of("A5"), "Five");
    EXPECT_EQ(other_column.text_of("A2"), "Bigsmallkeep") << "column A is not touched";
}

// Keep format: the runs of A1 (a rich shared string in a 14 pt cell) after the filter.
struct keep_case {
    const char* name;
    uint32_t modes;
    std::vector<run> runs;
    double min_size;
    // the texts of the runs kept, each written as it stood; nullopt: the cell is untouched
    std::optional<std::vector<std::string>> kept;
};

TEST(keep_format, kept_runs_stay_as_they_were) {
    const std::vector<keep_case> cases = {
        {"keep format alone drops runs without properties", kKeep, kExcelRuns, 10, {{"keep"}}},
        {"with as shown the first run stays without properties",
         kKeep | kAsShown,
         kExcelRuns,
         10,
         {{"Big", "keep"}}},
        {"every run kept leaves the cell alone", kKeep | kAsShown, kExcelRuns, 5, std::nullopt},
        {"every run dropped leaves an empty string",
         kKeep | kAsShown,
         kExcelRuns,
         20,
         {std::vector<std::string>{}}},
        {"a run with a font but no size",
         kKeep | kAsShown,
         {{"no size", std::nullopt, "Arial"}, {"tiny", 3.0, "Arial"}},
         10,
         {{"no size"}}},
    };
    for (const keep_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string item = rich_item(c.runs);
        book_description book = one_sheet(row_xml(1, shared_cell("A1", 0, 2)), {item});
        const filtered f = run_modes(book, c.modes, c.min_size);
        ASSERT_EQ(f.result, FilterOk);
        if (!c.kept) {
            EXPECT_EQ(f.part(kSheet), source_part(book, kSheet));
            EXPECT_EQ(f.items().size(), 1u) << "no item is added";
            continue;
        }
        const output_cell cell = f.cells().at("A1");
        EXPECT_EQ(cell.s, "2") << "the style stays";
        const auto items = f.items();
        const auto& runs = items.at(std::stoul(cell.v));
        std::vector<std::string> texts;
        for (const output_run& r : runs) texts.push_back(r.text);
        if (c.kept->empty()) {
            EXPECT_TRUE(runs.empty());
            EXPECT_EQ(f.text_of("A1"), "");
            continue;
        }
        EXPECT_EQ(texts, *c.kept);
        // each kept run's XML is the source's, byte for byte
        const std::string table = f.part("xl/sharedStrings.xml");
        for (const run& r : c.runs) {
            const std::string one = rich_item({r});
            const std::string run_xml = one.substr(4, one.size() - 9);  // without <si></si>
            const bool kept = std::find(c.kept->begin(), c.kept->end(), r.text) != c.kept->end();
            EXPECT_EQ(
                table.find(run_xml, table.find("<si>", table.find(item) + 1)) != std::string::npos,
                kept)
                << r.text;
        }
    }
}

TEST(keep_format, equal_results_share_an_item_and_inline_strings_become_shared) {
    std::string inline_rich = rich_item(kExcelRuns);  // the same runs as an inline string
    inline_rich = "<is>" + inline_rich.substr(4, inline_rich.size() - 9) + "</is>";
    book_description book =
        one_sheet(row_xml(1, shared_cell("A1", 0, 2)) + row_xml(2, shared_cell("A2", 0, 2)) +
                      row_xml(3, "<c r=\"A3\" s=\"2\" t=\"inlineStr\">" + inline_rich + "</c>") +
                      row_xml(4, shared_cell("A4", 1, 1)) + row_xml(5, shared_cell("A5", 2, 1)),
                  {rich_item(kExcelRuns), plain_item("small note"), plain_item("another")});
    const filtered f = run_modes(book, kKeep | kAsShown);
    ASSERT_EQ(f.result, FilterOk);
    const auto cells = f.cells();
    EXPECT_EQ(cells.at("A1").v, cells.at("A2").v);
    EXPECT_EQ(cells.at("A1").v, cells.at("A3").v) << "the inline string's runs are the same";
    EXPECT_EQ(cells.at("A3").t, "s");
    EXPECT_FALSE(cells.at("A3").has_inline);
    EXPECT_EQ(cells.at("A4").v, cells.at("A5").v) << "one empty string for both";
    EXPECT_EQ(f.text_of("A4"), "");
    EXPECT_EQ(cells.at("A4").s, "1");
    EXPECT_EQ(f.items().size(), 5u) << "three source items, two added";
}

TEST(modes, an_item_repeated_down_the_column_gives_what_deciding_each_cell_gives) {
    // items repeat at several shown sizes, and a merged range sends the first cell of one item
    // elsewhere; the walk that remembers what it wrote per item must write what one deciding
    // every cell writes (with the change log on, each cell is decided on its own)
    // also items of no text at all, of text only where nothing is kept, of runs without a size,
    // and of a kept text too long for a cell
    const std::vector<std::string> items = {
        rich_item(kExcelRuns),
        plain_item("plain"),
        rich_item({{"tiny", 4.0}, {"small", 8.0}}),
        rich_item({{"a", 12.0}, {"b", 14.0}}),
        plain_item("another"),
        plain_item(""),
        "<si><r><t></t></r><r><rPr><sz val=\"4\"/></rPr><t>dropped</t></r></si>",
        rich_item({{"font only", std::nullopt, "Arial"}, {"tiny", 3.0}}),
        rich_item({{std::string(33000, 'w'), 12.0}})};
    std::string rows;
    for (unsigned r = 1; r <= 300; ++r) {
        const unsigned style = r % 7 == 0 ? 1 : r % 11 == 0 ? 2 : 0;
        rows += row_xml(r, shared_cell("A" + std::to_string(r), (r - 1) % items.size(), style));
    }
    const book_description book =
        one_sheet(rows, items, "", "<mergeCells><mergeCell ref=\"A2:A3\"/></mergeCells>");
    for (const uint32_t modes : {kAsShown, kKeep, kAsShown | kKeep}) {
        SCOPED_TRACE(modes);
        const filtered remembered = run_modes(book, modes);
        reported report;
        const filtered each = run_modes(book, modes, 10, "A", {}, &report);
        ASSERT_EQ(remembered.result, FilterOk);
        ASSERT_EQ(each.result, FilterOk);
        EXPECT_EQ(remembered.part(kSheet), each.part(kSheet));
        EXPECT_EQ(remembered.part("xl/sharedStrings.xml"), each.part("xl/sharedStrings.xml"));
        EXPECT_FALSE(report.changes.empty());
    }
}

TEST(modes, combine_with_several_columns_and_dry_runs) {
    // A1:B1 merged; columns A to C reach A1 twice, B2 is a 4 pt note, C1 a number
    const book_description book = one_sheet(
        row_xml(1, shared_cell("A1", 0, 2) + "<c r=\"B1\" s=\"2\"/>" + number_cell("C1", "5")) +
            row_xml(2, shared_cell("B2", 1, 1)),
        {rich_item(kExcelRuns), plain_item("small note")}, "",
        "<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>");
    const std::vector<std::vector<std::string>> changes = {
        {"Sheet1", "A1", "Bigsmallkeep", "Bigkeep"}, {"Sheet1", "B2", "small note", ""}};
    reported dry;
    const filtered nothing =
        run_modes(book, kAsShown | kKeep | TavrelModeDryRun, 10, "A", {"A:C"}, &dry);
    EXPECT_EQ(nothing.result, FilterOk);
    EXPECT_FALSE(nothing.output) << "a dry run writes nothing";
    EXPECT_EQ(dry.stats.rowsWalked, 6);
    EXPECT_EQ(dry.stats.cellsChanged, 2);
    EXPECT_EQ(dry.stats.charactersRemoved, 15);
    EXPECT_EQ(dry.changes, changes);

    reported real;
    const filtered f = run_modes(book, kAsShown | kKeep, 10, "A", {"A:C"}, &real);
    ASSERT_EQ(f.result, FilterOk);
    EXPECT_EQ(real.changes, changes) << "the same changes as the dry run foretold";
    EXPECT_EQ(f.text_of("A1"), "Bigkeep");
    EXPECT_EQ(f.items().at(std::stoul(f.cells().at("A1").v)).size(), 2u) << "filtered once";
    EXPECT_EQ(f.cells().at("C1").v, "5");
}

TEST(modes, keeping_formatting_keeps_what_the_rule_keeps) {
    // one cell per row of every kind of text, in 14 pt cells at 10.5 pt: with and without
    // keep-format each rule keeps the same texts; an inline string's runs are read by as shown
    // alone, as the window's rule reads none
    const std::vector<std::string> items = {rich_item(kExcelRuns), plain_item("plain"),
                                            rich_item({{"same", 12.0}})};
    const std::string inline_rich =
        "<is><r><rPr><sz val=\"12\"/></rPr><t>same</t></r><r><t>bare</t></r></is>";
    const std::string rows =
        row_xml(1, shared_cell("A1", 0, 2)) + row_xml(2, shared_cell("A2", 1, 2)) +
        row_xml(3, shared_cell("A3", 2, 2)) +
        row_xml(4, "<c r=\"A4\" s=\"2\" t=\"inlineStr\">" + inline_rich + "</c>") +
        row_xml(5, "<c r=\"A5\" s=\"2\" t=\"inlineStr\"><is><t>inline</t></is></c>") +
        row_xml(6, "<c r=\"A6\" s=\"2\" t=\"str\"><v>stored</v></c>");
    const book_description book = one_sheet(rows, items);
    using changes = std::vector<std::vector<std::string>>;
    const std::vector<std::pair<uint32_t, changes>> rules = {
        {0,
         {{"Sheet1", "A1", "Bigsmallkeep", "keep"},
          {"Sheet1", "A2", "plain", ""},
          {"Sheet1", "A4", "samebare", ""},
          {"Sheet1", "A5", "inline", ""},
          {"Sheet1", "A6", "stored", ""}}},
        {kAsShown, {{"Sheet1", "A1", "Bigsmallkeep", "Bigkeep"}}},
    };
    for (const auto& [rule, changed] : rules) {
        for (const uint32_t modes : {rule, rule | kKeep}) {
            SCOPED_TRACE(modes);
            reported report;
            const filtered f = run_modes(book, modes, 10.5, "A", {}, &report);
            ASSERT_EQ(f.result, FilterOk);
            EXPECT_EQ(report.changes, changed);
        }
    }
}

TEST(modes, a_merged_cell_is_listed_once_from_its_first_text_to_its_last) {
    // A3:A5 merged: the window rewrites A3 at rows 3, 4 and 5 (at 10 pt its 9 pt text goes at
    // row 4); every mode lists it once, dry or not
    const book_description book =
        one_sheet(row_xml(3, shared_cell("A3", 0, 2)) + row_xml(5, number_cell("A5", "1")) +
                      row_xml(6, shared_cell("A6", 1, 2)),
                  {rich_item({{"Keep", 12.0}, {"x", 4.0}}), rich_item({{"six", 12.0}, {"y", 4.0}})},
                  "", "<mergeCells count=\"1\"><mergeCell ref=\"A3:A5\"/></mergeCells>");
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {0, ""}, {kAsShown, "Keep"}, {kKeep, "Keep"}, {kAsShown | kKeep, "Keep"}};
    for (const auto& [modes, a3] : cases) {
        for (const uint32_t dry : {0u, uint32_t{TavrelModeDryRun}}) {
            SCOPED_TRACE(modes | dry);
            reported report;
            ASSERT_EQ(run_modes(book, modes | dry, 10, "A", {}, &report).result, FilterOk);
            const std::vector<std::vector<std::string>> changes = {{"Sheet1", "A3", "Keepx", a3},
                                                                   {"Sheet1", "A6", "sixy", "six"}};
            EXPECT_EQ(report.changes, changes);
            EXPECT_EQ(report.stats.cellsChanged, 2);
            EXPECT_EQ(report.stats.charactersRemoved, static_cast<int64_t>(5 - a3.size() + 1));
        }
    }
}

TEST(modes, texts_are_listed_whole_and_decoded) {
    // a U+0000 (stored as its escape) does not cut a text short, and a string stored in the
    // cell is listed decoded, as shared and inline strings are
    const book_description book =
        one_sheet(row_xml(1, shared_cell("A1", 0, 2)) +
                      row_xml(2, "<c r=\"A2\" s=\"1\" t=\"str\"><v>x y_x000D_</v></c>"),
                  {rich_item({{"a_x0000_b", 12.0}, {"c_x0000_", 4.0}})});
    for (const uint32_t modes : {0u, kAsShown, kKeep, kAsShown | kKeep}) {
        SCOPED_TRACE(modes);
        reported report;
        ASSERT_EQ(run_modes(book, modes, 10, "A", {}, &report).result, FilterOk);
        const std::vector<std::vector<std::string>> changes = {
            {"Sheet1", "A1", std::string("a\0bc\0", 5), std::string("a\0b", 3)},
            {"Sheet1", "A2", "x y\r", ""}};
        EXPECT_EQ(report.changes, changes);
        EXPECT_EQ(report.stats.charactersRemoved, 6);
    }
}

TEST(as_shown, a_text_too_long_for_a_cell_still_takes_the_column_style) {
    // the window's rule gives the cell its column's style before it checks the length, and
    // leaves the value as it was
    const std::string long_text(40000, 'w');
    const book_description book =
        one_sheet(row_xml(1, shared_cell("A1", 0)), {rich_item({{long_text, 12.0}})},
                  "<cols><col min=\"1\" max=\"1\" style=\"2\"/></cols>");
    for (const uint32_t modes : {0u, kAsShown}) {
        SCOPED_TRACE(modes);
        const filtered f = run_modes(book, modes);
        ASSERT_EQ(f.result, FilterOk);
        const output_cell cell = f.cells().at("A1");
        EXPECT_EQ(cell.s, "2");
        EXPECT_EQ(cell.v, "0");
    }
}

TEST(keep_format, empty_kept_texts_written_either_way_share_an_item) {
    // the same kept run, its empty text as <t></t> and as <t/> (and in an inline string)
    const auto item = [](std::string_view text) {
        return "<si><r><rPr><sz val=\"12\"/></rPr>" + std::string(text) +
               "</r><r><rPr><sz val=\"4\"/></rPr><t>x</t></r></si>";
    };
    const std::string inline_item =
        "<is><r><rPr><sz val=\"12\"/></rPr><t/></r><r><rPr><sz val=\"4\"/></rPr><t>x</t></r></is>";
    const book_description book =
        one_sheet(row_xml(1, shared_cell("A1", 0, 2)) + row_xml(2, shared_cell("A2", 1, 2)) +
                      row_xml(3, "<c r=\"A3\" s=\"2\" t=\"inlineStr\">" + inline_item + "</c>"),
                  {item("<t></t>"), item("<t/>")});
    const filtered f = run_modes(book, kKeep | kAsShown);
    ASSERT_EQ(f.result, FilterOk);
    const auto cells = f.cells();
    EXPECT_EQ(cells.at("A1").v, cells.at("A2").v);
    EXPECT_EQ(cells.at("A1").v, cells.at("A3").v);
    EXPECT_EQ(f.items().size(), 3u) << "two source items, one added";
}

// What a namespace-aware reader finds wrong in a shared-string table: a prefix bound to
// nothing, or an element named as one of the table's (sst, si, r, rPr, sz, t) in another
// namespace than SpreadsheetML's, which such a reader then does not take for it.
std::vector<std::string> namespace_faults(const std::string& xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) return {"not well-formed"};
    std::vector<std::string> faults;
    struct walker {
        std::vector<std::string>& faults;
        void walk(pugi::xml_node node, std::map<std::string, std::string> scope) {
            for (pugi::xml_attribute a : node.attributes()) {
                const std::string name = a.name();
                if (name == "xmlns") scope[""] = a.value();
                if (name.rfind("xmlns:", 0) == 0) scope[name.substr(6)] = a.value();
            }
            const auto bound = [&](const std::string& qualified, bool element, std::string& uri) {
                const size_t colon = qualified.find(':');
                const std::string prefix =
                    colon == std::string::npos ? "" : qualified.substr(0, colon);
                if (prefix == "xml" || (prefix.empty() && !element)) return true;
                const auto found = scope.find(prefix);
                uri = found == scope.end() ? "" : found->second;
                return found != scope.end() || prefix.empty();
            };
            const std::string name = node.name();
            const std::string local = name.substr(name.find(':') + 1);
            std::string uri;
            if (!bound(name, true, uri)) faults.push_back("unbound " + name);
            const bool table_name = local == "sst" || local == "si" || local == "r" ||
                                    local == "rPr" || local == "sz" || local == "t";
            if (table_name && uri != kMainNamespace) faults.push_back(name + " in " + uri);
            for (pugi::xml_attribute a : node.attributes()) {
                const std::string attribute = a.name();
                if (attribute.rfind("xmlns", 0) != 0 && !bound(attribute, false, uri)) {
                    faults.push_back("unbound " + attribute);
                }
            }
            for (pugi::xml_node child : node.children()) {
                if (child.type() == pugi::node_element) walk(child, scope);
            }
        }
    } w{faults};
    w.walk(doc.document_element(), {});
    return faults;
}

TEST(keep_format, kept_runs_mean_in_the_table_what_they_meant_where_they_were_read) {
    const std::string main(kMainNamespace);
    // column A: a kept run at 12 pt and a dropped one at 4 pt, written in each case's prefixes
    struct prefix_case {
        const char* name;
        std::string sheet_root;  // the worksheet's start tag, `P` its elements' prefix
        std::string sheet_prefix;
        std::string inline_item;  // A1's, in `sheet_prefix`
        std::string table_root;   // the sst's start tag
        std::string table_prefix;
        std::string shared_item;  // A2's
    };
    const auto run = [](std::string_view p, std::string_view size, std::string_view text,
                        std::string_view extra = "") {
        const std::string q(p);
        return "<" + q + "r><" + q + "rPr><" + q + "sz val=\"" + std::string(size) + "\"/>" +
               std::string(extra) + "</" + q + "rPr><" + q + "t>" + std::string(text) + "</" + q +
               "t></" + q + "r>";
    };
    const std::string usual_table = "<sst xmlns=\"" + main + "\">";
    const std::string usual_item = "<si>" + run("", "12", "two") + run("", "4", "x") + "</si>";
    const std::vector<prefix_case> cases = {
        {"the sheet binds the main namespace as the default and as ss:, and runs use both",
         "<worksheet xmlns=\"" + main + "\" xmlns:ss=\"" + main + "\">", "",
         "<is><r><ss:rPr><ss:sz val=\"12\"/></ss:rPr><t>one</t></r>" + run("ss:", "4", "x") +
             "</is>",
         usual_table, "", usual_item},
        {"a sheet written with x:, a table without a prefix",
         "<x:worksheet xmlns:x=\"" + main + "\">",
         "x:", "<x:is>" + run("x:", "12", "one") + run("x:", "4", "x") + "</x:is>", usual_table, "",
         usual_item},
        {"a table written with s:, a sheet without a prefix", "<worksheet xmlns=\"" + main + "\">",
         "", "<is>" + run("", "12", "one") + run("", "4", "x") + "</is>",
         "<s:sst xmlns:s=\"" + main + "\">",
         "s:", "<s:si>" + run("s:", "12", "two") + run("s:", "4", "x") + "</s:si>"},
        {"a prefix declared on a shared item itself", "<worksheet xmlns=\"" + main + "\">", "",
         "<is>" + run("", "12", "one") + run("", "4", "x") + "</is>", usual_table, "",
         "<si xmlns:w=\"" + main + "\">" + run("w:", "12", "two") + run("", "4", "x") + "</si>"},
        {"another vocabulary's element and attribute in a kept run",
         "<worksheet xmlns=\"" + main + "\" xmlns:foo=\"urn:foo\">", "",
         "<is>" + run("", "12", "one", "<foo:bar foo:baz=\"1\"/>") + run("", "4", "x") + "</is>",
         usual_table, "", usual_item},
        {"the table's prefix, which a kept run's element of another namespace uses",
         "<worksheet xmlns=\"" + main + "\" xmlns:ss=\"urn:other\">", "",
         "<is>" + run("", "12", "one", "<ss:x/>") + run("", "4", "x") + "</is>",
         "<ss:sst xmlns:ss=\"" + main + "\">",
         "ss:", "<ss:si>" + run("ss:", "12", "two") + run("ss:", "4", "x") + "</ss:si>"},
        {"the sheet's ss: is the table's default namespace, rebound",
         "<worksheet xmlns=\"" + main + "\" xmlns:ss=\"urn:other\" xmlns:m=\"" + main + "\">", "",
         "<is><m:r><m:rPr><m:sz val=\"12\"/><ss:x/></m:rPr><m:t>one</m:t></m:r>" +
             run("", "4", "x") + "</is>",
         "<ss:sst xmlns:ss=\"" + main + "\">",
         "ss:", "<ss:si>" + run("ss:", "12", "two") + run("ss:", "4", "x") + "</ss:si>"},
    };
    for (const prefix_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& p = c.sheet_prefix;
        book_description book = one_sheet("");
        std::vector<part> parts = workbook_parts(book);
        for (part& each : parts) {
            if (each.name == kSheet) {
                each.data = std::string(kXmlDeclaration) + c.sheet_root + "<" + p + "sheetData><" +
                            p + "row r=\"1\"><" + p + "c r=\"A1\" s=\"2\" t=\"inlineStr\">" +
                            c.inline_item + "</" + p + "c></" + p + "row><" + p + "row r=\"2\"><" +
                            p + "c r=\"A2\" s=\"2\" t=\"s\"><" + p + "v>0</" + p + "v></" + p +
                            "c></" + p + "row></" + p + "sheetData></" +
                            c.sheet_root.substr(1, c.sheet_root.find(' ') - 1) + ">";
            }
            if (each.name == "xl/sharedStrings.xml") {
                each.data = std::string(kXmlDeclaration) + c.table_root + c.shared_item + "</" +
                            c.table_root.substr(1, c.table_root.find(' ') - 1) + ">";
            }
        }
        for (const uint32_t modes : {kKeep, kKeep | kAsShown}) {
            SCOPED_TRACE(modes);
            reported report;
            const filtered f = run_modes_on(build_package(parts), modes, 10, "A", {}, &report);
            ASSERT_EQ(f.result, FilterOk);
            // both cells lose their 4 pt run; the window's rule reads no runs in A1's inline string
            const std::vector<std::vector<std::string>> changes = {
                {"Sheet1", "A1", "onex", modes & kAsShown ? "one" : ""},
                {"Sheet1", "A2", "twox", "two"}};
            EXPECT_EQ(report.changes, changes);
            const std::string table = f.part("xl/sharedStrings.xml");
            EXPECT_EQ(namespace_faults(table), std::vector<std::string>{}) << table;
        }
    }
}

TEST(modes, the_default_mode_through_exfilterex_is_the_window_filter) {
    book_description book = one_sheet(
        row_xml(1, shared_cell("A1", 0, 2)) + row_xml(2, shared_cell("A2", 1, 1)) +
            row_xml(3, "<c r=\"A3\" t=\"inlineStr\"><is><t>x</t></is></c>") +
            row_xml(4, number_cell("A4", "3")) + row_xml(5, "<c r=\"A5\"><f>1</f><v>1</v></c>"),
        {rich_item(kExcelRuns), plain_item("plain")}, "",
        "<mergeCells count=\"1\"><mergeCell ref=\"A4:A5\"/></mergeCells>");
    const filtered ex = run_modes(book, 0);
    const filtered window = run_on(book, {"A", 10});
    ASSERT_EQ(ex.result, FilterOk);
    ASSERT_EQ(window.result, FilterOk);
    for (const char* name : {kSheet, "xl/sharedStrings.xml"}) {
        EXPECT_EQ(ex.part(name), window.part(name)) << name;
    }
}

TEST(modes, a_first_version_options_struct_has_no_modes) {
    temp_dir dir;
    const book_description book =
        one_sheet(row_xml(1, shared_cell("A1", 0, 2)), {plain_item("plain")});
    const auto source = dir / "book.xlsx";
    write_file(source, build_workbook(book));
    TavrelFilterOptions options{};
    options.size = offsetof(TavrelFilterOptions, failure) + sizeof(TavrelFailure*);
    options.path = source.c_str();
    options.column = "A";
    options.minSize = 10;
    options.modes = kAsShown | kKeep;  // past `size`: never read
    ASSERT_EQ(exFilterEx(&options), FilterOk);
    const package_view output = package_view::from_file(dir / "book_已过滤.xlsx");
    const filtered window = run_on(book, {"A", 10});
    EXPECT_EQ(output.part(kSheet), window.part(kSheet));
    EXPECT_EQ(output.part("xl/sharedStrings.xml"), window.part("xl/sharedStrings.xml"));
}

}  // namespace
}  // namespace tavrel::testing
