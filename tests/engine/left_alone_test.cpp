// What a pass leaves alone. Tables stay whole: the header and totals cells of a sheet's tables
// are left exactly as they were in every mode, and a table that cannot be read stops the call
// before anything is written. Every sheet that is not a worksheet is passed over by a request
// for all of them, and reported.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>
#include <tuple>

#include "corpus.h"
#include "filter_fixture.h"

namespace tavrel::testing {
namespace {

// The name looked for beside book.xlsx after a call that sets no output path. It is spelled in
// byte escapes, so the encoding the compiler assumes for the source does not matter.
const char* kOutputName = "book_\xE5\xB7\xB2\xE8\xBF\x87\xE6\xBB\xA4.xlsx";
// Sheet parts are numbered from 1 in the order of book_description::sheets, while sheet positions
// in a call count from 0.
constexpr std::string_view kSheet1 = "xl/worksheets/sheet1.xml";
constexpr std::string_view kSheet2 = "xl/worksheets/sheet2.xml";

// Both strings are pasted unescaped into the table element, so attributes must be well-formed XML.
// Left empty, as for {"A7:A9"}, it states no row counts.
struct table_spec {
    std::string ref;
    std::string attributes{};  // e.g. totalsRowCount="1"
};

// The table parts of the sheets (one list per sheet, in order), their relationships and the
// tableParts element each sheet lists them in.
void add_tables(book_description& book, const std::vector<std::vector<table_spec>>& tables) {
    // Table numbers run through the whole book, while relationship ids start again at rId1 on each
    // sheet. With three tables on the first sheet and one on the second, rId1 of the second leads
    // to table4.xml.
    size_t number = 0;
    for (size_t sheet = 0; sheet < tables.size(); ++sheet) {
        // A sheet without tables gets neither a relationships part nor a tableParts element.
        if (tables[sheet].empty()) continue;
        std::string rels =
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
            "relationships\">";
        std::string parts = "<tableParts count=\"" + std::to_string(tables[sheet].size()) + "\">";
        for (size_t i = 0; i < tables[sheet].size(); ++i) {
            const std::string n = std::to_string(++number);
            const std::string id = "rId" + std::to_string(i + 1);
            // The target is relative to the sheet's folder, xl/worksheets, hence the step up to
            // reach xl/tables.
            rels += "<Relationship Id=\"" + id + "\" Type=\"" +
                    std::string(kRelationshipsNamespace) + "/table\" Target=\"../tables/table" + n +
                    ".xml\"/>";
            parts += "<tablePart r:id=\"" + id + "\"/>";
            book.extra_parts.push_back(
                {"xl/tables/table" + n + ".xml",
                 "<table xmlns=\"" + std::string(kMainNamespace) + "\" id=\"" + n +
                     "\" name=\"Table" + n + "\" displayName=\"Table" + n + "\" ref=\"" +
                     tables[sheet][i].ref + "\" " + tables[sheet][i].attributes + "/>"});
        }
        book.extra_parts.push_back(
            {"xl/worksheets/_rels/sheet" + std::to_string(sheet + 1) + ".xml.rels",
             rels + "</Relationships>"});
        // Appended rather than assigned, so that what a test already placed after the sheet data,
        // such as mergeCells, stays and comes first.
        book.sheets[sheet].after_sheet_data += parts + "</tableParts>";
    }
}

// The source bytes of a cell's element ("<c r=\"A2\" ...>...</c>"), empty when there is none.
std::string cell_element(std::string_view sheet_xml, std::string_view ref) {
    // The closing quote keeps A1 from matching A10. The search expects r to be the first
    // attribute, directly after the element's name.
    const size_t begin = sheet_xml.find("<c r=\"" + std::string(ref) + "\"");
    if (begin == std::string_view::npos) return {};
    const size_t tag_end = sheet_xml.find('>', begin);
    // A self-closing element ends with its own tag. Otherwise the end is past the next "</c>",
    // whose four characters are added.
    const size_t end =
        sheet_xml[tag_end - 1] == '/' ? tag_end + 1 : sheet_xml.find("</c>", begin) + 4;
    return std::string(sheet_xml.substr(begin, end - begin));
}

// Sheet1: a title above Table1 (A2:B5, a rich header in A2, a plain one in B2, a totals row),
// Table2 (A7:A9) under it, Table3 (C1:C3) without a header row. Sheet2: Table4 (A1:A3). Every
// rich text ends with a 4 pt run that a minimum of 10 removes.
std::string tables_book() {
    std::vector<std::string> items;
    // Adds an item and returns its index, which is what a shared-string cell stores. Items must
    // therefore never be reordered or removed once a cell refers to them.
    const auto rich = [&](const std::string& text) {
        items.push_back(rich_item({{text, 12}, {"~", 4}}));
        return items.size() - 1;
    };
    std::string rows;
    const auto row = [&](unsigned n, const std::vector<std::pair<std::string, size_t>>& cells) {
        std::string xml;
        for (const auto& [ref, item] : cells) xml += shared_cell(ref, item);
        rows += row_xml(n, xml);
    };
    // Must come before the first call of rich(), because B2 below names this item by the fixed
    // index 0.
    items.push_back(plain_item("Plain"));
    row(1, {{"A1", rich("title")}, {"C1", rich("c1")}});
    row(2, {{"A2", rich("Name")}, {"B2", 0}, {"C2", rich("c2")}});
    row(3, {{"A3", rich("a3")}, {"B3", rich("b3")}, {"C3", rich("c3")}});
    row(4, {{"A4", rich("a4")}, {"B4", rich("b4")}});
    row(5, {{"A5", rich("Total")}, {"B5", rich("Sum")}});
    // Row 6 is left out, which puts a gap between the totals row of Table1 and the header of
    // Table2.
    row(7, {{"A7", rich("Second")}});
    row(8, {{"A8", rich("a8")}});
    row(9, {{"A9", rich("a9")}});
    // The two calls of rich() may run in either order: each cell stores the index its own call
    // returned.
    const std::string sheet2 =
        row_xml(1, shared_cell("A1", rich("Other"))) + row_xml(2, shared_cell("A2", rich("o2")));
    book_description book;
    book.sheets = {{"Data", rows}, {"More", sheet2}};
    // Built after the cells of both sheets, when the list of items is complete.
    book.shared_strings = shared_strings_xml(items);
    add_tables(book,
               {{{"A2:B5", "totalsRowCount=\"1\""}, {"A7:A9"}, {"C1:C3", "headerRowCount=\"0\""}},
                {{"A1:A3"}}});
    return build_workbook(book);
}

// One onKept report, with its strings copied out of the callback's arguments. The ordering lets
// reports go into a std::set, and equality lets whole vectors be compared.
struct kept_cell {
    std::string sheet, cell;
    int32_t why;
    std::string table;
    bool operator<(const kept_cell& o) const {
        return std::tie(sheet, cell, why, table) < std::tie(o.sheet, o.cell, o.why, o.table);
    }
    bool operator==(const kept_cell&) const = default;
};

// What varies between calls of run_tables. With no sheets listed, the sheet position in the
// options stays 0, so the first sheet is walked unless the modes ask for all.
struct table_call {
    uint32_t modes = 0;
    std::vector<std::string> columns = {"A"};
    std::vector<int32_t> sheets = {};
};

// Everything a call gives back. It also serves as the context of the three callbacks, which append
// to its lists while the call runs, so those lists hold reports in the order they came.
struct table_outcome {
    filtered out;
    TavrelFailure failure{};
    TavrelFilterStats stats{};
    std::vector<kept_cell> kept;
    std::vector<std::string> changed;  // sheet!cell
    std::vector<std::pair<std::string, int32_t>> skipped;
};

// Saves the bytes as book.xlsx in a fresh folder, runs exFilterEx on it and gathers the result,
// the reports and the output, if one was written.
table_outcome run_tables(const std::string& bytes, const table_call& call) {
    temp_dir dir;
    const auto source = dir / "book.xlsx";
    write_file(source, bytes);
    table_outcome o;
    std::vector<const char*> columns;
    // The pointers lead into call.columns, which the caller keeps alive until exFilterEx has
    // returned.
    for (const std::string& column : call.columns) columns.push_back(column.c_str());
    const std::string path = source.string();
    TavrelFilterOptions options{};
    // Tells the callee how much of the struct this caller knows;
    // a_caller_of_the_second_version_gets_the_stats_it_knows passes a smaller size.
    options.size = sizeof options;
    options.path = path.c_str();
    // Lies between the two font sizes of the fixtures: runs of 12 points stay and the "~" runs of
    // 4 points go.
    options.minSize = 10;
    options.failure = &o.failure;
    options.modes = call.modes;
    options.columns = columns.data();
    options.columnCount = static_cast<uint32_t>(columns.size());
    options.sheetIndexes = call.sheets.data();
    options.sheetCount = static_cast<uint32_t>(call.sheets.size());
    options.stats = &o.stats;
    // The callbacks capture nothing, so they convert to plain function pointers; the outcome
    // reaches them through the context set beside each one.
    options.onChange = [](void* context, const char* sheet, const char* cell, const char*,
                          const char*) {
        static_cast<table_outcome*>(context)->changed.push_back(std::string(sheet) + "!" + cell);
    };
    options.onChangeContext = &o;
    options.onKept = [](void* context, const char* sheet, const char* cell, int32_t why,
                        const char* table) {
        static_cast<table_outcome*>(context)->kept.push_back({sheet, cell, why, table});
    };
    options.onKeptContext = &o;
    options.onSkippedSheet = [](void* context, const char* sheet, int32_t why) {
        static_cast<table_outcome*>(context)->skipped.emplace_back(sheet, why);
    };
    options.onSkippedSheetContext = &o;
    o.out.result = exFilterEx(&options);
    // Read before the return, because the temporary folder does not outlive this function. A
    // missing file leaves the optional empty, which is how tests see that nothing was saved.
    if (std::filesystem::exists(dir / kOutputName)) {
        o.out.output.emplace(package_view::from_file(dir / kOutputName));
    }
    return o;
}

constexpr int32_t kHeader = TavrelKeptTableHeader, kTotals = TavrelKeptTableTotals;

TEST(tables, header_and_totals_cells_stay_as_they_were_in_every_mode) {
    const std::string bytes = tables_book();
    const package_view source(bytes);
    const std::string source_sheet1 = *source.part(kSheet1);
    const std::string t1 = "xl/tables/table1.xml", t2 = "xl/tables/table2.xml",
                      t4 = "xl/tables/table4.xml";
    // A1 is a title above Table1 and A3, A4, A8 and A9 are data, so column A leaves two headers
    // and one totals cell to keep.
    const std::vector<kept_cell> column_a = {
        {"Data", "A2", kHeader, t1}, {"Data", "A5", kTotals, t1}, {"Data", "A7", kHeader, t2}};
    // Columns A to C on both sheets add B2, B5 and the header of Table4. B2 is expected although
    // its plain text has no small run to remove, and C1 to C3 are absent because Table3 has no
    // header row.
    const std::vector<kept_cell> every_column = {
        {"Data", "A2", kHeader, t1}, {"Data", "A5", kTotals, t1}, {"Data", "A7", kHeader, t2},
        {"Data", "B2", kHeader, t1}, {"Data", "B5", kTotals, t1}, {"More", "A1", kHeader, t4}};
    const struct {
        const char* name;
        table_call call;
        std::vector<kept_cell> kept;
    } cases[] = {
        {"default", {}, column_a},
        {"as shown", {TavrelModeAsShown}, column_a},
        {"keep format", {TavrelModeKeepFormat}, column_a},
        {"both modes", {TavrelModeAsShown | TavrelModeKeepFormat}, column_a},
        {"dry run", {TavrelModeDryRun}, column_a},
        {"every sheet and column", {TavrelModeAllSheets, {"A:C"}}, every_column},
        {"every sheet and column as shown",
         {TavrelModeAllSheets | TavrelModeAsShown | TavrelModeKeepFormat, {"A:C"}},
         every_column},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const table_outcome o = run_tables(bytes, c.call);
        ASSERT_EQ(o.out.result, FilterOk);
        // Sets leave the order of the reports open but would also hide a repeated one, so the
        // count is checked separately below.
        EXPECT_EQ(std::set(o.kept.begin(), o.kept.end()), std::set(c.kept.begin(), c.kept.end()));
        EXPECT_EQ(o.kept.size(), c.kept.size()) << "each kept cell is reported once";
        EXPECT_EQ(o.stats.cellsKept, static_cast<int64_t>(c.kept.size()));
        // A cell reported as kept must not be reported as changed as well.
        for (const kept_cell& k : c.kept) {
            EXPECT_EQ(std::count(o.changed.begin(), o.changed.end(), k.sheet + "!" + k.cell), 0)
                << k.cell;
        }
        // the data around and inside the tables is filtered as ever
        for (const char* data : {"Data!A1", "Data!A3", "Data!A4", "Data!A8", "Data!A9"}) {
            EXPECT_EQ(std::count(o.changed.begin(), o.changed.end(), data), 1) << data;
        }
        // A dry run reports the same kept and changed cells as a real one but saves no file, so
        // there are no output cells to compare.
        if (c.call.modes & TavrelModeDryRun) {
            EXPECT_FALSE(o.out.output);
            continue;
        }
        ASSERT_TRUE(o.out.output);
        const std::string sheet1 = o.out.part(kSheet1);
        for (const kept_cell& k : c.kept) {
            // Cells of the other sheet are not in this part; the header of Table4 is compared
            // further down.
            if (k.sheet != "Data") continue;
            EXPECT_EQ(cell_element(sheet1, k.cell), cell_element(source_sheet1, k.cell)) << k.cell;
        }
        // Before the call A1 held "title~"; the 4 pt run is gone and the 12 pt text is left.
        EXPECT_EQ(o.out.text_of("A1"), "title");
        EXPECT_EQ(o.out.text_of("A3"), "a3");
        if (c.call.modes & TavrelModeAllSheets) {
            // a table without a header row is data through and through
            EXPECT_EQ(o.out.text_of("C1"), "c1");
            const std::string sheet2 = o.out.part(kSheet2);
            EXPECT_EQ(cell_element(sheet2, "A1"), cell_element(*source.part(kSheet2), "A1"));
        } else {
            // The whole part must match the source, not just the cells around Table4.
            EXPECT_EQ(o.out.part(kSheet2), *source.part(kSheet2)) << "a sheet not walked";
        }
    }
}

TEST(tables, exfilter_leaves_headers_alone_too) {
    const std::string bytes = tables_book();
    const package_view source(bytes);
    // This goes through the helper for the plain call instead of run_tables, and expects the three
    // cells that column_a lists above.
    const filtered f = run_on_bytes(bytes);
    ASSERT_EQ(f.result, FilterOk);
    const std::string sheet1 = f.part(kSheet1);
    for (const char* ref : {"A2", "A5", "A7"}) {
        EXPECT_EQ(cell_element(sheet1, ref), cell_element(*source.part(kSheet1), ref)) << ref;
    }
    EXPECT_EQ(f.text_of("A4"), "a4");
    EXPECT_EQ(f.text_of("A9"), "a9");
}

// A sheet whose only table is given by `table_xml` (as the part xl/tables/table1.xml), through
// the relationships `rels` (as the sheet's relationships part; nothing when empty).
std::string book_with_table_part(const std::string& table_xml, const std::string& rels,
                                 const std::string& table_parts =
                                     "<tableParts count=\"1\">"
                                     "<tablePart r:id=\"rId1\"/>"
                                     "</tableParts>") {
    book_description book;
    // Both cells use item 0, "head" with a small run. In a table over A1:A2, A1 is therefore the
    // header and A2 is data that can change.
    book.sheets = {{"Data", row_xml(1, shared_cell("A1", 0)) + row_xml(2, shared_cell("A2", 0)), "",
                    table_parts}};
    book.shared_strings = shared_strings_xml({rich_item({{"head", 12}, {"~", 4}})});
    // An empty table_xml leaves the part out while the relationship may still point to it, which
    // is the "no such part" case.
    if (!table_xml.empty()) book.extra_parts.push_back({"xl/tables/table1.xml", table_xml});
    if (!rels.empty()) book.extra_parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels", rels});
    return build_workbook(book);
}

TEST(tables, a_table_that_cannot_be_read_stops_the_call_before_anything_is_written) {
    const std::string ns = std::string(kMainNamespace);
    const std::string table = "<table xmlns=\"" + ns + "\" id=\"1\" ref=\"A1:A2\"/>";
    // The id is a parameter so that a relationship can exist under another id than the rId1 that
    // the sheet asks for.
    const auto rels_to = [](const std::string& target, const std::string& id = "rId1") {
        return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
               "relationships\"><Relationship Id=\"" +
               id + "\" Type=\"" + std::string(kRelationshipsNamespace) + "/table\" Target=\"" +
               target + "\"/></Relationships>";
    };
    const std::string rels = rels_to("../tables/table1.xml");
    const struct {
        const char* name;
        std::string bytes;
        // Compared as a substring of the failure's detail. It is the missing or unreadable part,
        // the unmatched id, or the sheet itself when its tablePart gives no usable id.
        std::string detail;  // what the failure names
    } cases[] = {
        {"no relationships part", book_with_table_part(table, ""),
         "xl/worksheets/_rels/sheet1.xml.rels"},
        {"no such relationship",
         book_with_table_part(table, rels_to("../tables/table1.xml", "rId9")), "rId1"},
        {"a tablePart without an id",
         book_with_table_part(table, rels, "<tableParts><tablePart/></tableParts>"),
         "xl/worksheets/sheet1.xml"},
        {"an id in another namespace",
         book_with_table_part(table, rels,
                              "<tableParts><tablePart xmlns:o=\"urn:other\" o:id=\"rId1\"/>"
                              "</tableParts>"),
         "xl/worksheets/sheet1.xml"},
        {"no such part", book_with_table_part("", rels), "xl/tables/table1.xml"},
        {"damaged XML", book_with_table_part("<table xmlns=\"" + ns + "\" ref=\"A1:A2\">", rels),
         "xl/tables/table1.xml"},
        {"a range that does not read",
         book_with_table_part("<table xmlns=\"" + ns + "\" ref=\"A1:\"/>", rels),
         "xl/tables/table1.xml"},
        {"a count that does not read",
         book_with_table_part("<table xmlns=\"" + ns + "\" ref=\"A1:A2\" headerRowCount=\"one\"/>",
                              rels),
         "xl/tables/table1.xml"},
        {"not a table", book_with_table_part("<x xmlns=\"" + ns + "\" ref=\"A1:A2\"/>", rels),
         "xl/tables/table1.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The explicit unsigned conversions give the braced list a single element type, which a
        // range-based for needs.
        for (const uint32_t modes : {0u, unsigned{TavrelModeAsShown}, unsigned{TavrelModeDryRun}}) {
            const table_outcome o = run_tables(c.bytes, {modes});
            EXPECT_EQ(o.out.result, FilterRowsFailed);
            EXPECT_EQ(o.failure.reason, TavrelReasonBrokenPart);
            EXPECT_NE(std::string(o.failure.detail).find(c.detail), std::string::npos)
                << o.failure.detail;
            EXPECT_FALSE(o.out.output);
            // Not even a change report may come before the failure, so the tables have to be read
            // before the first cell is dealt with.
            EXPECT_TRUE(o.changed.empty());
        }
        EXPECT_EQ(run_on_bytes(c.bytes).result, FilterRowsFailed);
    }
    // the same table read whole keeps its header, whatever prefix names its relationship; on a
    // sheet not walked it is not read at all
    for (const std::string& table_parts :
         {std::string("<tableParts><tablePart r:id=\"rId1\"/></tableParts>"),
          "<tableParts><tablePart xmlns:q=\"" + std::string(kRelationshipsNamespace) +
              "\" q:id=\"rId1\"/></tableParts>"}) {
        // Two spellings of one reference: the prefix r, and a prefix q bound to the same
        // namespace. The namespace decides, which is why o:id in "urn:other" fails above.
        const table_outcome sound = run_tables(book_with_table_part(table, rels, table_parts), {});
        ASSERT_EQ(sound.out.result, FilterOk);
        // The table gives no headerRowCount and still keeps A1, so a missing count means one
        // header row. A2 is not kept.
        EXPECT_EQ(sound.kept,
                  (std::vector<kept_cell>{{"Data", "A1", kHeader, "xl/tables/table1.xml"}}));
    }
    // The second sheet lists a table but has no relationships part. The plain call walks the first
    // sheet and must succeed without meeting that fault.
    book_description two;
    two.sheets = {{"Plain", row_xml(1, shared_cell("A1", 0))},
                  {"Broken", "", "", "<tableParts><tablePart r:id=\"rId1\"/></tableParts>"}};
    two.shared_strings = shared_strings_xml({rich_item({{"a", 12}})});
    EXPECT_EQ(run_on_bytes(build_workbook(two)).result, FilterOk);
}

TEST(tables, counts_past_a_table_keep_to_its_range) {
    // header and totals rows that claim more rows than the table has, and two tables that
    // overlap (neither of which Excel writes), keep no cell outside them
    book_description book;
    std::string rows;
    std::vector<std::string> items;
    for (unsigned n = 1; n <= 8; ++n) {
        // The item for row n has index n - 1, so the text of a cell matches its row number.
        items.push_back(rich_item({{"r" + std::to_string(n), 12}, {"~", 4}}));
        rows += row_xml(n, shared_cell("A" + std::to_string(n), n - 1));
    }
    book.sheets = {{"Data", rows}};
    book.shared_strings = shared_strings_xml(items);
    // In A2:A3 the counts 5 and 9 shrink to the two rows there are. In A5:A7 two header rows give
    // A5 and A6. A6:A8 has no header and one totals row, A8.
    add_tables(book, {{{"A2:A3", "headerRowCount=\"5\" totalsRowCount=\"9\""},
                       {"A5:A7", "headerRowCount=\"2\""},
                       {"A6:A8", "headerRowCount=\"0\" totalsRowCount=\"1\""}}});
    const table_outcome o = run_tables(build_workbook(book), {});
    ASSERT_EQ(o.out.result, FilterOk);
    std::vector<std::string> kept;
    for (const kept_cell& k : o.kept) kept.push_back(k.cell);
    // A6 is data for the third table but a header for the second, and being a header is enough to
    // keep it. The list is compared in order, so reports must come row by row.
    EXPECT_EQ(kept, (std::vector<std::string>{"A2", "A3", "A5", "A6", "A8"}));
    // A1 and A4 lie outside the tables, and A7 is data in both tables that cover it.
    EXPECT_EQ(o.changed, (std::vector<std::string>{"Data!A1", "Data!A4", "Data!A7"}));
}

TEST(tables, a_header_reached_through_a_merged_range_is_kept) {
    // Excel allows no merged cells in a table, but a file can hold them: the cell the write would
    // land on decides, not the row's own
    book_description book;
    // The merged range A1:B2 shows the value of its top-left cell, A1, so column B in these rows
    // leads to the header of the table A1:A3. B2 also has an item of its own.
    book.sheets = {{"Data", row_xml(1, shared_cell("A1", 0)) + row_xml(2, shared_cell("B2", 1)), "",
                    "<mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells>"}};
    book.shared_strings =
        shared_strings_xml({rich_item({{"head", 12}, {"~", 4}}), rich_item({{"b", 12}})});
    add_tables(book, {{{"A1:A3"}}});
    const std::string bytes = build_workbook(book);
    for (const uint32_t modes : {0u, unsigned{TavrelModeAsShown}}) {
        const table_outcome o = run_tables(bytes, {modes, {"B"}});
        ASSERT_EQ(o.out.result, FilterOk);
        // A1 is reported, not B1 or B2, and just once, although two rows of column B fall inside
        // the merged range.
        EXPECT_EQ(o.kept,
                  (std::vector<kept_cell>{{"Data", "A1", kHeader, "xl/tables/table1.xml"}}));
        EXPECT_EQ(cell_element(o.out.part(kSheet1), "A1"),
                  cell_element(*package_view(bytes).part(kSheet1), "A1"));
    }
}

TEST(tables, a_caller_of_the_second_version_gets_the_stats_it_knows) {
    const std::string bytes = tables_book();
    temp_dir dir;
    const auto source = dir / "book.xlsx";
    write_file(source, bytes);
    const std::string path = source.string();
    TavrelFilterOptions options;
    // Every byte starts as junk, so a field read past the stated size would yield a wild pointer
    // or a nonsensical count and not a harmless zero.
    std::memset(&options, 0xA5, sizeof options);  // what such a caller never wrote
    // The size ends right after onChangeContext, the last field such a caller knows.
    options.size =
        static_cast<uint32_t>(offsetof(TavrelFilterOptions, onChangeContext) + sizeof(void*));
    options.path = path.c_str();
    options.sheetIndex = 0;
    options.column = "A";
    options.minSize = 10;
    options.progress = options.total = nullptr;
    options.outputPath = nullptr;
    options.failure = nullptr;
    options.modes = TavrelModeDryRun;
    // With both counts at zero, the columns and sheetIndexes pointers still hold junk and must not
    // be followed; sheetIndex and column name the sheet and the column instead.
    options.columnCount = options.sheetCount = 0;
    options.onChange = nullptr;
    // Minus one is a value no count takes, so a field that the call leaves alone can be told from
    // one set to zero.
    TavrelFilterStats stats{-1, -1, -1, -1, -1};
    options.stats = &stats;
    EXPECT_EQ(exFilterEx(&options), FilterOk);
    // A1, A3, A4, A8 and A9, the data cells of column A.
    EXPECT_EQ(stats.cellsChanged, 5);
    EXPECT_EQ(stats.cellsKept, -1) << "past the end of a second-version struct";
    EXPECT_EQ(stats.sheetsSkipped, -1);
}

TEST(all_sheets, every_sheet_that_is_not_a_worksheet_is_passed_over_and_reported) {
    book_description book;
    book.sheets = {{"Data", row_xml(1, shared_cell("A1", 0))}};
    book.shared_strings = shared_strings_xml({rich_item({{"keep", 12}, {"~", 4}})});
    // Taken as a list of parts so that the workbook and its relationships can be edited before
    // packing.
    std::vector<part> parts = workbook_parts(book);
    const std::string office = std::string(kRelationshipsNamespace) + "/";
    const std::string microsoft = "http://schemas.microsoft.com/office/2006/relationships/";
    const struct {
        const char* name;
        std::string id;    // the sheet's r:id
        std::string type;  // its relationship's, none when empty
        // The reason expected in the report. An empty r:id and an id that no relationship has give
        // the same one.
        int32_t why;
    } others[] = {
        {"Chart", "rId20", office + "chartsheet", TavrelSkippedChartSheet},
        {"Empty id", "", "", TavrelSkippedNoRelationship},
        {"Macro", "rId21", microsoft + "xlMacrosheet", TavrelSkippedMacroSheet},
        {"Intl macro", "rId22", microsoft + "xlIntlMacrosheet", TavrelSkippedMacroSheet},
        {"No relationship", "rId23", "", TavrelSkippedNoRelationship},
        {"Dialog", "rId24", office + "dialogsheet", TavrelSkippedDialogSheet},
        {"Image", "rId25", office + "image", TavrelSkippedOtherType},
    };
    std::string sheets, rels;
    int n = 10;
    for (const auto& other : others) {
        // The sheetId values run from 10 to 16, one for each added sheet.
        sheets += "<sheet name=\"" + std::string(other.name) + "\" sheetId=\"" +
                  std::to_string(n++) + "\" r:id=\"" + other.id + "\"/>";
        // A sheet without a type gets neither a relationship nor a part, so its r:id leads
        // nowhere.
        if (!other.type.empty()) {
            rels += "<Relationship Id=\"" + other.id + "\" Type=\"" + other.type +
                    "\" Target=\"other/" + other.id + ".xml\"/>";
            parts.push_back({"xl/other/" + other.id + ".xml", "<other/>"});
        }
    }
    for (part& p : parts) {
        // Inserted before the closing tag, so the added sheets follow "Data", which stays at
        // position 0.
        if (p.name == "xl/workbook.xml") p.data.replace(p.data.find("</sheets>"), 0, sheets);
        if (p.name == "xl/_rels/workbook.xml.rels") {
            p.data.replace(p.data.find("</Relationships>"), 0, rels);
        }
    }
    const std::string bytes = build_package(parts);
    for (const uint32_t modes : {0u, unsigned{TavrelModeAsShown}}) {
        const table_outcome o = run_tables(bytes, {modes | TavrelModeAllSheets});
        ASSERT_EQ(o.out.result, FilterOk) << o.failure.detail;
        std::vector<std::pair<std::string, int32_t>> expected;
        // The expected list has the order of the sheets in the workbook, so the reports must come
        // in that order too.
        for (const auto& other : others) expected.emplace_back(other.name, other.why);
        EXPECT_EQ(o.skipped, expected);
        EXPECT_EQ(o.stats.sheetsSkipped, static_cast<int64_t>(std::size(others)));
        EXPECT_EQ(o.out.text_of("A1"), "keep");
    }
    // a sheet named by its position is no sheet to pass over: it fails as before
    const table_outcome named = run_tables(bytes, {0, {"A"}, {0, 2}});
    EXPECT_EQ(named.out.result, FilterRowsFailed);
    EXPECT_TRUE(named.skipped.empty());
}

// A workbook whose sheets are all chart sheets has nothing to walk: `all` passes each over and
// saves the copy as naming its first sheet does; a workbook without any sheet fails both ways.
TEST(all_sheets, a_workbook_without_worksheets_is_copied_as_its_first_sheet_is) {
    const std::string office = std::string(kRelationshipsNamespace) + "/";
    const std::vector<std::string> charts = {"Pie", "Bars"};
    // Starts from a description without sheets, so the sheets element has nothing but what the
    // test inserts.
    std::vector<part> parts = workbook_parts({});
    std::string sheets, rels;
    for (size_t i = 0; i < charts.size(); ++i) {
        const std::string id = "rId" + std::to_string(30 + i);
        sheets += "<sheet name=\"" + charts[i] + "\" sheetId=\"" + std::to_string(i + 1) +
                  "\" r:id=\"" + id + "\"/>";
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + office + "chartsheet\" Target=\"" +
                "chartsheets/sheet" + std::to_string(i + 1) + ".xml\"/>";
        parts.push_back({"xl/chartsheets/sheet" + std::to_string(i + 1) + ".xml", "<chartsheet/>"});
    }
    // Copied once the chart parts are in the list and before the sheets are listed. Both packages
    // therefore hold the same parts, and just one names them in its workbook.
    std::vector<part> charts_only = parts;
    for (part& p : charts_only) {
        if (p.name == "xl/workbook.xml") p.data.replace(p.data.find("</sheets>"), 0, sheets);
        if (p.name == "xl/_rels/workbook.xml.rels") {
            p.data.replace(p.data.find("</Relationships>"), 0, rels);
        }
    }
    const std::string with_charts = build_package(charts_only);
    const std::string without_sheets = build_package(parts);
    const struct {
        const char* name;
        // A reference to one of the two packages built above, both of which outlive the loop.
        const std::string& bytes;
        table_call call;
        FilterResult result;
        std::vector<std::string> skipped;
    } cases[] = {
        {"charts, all", with_charts, {TavrelModeAllSheets}, FilterOk, charts},
        {"charts, all, as shown",
         with_charts,
         {TavrelModeAllSheets | TavrelModeAsShown},
         FilterOk,
         charts},
        {"charts, the first", with_charts, {0, {"A"}, {0}}, FilterOk, {}},
        {"no sheet, all", without_sheets, {TavrelModeAllSheets}, FilterRowsFailed, {}},
        {"no sheet, the first", without_sheets, {0, {"A"}, {0}}, FilterRowsFailed, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const table_outcome o = run_tables(c.bytes, c.call);
        ASSERT_EQ(o.out.result, c.result) << o.failure.detail;
        std::vector<std::pair<std::string, int32_t>> skipped;
        for (const std::string& name : c.skipped)
            skipped.emplace_back(name, TavrelSkippedChartSheet);
        EXPECT_EQ(o.skipped, skipped);
        if (c.result != FilterOk) {
            // A workbook with no sheet to walk or pass over fails for the same reason whether all
            // sheets or the first one is asked for.
            EXPECT_EQ(o.failure.reason, TavrelReasonNoSuchSheet);
            EXPECT_FALSE(o.out.output);
            continue;
        }
        // Two when all sheets are asked for, zero when the first is named: a chart sheet picked by
        // position is copied without counting as skipped.
        EXPECT_EQ(o.stats.sheetsSkipped, static_cast<int64_t>(c.skipped.size()));
        EXPECT_EQ(o.stats.rowsWalked, 0);
        ASSERT_TRUE(o.out.output);
        const package_view source(c.bytes);
        // The copy has the same part names in the same order, and the loop below checks that the
        // content of each part is unchanged.
        EXPECT_EQ(o.out.output->names(), source.names());
        for (const std::string& name : source.names()) {
            EXPECT_EQ(o.out.output->part(name), source.part(name)) << name;
        }
    }
}

TEST(left_alone, corpus_workbooks_with_tables_and_macro_sheets) {
    const std::filesystem::path folder = corpus_dir();
    if (folder.empty()) GTEST_SKIP() << "the corpus folder is absent";
    const struct {
        const char* file;
        table_call call;
        std::vector<std::string> kept;     // sheet!cell
        std::vector<std::string> skipped;  // sheets passed over
    } cases[] = {
        {"sheetjs__fn.xlsx", {0, {"A:C"}}, {"Sheet1!A1", "Sheet1!B1", "Sheet1!C1"}, {}},
        {"calamine__table_with_absolute_paths.xlsx",
         {TavrelModeKeepFormat, {"A:B"}},
         {"table!A1", "table!B1"},
         {}},
        // a header in row 5 and a totals row
        {"oxsdk__PortfolioAnalysis_TP10073883.xltx",
         {TavrelModeAllSheets | TavrelModeAsShown, {"A"}},
         {"Portfolio Analysis!A5", "Portfolio Analysis!A9"},
         {"Portfolio Chart"}},
        {"edr__Test_BigFormatted.xlsx", {0, {"B"}}, {"TjpAvgift!B1"}, {}},
        // two macro sheets listed with an empty relationship id
        {"closedxml__tdf111974.xlsm",
         {TavrelModeAllSheets, {"A"}},
         {},
         {"Roll weeks macro", "Module1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = folder / "files" / c.file;
        // The skip returns from the test, so a missing file also leaves out the cases after it.
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
        const std::string bytes = file_contents(path);
        const table_outcome o = run_tables(bytes, c.call);
        ASSERT_EQ(o.out.result, FilterOk) << o.failure.detail;
        std::vector<std::string> kept, skipped;
        for (const kept_cell& k : o.kept) kept.push_back(k.sheet + "!" + k.cell);
        for (const auto& [sheet, why] : o.skipped) skipped.push_back(sheet);
        // Both lists are compared in order, so the reports must come in the order written in the
        // case.
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(skipped, c.skipped);
        // the kept cells' elements are the source's, byte for byte
        const package_view source(bytes);
        for (const kept_cell& k : o.kept) {
            const std::string sheet = "xl/worksheets/sheet1.xml";
            // The comparison looks in sheet1.xml, whatever the sheet's display name is; a package
            // without that part passes over it.
            if (!source.part(sheet)) continue;
            EXPECT_EQ(cell_element(o.out.part(sheet), k.cell),
                      cell_element(*source.part(sheet), k.cell))
                << k.cell;
        }
    }
}

}  // namespace
}  // namespace tavrel::testing
