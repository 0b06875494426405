// Elements are SpreadsheetML's by their namespace and local name, whatever prefix binds the
// namespace: an element of another namespace is never read as ours, and a rewritten part keeps
// it where it stood.
#include <functional>

#include "filter_fixture.h"

namespace tavrel::testing {
namespace {

// Builds small workbooks in memory, edits the XML text of chosen parts so that namespaces are
// bound in unusual ways, runs the filter, and checks the row total, the kept texts and the
// rewritten XML. A test describes a book, with_parts applies string-editing functions to its
// parts, and the result goes through run_on_bytes; the last test goes through files and exFilterEx
// instead. The foreign elements mostly carry values that would change the total or the text if
// they were read, so a pass shows they were skipped. Searches of the output then show that they
// are still there.
constexpr std::string_view kForeign = " xmlns:o=\"urn:other\"";
const std::string kMain(kMainNamespace);
constexpr std::string_view kStrictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";

// Items 0 to 9, each keeping "k<index>" at a minimum of 10.
std::vector<std::string> numbered_items() {
    std::vector<std::string> items;
    // Size 12 passes the minimum of 10, so a cell pointing at item 4 yields "k4". The text names
    // the index that was read, which shows a wrong lookup at once.
    for (int i = 0; i < 10; ++i) items.push_back(rich_item({{"k" + std::to_string(i), 12}}));
    return items;
}

// The package of a book with each named part changed.
std::string with_parts(
    const book_description& book,
    const std::map<std::string, std::function<std::string(std::string)>>& change) {
    auto parts = workbook_parts(book);
    for (part& p : parts) {
        // A name in the map that matches no part is passed over without an error, so a misspelled
        // path would run the test on the unchanged book. Keep the names exactly as workbook_parts
        // gives them.
        if (const auto found = change.find(p.name); found != change.end()) {
            p.data = found->second(p.data);
        }
    }
    return build_package(parts);
}

// The part with the foreign namespace bound to `o` on its root element, named `root`.
std::function<std::string(std::string)> declaring_foreign(std::string root) {
    return [root](std::string xml) {
        // The offset lands just past the element name: for "sst" found at 10 it is 10 + 1 + 3 =
        // 14. kForeign starts with a space, so it can go straight in there. The root must be
        // present and unprefixed.
        const size_t at = xml.find("<" + root) + 1 + root.size();
        return xml.insert(at, kForeign);
    };
}

// The part with every element of its root's default namespace written with the prefix `x`,
// the namespace bound to `x` (and, with `keep_default`, still the default too).
std::string prefixed(std::string xml, bool keep_default) {
    std::string out;
    for (size_t i = 0; i < xml.size(); ++i) {
        out += xml[i];
        // An opening or closing tag counts, while the XML declaration and "<!" markup do not.
        // Elements that already have a prefix would get a second one, so the input must have
        // unprefixed elements throughout.
        const bool tag =
            xml[i] == '<' && i + 1 < xml.size() && xml[i + 1] != '?' && xml[i + 1] != '!';
        if (!tag) continue;
        // For a closing tag the slash is copied first and skipped in the input, so "</row>"
        // becomes "</x:row>" and not "<x:/row>".
        if (xml[i + 1] == '/') {
            out += '/';
            ++i;
        }
        out += "x:";
    }
    // Attributes were left alone because an unprefixed attribute takes no namespace from the
    // default. The declaration must be present exactly in this form, since replace throws when the
    // search finds nothing.
    const std::string declaration = "xmlns=\"" + kMain + "\"";
    const size_t at = out.find(declaration);
    out.replace(at, declaration.size(),
                "xmlns:x=\"" + kMain + "\"" + (keep_default ? " " + declaration : ""));
    return out;
}

// The foreign and the real values use different indexes or rows, so the result tells which was
// read. In the first case o:v says 4 and v says 0: "k0" is right, and "k4" would mean the local
// name alone was matched.
TEST(namespaces, foreign_elements_in_cells_and_rows_are_neither_read_nor_dropped) {
    struct scenario {
        const char* name;
        std::string sheet_data;
        // The total follows the last row that holds a value. A foreign formula in row 2 leaves it
        // at 1, and a foreign value alone leaves it at 0.
        int32_t total;
        // Where A1 is expected to be empty, B1 holds a real value that makes row 1 count, while
        // the foreign content at A1 adds no text.
        std::vector<std::pair<const char*, std::optional<std::string>>> kept;  // cell, text
        std::vector<std::string> in_output;  // pieces the rewritten sheet still holds
    } cases[] = {
        {"a foreign value before the cell's own",
         row_xml(1, R"(<c r="A1" t="s"><o:v>4</o:v><v>0</v></c>)"),
         1,
         {{"A1", "k0"}},
         {"<o:v>4</o:v>"}},
        {"a foreign value alone", row_xml(1, R"(<c r="A1" t="s"><o:v>4</o:v></c>)"), 0, {}, {}},
        {"a foreign formula counts for nothing",
         row_xml(1, shared_cell("A1", 1)) + row_xml(2, R"(<c r="A2"><o:f>1+1</o:f></c>)"),
         1,
         {{"A1", "k1"}},
         {"<o:f>1+1</o:f>"}},
        {"a foreign cell is no cell",
         row_xml(1, R"(<o:c r="A1" t="s"><v>2</v></o:c>)" + shared_cell("B1", 3)),
         1,
         {{"A1", ""}},
         {R"(<o:c r="A1" t="s"><v>2</v></o:c>)"}},
        {"a foreign row is no row",
         row_xml(1, shared_cell("A1", 1)) + R"(<o:row r="2"><c r="A2"><v>1</v></c></o:row>)",
         1,
         {{"A1", "k1"}},
         {R"(<o:row r="2"><c r="A2"><v>1</v></c></o:row>)"}},
        {"a foreign inline string",
         row_xml(1, R"(<c r="A1" t="inlineStr"><o:is><t>x</t></o:is></c>)" + shared_cell("B1", 3)),
         1,
         {{"A1", ""}},
         {"<o:is><t>x</t></o:is>"}},
        {"foreign attributes are not ours",
         row_xml(1, R"(<c r="A1" o:t="s" t="s" o:s="4"><v>5</v></c>)"),
         1,
         {{"A1", "k5"}},
         {R"(o:t="s")", R"(o:s="4")"}},
    };
    for (const scenario& c : cases) {
        SCOPED_TRACE(c.name);
        book_description book;
        book.sheets.push_back({"Sheet1", c.sheet_data});
        book.shared_strings = shared_strings_xml(numbered_items());
        // The pieces in the cases use the prefix o without declaring it, so the declaration on the
        // worksheet root is what binds them to the foreign namespace.
        const filtered f = run_on_bytes(
            with_parts(book, {{"xl/worksheets/sheet1.xml", declaring_foreign("worksheet")}}));
        ASSERT_EQ(f.result, FilterOk);
        EXPECT_EQ(f.total, c.total);
        for (const auto& [cell, text] : c.kept) EXPECT_EQ(f.text_of(cell), text) << cell;
        const std::string sheet = f.part("xl/worksheets/sheet1.xml");
        for (const std::string& piece : c.in_output) {
            EXPECT_NE(sheet.find(piece), std::string::npos) << piece << " in " << sheet;
        }
        // each cell holds one value of its own
        const size_t first = sheet.find("<v>"), second = sheet.find("<v>", first + 1);
        // If the first two "<v>" have no "</c>" between them, they sit in the same cell, which
        // would mean a new value was added beside an old one. "<o:v>" does not match the search.
        // The case with total 0 is left out, as it has no result to write.
        if (c.total == 1 && first != std::string::npos) {
            EXPECT_TRUE(second == std::string::npos ||
                        sheet.substr(first, second - first).find("</c>") != std::string::npos)
                << sheet;
        }
    }
}

// In each of these items, reading the foreign element would give another text. With o:sz 4 before
// sz 12, taking the first size would drop "a"; with o:sz 99 alone, taking it would keep "a".
TEST(namespaces, foreign_elements_in_items_and_runs_are_not_read) {
    struct scenario {
        const char* item;
        const char* kept;
    } cases[] = {
        {R"(<si><r><rPr><o:sz val="99"/></rPr><t>a</t></r></si>)", ""},
        {R"(<si><r><rPr><o:sz val="4"/><sz val="12"/></rPr><t>a</t></r></si>)", "a"},
        {R"(<si><r><rPr><sz val="12"/></rPr><o:t>x</o:t><t>a</t></r></si>)", "a"},
        {R"(<si><o:r><rPr><sz val="12"/></rPr><t>x</t></o:r><r><rPr><sz val="12"/></rPr><t>b</t></r></si>)",
         "b"},
        {R"(<si><r><o:rPr><sz val="12"/></o:rPr><t>x</t></r><r><rPr><sz val="12"/></rPr><t>c</t></r></si>)",
         "c"},
        // a declaration inside the item counts within it
        {R"(<si><r xmlns:p="urn:other"><rPr><p:sz val="12"/></rPr><t>x</t></r></si>)", ""},
        {R"(<si><r><rPr xmlns="urn:other"><sz val="12"/></rPr><t>x</t></r></si>)", ""},
        {R"(<si><r><rPr><sz xmlns="urn:other" val="12"/></rPr><t>x</t></r></si>)", ""},
    };
    for (const scenario& c : cases) {
        SCOPED_TRACE(c.item);
        // The prefix o is declared on the table's root, while the cases with p or a changed
        // default declare their namespace inside the item, so the reader has to follow scope at
        // both levels.
        const filtered f = run_on_bytes(
            with_parts(column_of({c.item}), {{"xl/sharedStrings.xml", declaring_foreign("sst")}}));
        ASSERT_EQ(f.result, FilterOk);
        EXPECT_EQ(f.text_of("A1"), c.kept);
    }
    // a foreign item is no item: the next one is index 0
    book_description book = column_of({rich_item({{"k", 12}})});
    // The table is written by hand to put the foreign item first. If it took index 0, the cell
    // would point at "x", which has no size, and "k" would move to index 1.
    book.shared_strings = "<sst xmlns=\"" + kMain + "\"" + std::string(kForeign) +
                          "><o:si><t>x</t></o:si>" + rich_item({{"k", 12}}) + "</sst>";
    const filtered f = run_on(book);
    ASSERT_EQ(f.result, FilterOk);
    EXPECT_EQ(f.text_of("A1"), "k");
    EXPECT_NE(f.part("xl/sharedStrings.xml").find("<o:si><t>x</t></o:si>"), std::string::npos);
}

TEST(namespaces, the_main_namespace_may_be_bound_to_any_prefix) {
    // the same sheet and table with the main namespace as the default, bound to a prefix, or
    // both: the same texts kept and the same count
    const book_description book = [] {
        book_description b;
        b.sheets.push_back(
            {"Sheet1", row_xml(1, shared_cell("A1", 0)) +
                           row_xml(2, shared_cell("A2", 1) + number_cell("B2", "1")) +
                           row_xml(3, R"(<c r="A3" t="s"><v>2</v></c>)")});
        // At a minimum of 10, item 0 keeps "big", item 1 keeps nothing, and item 2 keeps "a" (14)
        // and "c" (10) but not "b" (9). The size equal to the minimum is kept.
        b.shared_strings =
            shared_strings_xml({rich_item({{"big", 12}, {"small", 4}}), rich_item({{"small", 4}}),
                                rich_item({{"a", 14}, {"b", 9}, {"c", 10}})});
        return b;
    }();
    for (const bool keep_default : {false, true}) {
        SCOPED_TRACE(keep_default);
        // The same rewrite goes to the sheet and the table, while the workbook part keeps its
        // default namespace, so the prefix has to be worked out for each part by itself.
        const auto prefix = [&](std::string xml) { return prefixed(std::move(xml), keep_default); };
        const filtered f = run_on_bytes(with_parts(
            book, {{"xl/worksheets/sheet1.xml", prefix}, {"xl/sharedStrings.xml", prefix}}));
        ASSERT_EQ(f.result, FilterOk);
        EXPECT_EQ(f.total, 3);
        const std::string sheet = f.part("xl/worksheets/sheet1.xml");
        // With keep_default an unprefixed cell would still be in the main namespace, yet the check
        // asks for the prefix in both rounds, so output follows the style of the elements around
        // it.
        EXPECT_EQ(sheet.find("<c "), std::string::npos) << sheet;  // new cells take the prefix
        const std::string table = f.part("xl/sharedStrings.xml");
        EXPECT_EQ(table.find("<si>"), std::string::npos) << table;
        // the texts, read with the prefix the output uses
        for (const auto& [cell, kept] : {std::pair{"A1", "big"}, {"A2", ""}, {"A3", "ac"}}) {
            const std::string open = "<x:c r=\"" + std::string(cell) + "\"";
            const size_t at = sheet.find(open);
            ASSERT_NE(at, std::string::npos) << cell;
            // The 5 is the length of "<x:v>". stoul reads the digits and stops at the "<" of the
            // closing tag.
            const size_t v = sheet.find("<x:v>", at) + 5;
            const size_t index = std::stoul(sheet.substr(v));
            size_t item = table.find("<x:si>");
            // Starting one past the current match moves on by one item per step, so index 0 takes
            // no step and index 2 takes two.
            for (size_t i = 0; i < index; ++i) item = table.find("<x:si>", item + 1);
            // One text element is read, so "ac" has to be stored joined in a single x:t. For A2
            // the closing tag must follow directly, which gives a length of 0.
            const size_t t = table.find("<x:t>", item) + 5;
            EXPECT_EQ(table.substr(t, table.find("</x:t>", t) - t), kept) << cell;
        }
    }
}

TEST(namespaces, rows_read_by_the_names_in_scope_or_the_sheet_is_kept_as_it_was) {
    // the default namespace another one: unprefixed rows are not the sheet's, whichever reader
    // meets them
    const std::string rows = row_xml(1, shared_cell("A1", 0)) + row_xml(2, shared_cell("A2", 1));
    // Rows 1 and 2 have no prefix and so fall into urn:other, although they look like ordinary
    // rows. Row 3 is the one real row, and its number gives the total of 3.
    const std::string foreign_default =
        "<x:worksheet xmlns:x=\"" + kMain + "\" xmlns=\"urn:other\"><x:sheetData>" + rows +
        "<x:row r=\"3\"><x:c r=\"A3\" "
        "t=\"s\"><x:v>2</x:v></x:c></x:row></x:sheetData></x:worksheet>";
    book_description book;
    book.sheets.push_back({"Sheet1", rows});
    book.shared_strings = shared_strings_xml(numbered_items());
    // The function ignores the part it is given and returns the whole sheet built above. The
    // book's own rows serve just to make a valid package around it.
    filtered f = run_on_bytes(with_parts(
        book, {{"xl/worksheets/sheet1.xml", [&](std::string) { return foreign_default; }}}));
    ASSERT_EQ(f.result, FilterOk);
    EXPECT_EQ(f.total, 3);
    const std::string sheet = f.part("xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find(rows), std::string::npos) << sheet;  // left as they were
    // A3 must have lost its old index. This shows that the sheet was really rewritten, so the
    // unchanged foreign rows above are not simply the result of copying the input.
    EXPECT_EQ(sheet.find(R"(<x:c r="A3" t="s"><x:v>2</x:v>)"), std::string::npos) << sheet;

    // a declaration within the rows: the rows are counted, and the sheet is copied as it was
    const std::string declared =
        row_xml(1, shared_cell("A1", 0)) +
        R"(<row r="2" xmlns:p="urn:other"><c r="A2" t="s"><v>1</v></c></row>)";
    // The prefix p is declared on row 2 but never used, so the declaration alone has to trigger
    // the copying. Both rows still count, giving 2.
    book.sheets[0].sheet_data = declared;
    const filtered kept = run_on(book);
    ASSERT_EQ(kept.result, FilterOk);
    EXPECT_EQ(kept.total, 2);
    // The whole part is compared, so a change of even one byte in the copied sheet fails here.
    EXPECT_EQ(kept.part("xl/worksheets/sheet1.xml"), worksheet_xml(book.sheets[0]));
}

// A part with `piece` inserted before the first `before`, and the foreign namespace declared on
// its root.
std::function<std::string(std::string)> inserting(std::string before, std::string piece) {
    return [before, piece](std::string xml) {
        xml.insert(xml.find(before), piece);
        // The search starts at the end of the XML declaration so that "<?xml" is not taken for the
        // root. The piece goes in after the root's opening, so the earlier insertion does not move
        // this position.
        const size_t root = xml.find('<', xml.find("?>")) + 1;
        // The root's name ends at a space or at ">", so this works whether or not the root has
        // attributes, and the caller need not name it.
        return xml.insert(xml.find_first_of(" >", root), kForeign);
    };
}

TEST(namespaces, foreign_elements_in_the_package_parts_are_not_ours) {
    // sheet 1 counts one row, sheet 2 three: which one a call reads tells which element it took
    book_description book;
    book.sheets.push_back({"Sheet1", row_xml(1, shared_cell("A1", 0))});
    book.sheets.push_back({"Sheet2", row_xml(3, shared_cell("A3", 0))});
    book.shared_strings = shared_strings_xml({rich_item({{"k", 12}})});
    const std::string worksheet_type =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
    const std::string document_type =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
    struct scenario {
        const char* name;
        const char* part;
        // The search texts end in a space or ">" where a longer name exists: "<Relationship " does
        // not match "<Relationships", nor "<sheet " match "<sheets>".
        std::function<std::string(std::string)> change;
    } cases[] = {
        {"a foreign relationship to the workbook", "_rels/.rels",
         inserting("<Relationship ", R"(<o:Relationship Id="rId0" Type=")" + document_type +
                                         R"(" Target="xl/other.xml"/>)")},
        {"a foreign relationship of the sheet's id", "xl/_rels/workbook.xml.rels",
         inserting("<Relationship ", R"(<o:Relationship Id="rId1" Type=")" + worksheet_type +
                                         R"(" Target="worksheets/sheet2.xml"/>)")},
        {"a foreign sheet list", "xl/workbook.xml",
         inserting("<sheets>",
                   R"(<o:sheets><o:sheet name="F" sheetId="9" r:id="rId2"/></o:sheets>)")},
        {"a foreign sheet in the list", "xl/workbook.xml",
         inserting("<sheet ", R"(<o:sheet name="F" sheetId="9" r:id="rId2"/>)")},
        {"a foreign id beside the sheet's", "xl/workbook.xml",
         [](std::string xml) {
             const std::string id = R"(r:id="rId1")";
             // Both ids stand on the same sheet element, rId1 under the prefix r and rId2 under o.
             // Matching "id" by local name alone could open sheet 2.
             xml.replace(xml.find(id), id.size(), id + R"( o:id="rId2")");
             // An empty piece inserts nothing; the call is made for its second step, which
             // declares the prefix o on the root.
             return inserting("<sheets>", "")(xml);
         }},
        {"a foreign element in a style sheet", "xl/styles.xml",
         inserting("<fonts", R"(<o:fonts><o:font/></o:fonts>)")},
    };
    for (const scenario& c : cases) {
        SCOPED_TRACE(c.name);
        const filtered f = run_on_bytes(with_parts(book, {{c.part, c.change}}));
        EXPECT_EQ(f.result, FilterOk);
        // A total of 3 here would mean that sheet 2 was read through the foreign element.
        EXPECT_EQ(f.total, 1);
        EXPECT_EQ(f.text_of("A1"), "k");
    }

    // a foreign Override of the table's name registers nothing: a created table gets its own
    book.shared_strings.reset();
    const filtered created = run_on_bytes(with_parts(
        book, {{"[Content_Types].xml",
                inserting("<Override ",
                          R"(<o:Override PartName="/xl/sharedStrings.xml" ContentType="x"/>)")}}));
    ASSERT_EQ(created.result, FilterOk);
    const std::string types = created.part("[Content_Types].xml");
    // The search text starts with "<Override", which the foreign "<o:Override" does not contain,
    // so this finds just a registration of the package's own kind.
    EXPECT_NE(types.find(R"(<Override PartName="/xl/sharedStrings.xml")"), std::string::npos)
        << types;
    EXPECT_NE(types.find(R"(<o:Override PartName="/xl/sharedStrings.xml" ContentType="x"/>)"),
              std::string::npos)
        << types;
}

TEST(namespaces, a_strict_workbook_reads_as_a_transitional_one) {
    book_description book;
    book.sheets.push_back(
        {"Sheet1", row_xml(1, shared_cell("A1", 0)) + row_xml(2, shared_cell("A2", 1))});
    book.shared_strings =
        shared_strings_xml({rich_item({{"big", 12}, {"small", 4}}), rich_item({{"a", 14}})});
    const auto strict = [](std::string xml) {
        // The second pair is also the beginning of the longer relationship type names, so those
        // change with it. The package's own relationships namespace is a different name and stays
        // as it is.
        const std::pair<std::string, std::string> names[] = {
            {kMain, std::string(kStrictMain)},
            {"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
             "http://purl.oclc.org/ooxml/officeDocument/relationships"},
        };
        for (const auto& [from, to] : names) {
            // The search begins again from the start after each replacement. It ends because the
            // new name does not contain the old one.
            for (size_t at; (at = xml.find(from)) != std::string::npos;)
                xml.replace(at, from.size(), to);
        }
        return xml;
    };
    const filtered f = run_on_bytes(with_parts(book, {{"xl/workbook.xml", strict},
                                                      {"xl/_rels/workbook.xml.rels", strict},
                                                      {"_rels/.rels", strict},
                                                      {"xl/worksheets/sheet1.xml", strict},
                                                      {"xl/sharedStrings.xml", strict},
                                                      {"xl/styles.xml", strict}}));
    ASSERT_EQ(f.result, FilterOk);
    EXPECT_EQ(f.total, 2);
    const std::string sheet = f.part("xl/worksheets/sheet1.xml");
    // The rewritten sheet must still be strict, not turned into a transitional one on the way out.
    EXPECT_NE(sheet.find(kStrictMain), std::string::npos);
    EXPECT_EQ(f.text_of("A1"), "big");
    EXPECT_EQ(f.text_of("A2"), "a");

    // a table the call creates for a strict workbook, its main namespace bound to a prefix, is
    // strict too
    book.shared_strings.reset();
    // A plain number replaces the shared cells, so nothing in the sheet points at a table that is
    // no longer there.
    book.sheets[0].sheet_data = row_xml(1, number_cell("A1", "1"));
    // The order matters: prefixed looks for the declaration of kMain, which strict replaces. The
    // other way round the search would fail and the replace would throw.
    const auto prefixed_strict = [&](std::string xml) { return strict(prefixed(xml, false)); };
    const filtered created = run_on_bytes(with_parts(book, {{"xl/workbook.xml", prefixed_strict},
                                                            {"xl/_rels/workbook.xml.rels", strict},
                                                            {"_rels/.rels", strict},
                                                            {"xl/worksheets/sheet1.xml", strict},
                                                            {"xl/styles.xml", strict}}));
    ASSERT_EQ(created.result, FilterOk);
    EXPECT_NE(created.part("xl/sharedStrings.xml").find(kStrictMain), std::string::npos)
        << created.part("xl/sharedStrings.xml");
}

// Moving a run as plain text would leave the prefix o unbound in the table, and the part would no
// longer be well formed with respect to namespaces.
TEST(namespaces, a_run_moved_from_the_sheet_to_the_table_keeps_its_namespaces) {
    // an inline string's kept run, written into the table by keep-format, holds an element of a
    // namespace the sheet declares and the table does not
    book_description book;
    book.sheets.push_back(
        {"Sheet1", row_xml(1, R"(<c r="A1" t="inlineStr"><is><r><rPr><sz val="12"/><o:x/></rPr>)"
                              R"(<t>a</t></r><r><rPr><sz val="4"/></rPr><t>b</t></r></is></c>)")});
    // The table exists but is empty and does not declare o, so a declaration seen in the output
    // has to come from the move.
    book.shared_strings = shared_strings_xml({});
    temp_dir dir;
    const auto source = dir / "book.xlsx";
    const auto output = dir / "out.xlsx";
    write_file(source,
               with_parts(book, {{"xl/worksheets/sheet1.xml", declaring_foreign("worksheet")}}));
    int32_t progress = -1, total = -1;
    TavrelFilterOptions options{};
    options.size = sizeof options;
    // The struct holds bare pointers into source, output and the two counters, so these are named
    // variables that live until the call returns.
    options.path = source.c_str();
    options.column = "A";
    options.minSize = 10;
    options.progress = &progress;
    options.total = &total;
    options.outputPath = output.c_str();
    // Both modes are needed for the expected result, in which the kept run is written with its rPr
    // and not as plain text.
    options.modes = TavrelModeAsShown | TavrelModeKeepFormat;
    ASSERT_EQ(exFilterEx(&options), FilterOk);
    const std::string table = *package_view::from_file(output).part("xl/sharedStrings.xml");
    // The declaration is expected on o:x itself, the element that needs it. The run "b" of size 4
    // is below the minimum of 10 and must be gone from the item.
    EXPECT_NE(table.find(
                  R"(<si><r><rPr><sz val="12"/><o:x xmlns:o="urn:other"/></rPr><t>a</t></r></si>)"),
              std::string::npos)
        << table;
}

}  // namespace
}  // namespace tavrel::testing
