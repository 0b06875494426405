// The cell reader against a reading of each cell built from tokens alone, over every cell of
// every worksheet of the corpus and over rows in the shapes the bench's producers write: what
// the reader gives (where the element lies, its attributes, reference, formula, values and
// inline text) must be what the tokens say, whichever of its ways read the cell.
#include "sheet/cell_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "corpus.h"
#include "package_builder.h"
#include "strings/shared_strings.h"
#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace tavrel::workbook {
namespace {

using xml::token;
using xml::token_kind;

// What a cell holds, as both readings report it.
struct cell_facts {
    size_t begin = 0, start_end = 0, end = 0;
    std::string name, attributes;
    bool self_closing = false;
    bool has_reference = false;
    std::optional<cell_position> position;
    bool has_style = false, has_type = false;
    std::string style, type;
    bool has_formula = false, has_inline_text = false;
    std::vector<std::optional<std::string>> values;
    bool operator==(const cell_facts&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const cell_facts& c) {
        out << "[" << c.begin << ", " << c.start_end << ", " << c.end << ") " << c.name << " '"
            << c.attributes << "' self-closing " << c.self_closing << " reference "
            << c.has_reference << " ";
        if (c.position) out << c.position->row << ":" << c.position->column;
        out << " style " << c.has_style << " '" << c.style << "' type " << c.has_type << " '"
            << c.type << "' formula " << c.has_formula << " inline text " << c.has_inline_text
            << " values";
        for (const auto& v : c.values) out << " " << (v ? "'" + *v + "'" : "(none)");
        return out;
    }
};

cell_facts facts_of(const cell_element& cell) {
    cell_facts f;
    f.begin = cell.begin;
    f.start_end = cell.start_end;
    f.end = cell.end;
    f.name = cell.name;
    f.attributes = cell.attributes;
    f.self_closing = cell.self_closing;
    f.has_reference = cell.has_reference;
    f.position = cell.position;
    f.has_style = cell.has_style;
    f.style = cell.style;
    f.has_type = cell.has_type;
    f.type = cell.type;
    f.has_formula = cell.has_formula;
    f.has_inline_text = cell.has_inline_text;
    for (size_t i = 0; i < cell.value_count(); ++i) {
        const auto v = cell.value(i);
        f.values.push_back(v ? std::optional<std::string>(*v) : std::nullopt);
    }
    return f;
}

// The cell whose start tag `start` the scanner just read, from its tokens: the values are the
// text and CDATA of each `v` child, none for one holding an element; the inline text that of
// each `is` child, as the string reader reads it, for a cell of type inlineStr.
cell_facts facts_from_tokens(std::string_view doc, xml::scanner& s, const token& start,
                             const xml::namespace_scope& names) {
    cell_facts f;
    f.begin = start.begin;
    f.start_end = start.end;
    f.end = start.end;
    f.name = start.name;
    f.attributes = start.attributes;
    f.self_closing = start.kind == token_kind::empty_tag;
    std::string_view raw;
    std::string storage;
    if (xml::find_attribute_value(start.attributes, "r", raw, storage)) {
        f.has_reference = true;
        f.position = parse_cell_name(raw);
    }
    f.has_style = xml::find_attribute(start.attributes, "s", raw);
    if (f.has_style) f.style = raw;
    f.has_type = xml::find_attribute(start.attributes, "t", raw);
    if (f.has_type) f.type = raw;
    std::string type;
    if (f.has_type) xml::append_attribute_value(f.type, type);
    if (f.self_closing) return f;
    while (true) {
        const token t = s.next();
        if (t.kind == token_kind::end_tag) {
            f.end = t.end;
            return f;
        }
        if (t.kind != token_kind::start_tag && t.kind != token_kind::empty_tag) continue;
        const bool empty = t.kind == token_kind::empty_tag;
        const auto is = [&](std::string_view local) {
            return names.is_main(t.name, t.attributes, local);
        };
        if (is("f")) f.has_formula = true;
        if (!empty && is("v")) {
            xml::scanner inner = s;
            f.values.push_back(xml::read_element_text(inner, t));
        }
        const size_t child_begin = t.begin;
        if (!xml::skip_element(s, t)) return f;
        if (!empty && is("is") && type == "inlineStr") {
            std::string text;
            parse_string_item(doc.substr(child_begin, s.position() - child_begin), names, nullptr,
                              &text);
            if (!text.empty()) f.has_inline_text = true;
        }
    }
}

// Every cell of a worksheet's rows read both ways; the number of cells compared.
size_t compare_cells(std::string_view doc, const std::string& where) {
    xml::scanner s(doc);
    xml::namespace_scope names;
    std::vector<std::string_view> open;
    std::string prefix;
    bool declarations = false;
    size_t compared = 0;
    while (true) {
        const token t = s.next();
        if (t.kind == token_kind::end_of_input || t.kind == token_kind::error) return compared;
        if (t.kind == token_kind::end_tag) {
            if (open.empty()) return compared;
            open.pop_back();
            names.leave();
            continue;
        }
        if (t.kind != token_kind::start_tag && t.kind != token_kind::empty_tag) continue;
        names.enter(t.attributes);
        if (open.size() == 1 && names.is_main(t.name, "sheetData") && !t.prefix().empty()) {
            prefix = std::string(t.prefix()) + ":";
        }
        if (open.size() >= 2 && xml::declares_namespaces(t.attributes)) declarations = true;
        if (open.size() == 3 && names.is_main(t.name, "c")) {
            cell_context context{&names, names.default_is_main(), !declarations, prefix};
            context.inline_text_wanted = true;
            // the context holds the names without the cell's own declarations
            names.leave();
            cell_element cell;
            size_t damage = 0;
            const cell_read read = read_cell(doc, t.begin, context, cell, damage);
            names.enter(t.attributes);
            const cell_facts expected = facts_from_tokens(doc, s, t, names);
            names.leave();
            if (read != cell_read::cell) {
                ADD_FAILURE() << where << ": the cell at " << t.begin << " was not read";
                return compared;
            }
            EXPECT_EQ(facts_of(cell), expected) << where;
            ++compared;
            continue;
        }
        if (t.kind == token_kind::empty_tag) {
            names.leave();
        } else {
            open.push_back(t.name);
        }
    }
}

std::string sheet_of(std::string_view rows, std::string_view prefix = "") {
    const std::string p = prefix.empty() ? "" : std::string(prefix) + ":";
    const std::string ns = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    return "<" + p + "worksheet " + ns +
           "=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><" + p + "sheetData>" +
           std::string(rows) + "</" + p + "sheetData></" + p + "worksheet>";
}

TEST(cell_reader, every_corpus_cell_reads_as_its_tokens_say) {
    if (testing::corpus_dir().empty()) GTEST_SKIP() << "the corpus folder is absent";
    size_t cells = 0;
    for (const testing::corpus_file& file : testing::corpus_manifest()) {
        const testing::package_view package = testing::package_view::from_file(file.path);
        for (const std::string& name : package.names()) {
            if (!name.starts_with("xl/worksheets/") || !name.ends_with(".xml")) continue;
            const auto part = package.part(name);
            if (!part) continue;
            cells += compare_cells(*part, file.path.filename().string() + " " + name);
        }
    }
    EXPECT_GT(cells, 100000u);
}

TEST(cell_reader, producers_rows_read_as_their_tokens_say) {
    // rows as the bench's producers write them, and the odd shapes each reader must hand on
    const struct {
        const char* prefix;
        const char* rows;
    } cases[] = {
        // the bench's own shape
        {"",
         R"(<row r="1" spans="1:4"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>48816.38</v></c><c r="C1" s="3" t="s"><v>1</v></c><c r="D1"><f>B1*2+1</f><v>396446</v></c></row>)"},
        // Excel, Chinese locale: row attributes, styles on every cell, shared formulas
        {"",
         R"(<row r="1" spans="1:4" s="2" customFormat="1" x14ac:dyDescent="0.25"><c r="A1" s="5" t="s"><v>0</v></c><c r="B1" s="6"><v>48816.38</v></c><c r="C1" s="3" t="s"><v>1</v></c><c r="D1" s="7"><f t="shared" ref="D1:D9" si="0">B1*2+1</f><v>396446</v></c><c r="E1" s="7"><f t="shared" si="0"/><v>1</v></c></row>)"},
        // WPS and LibreOffice
        {"",
         R"(<row r="2" spans="1:4" ht="15" customHeight="1"><c r="A2" s="1" t="s"><v>12</v></c><c r="B2" s="2" t="n"><v>2.5</v></c><c r="C2" s="3" t="str"><f aca="false">A2&amp;"x"</f><v>ax</v></c><c r="D2" s="4" t="b"><v>1</v></c><c r="E2" s="0" t="e"><v>#N/A</v></c></row>)"},
        // Google Sheets: cells without a reference, empty values
        {"",
         R"(<row r="3"><c s="1" t="s"><v>3</v></c><c s="2"/><c r="C3" s="3"><v></v></c></row>)"},
        // openpyxl and XlsxWriter inline strings, plain and rich
        {"",
         R"(<row r="4"><c r="A4" t="inlineStr"><is><t>plain</t></is></c><c r="B4" t="inlineStr"><is><t xml:space="preserve"> lead</t></is></c><c r="C4" t="inlineStr"><is><t/></is></c><c r="D4" t="inlineStr"><is><r><rPr><sz val="16"/><rFont val="Calibri"/></rPr><t>A&amp;B</t></r><r><t>x</t></r></is></c><c r="E4" t="inlineStr"><is><r><t></t></r><r><rPr><b/></rPr><t>late</t></r></is></c><c r="F4" t="inlineStr"><is><r><t></t></r></is></c></row>)"},
        // spaces before the tag's end, attributes in any order, pretty printing
        {"",
         "<row r=\"5\"><c r=\"A5\" s=\"27\" /><c s=\"2\" t=\"s\" r=\"B5\">\n  <v>0</v>\n</c><c "
         "r=\"C5\" "
         "t='s'><v>1</v></c></row>"},
        // what only the tokens read: comments, CDATA, references, elements in a value
        {"",
         R"(<row r="6"><c r="A6" t="s"><v>1<!--c-->2</v></c><c r="B6" t="s"><?p?><v>3</v></c><c r="C6"><v><![CDATA[7]]></v></c><c r="D6" t="&#115;"><v>&#52;</v></c><c r="&#69;6"><v>1<x/>2</v><v>5</v></c><c r="F6"><extLst/></c></row>)"},
        // a cell that declares a namespace, and one whose name is not the cell's
        {"",
         R"(<row r="7"><c r="A7" xmlns:o="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><o:v>2</o:v></c><c r="B7"><o:v xmlns:o="urn:other">3</o:v></c></row>)"},
        // prefixed cells, as .NET writers give them
        {"x",
         R"(<x:row r="1"><x:c r="A1" s="1" t="inlineStr"><x:is><x:t>报告</x:t></x:is></x:c><x:c r="B1" t="s"><x:v>4</x:v></x:c><x:c r="C1" /></x:row>)"},
    };
    for (const auto& c : cases) {
        const std::string doc = sheet_of(c.rows, c.prefix);
        EXPECT_GE(compare_cells(doc, c.rows), 2u) << c.rows;
    }
}

}  // namespace
}  // namespace tavrel::workbook
