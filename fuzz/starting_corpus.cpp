// Writes the starting corpora of the fuzz targets into the folder given, one subfolder per target:
// small workbooks built in code (with the ZIP layouts the reader must handle), texts with
// escapes and awkward characters, number texts and paths.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cells/cell_ref.h"
#include "cfb/compound_writer.h"
#include "crypto/encrypted_package.h"
#include "filter_arguments.h"
#include "workbook_builder.h"

namespace {

using namespace tavrel::testing;
namespace fs = std::filesystem;

void write(const fs::path& folder, const std::string& name, std::string_view bytes) {
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One sheet whose column A holds the items, one per row.
book_description column_of(const std::vector<std::string>& items) {
    book_description description;
    std::string rows;
    for (size_t i = 0; i < items.size(); ++i) {
        rows += row_xml(static_cast<unsigned>(i + 1), shared_cell("A" + std::to_string(i + 1), i));
    }
    description.sheets.push_back({"Sheet1", rows, "", ""});
    description.shared_strings = shared_strings_xml(items);
    return description;
}

std::vector<std::pair<std::string, book_description>> workbooks() {
    std::vector<std::pair<std::string, book_description>> books;
    const std::vector<std::string> items = {
        rich_item({{"big ", 12.0, "Arial"}, {"small", 8.0, "Arial"}, {"x_x000D_y", 14.0, {}}}),
        plain_item("plain"), rich_item({{"no props", {}, {}}, {" edge ", 10.0, "Calibri"}}),
        rich_item({{"\xE4\xB8\xAD\xE6\x96\x87", 20.0, "\xE5\xAE\x8B\xE4\xBD\x93"}})};
    books.emplace_back("runs", column_of(items));

    book_description merged = column_of(items);
    merged.sheets[0].after_sheet_data =
        "<mergeCells count=\"2\"><mergeCell ref=\"A2:A3\"/><mergeCell ref=\"A4:B4\"/></mergeCells>";
    merged.sheets[0].before_sheet_data =
        "<cols><col min=\"1\" max=\"2\" width=\"9\" style=\"1\"/></cols>";
    books.emplace_back("merged", merged);

    book_description mixed;
    mixed.sheets.push_back(
        {"Data",
         row_xml(1, shared_cell("A1", 0) + number_cell("B1", "3.5")) +
             row_xml(3, inline_cell("A3", "inline") + "<c r=\"B3\"><f>B1*2</f><v>7</v></c>") +
             "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>1</v></c></row><row><c "
             "t=\"b\"><v>1</v></c></row>",
         "", ""});
    mixed.sheets.push_back({"Second", row_xml(2, shared_cell("B2", 0)), "", ""});
    mixed.shared_strings = shared_strings_xml({rich_item({{"a", 11.0, "Arial"}}), plain_item("")});
    books.emplace_back("mixed", mixed);

    book_description bare;
    bare.sheets.push_back({"Bare", row_xml(1, number_cell("A1", "1")), "", ""});
    bare.styles.reset();
    books.emplace_back("no_shared_strings_no_styles", bare);

    book_description empty;
    empty.sheets.push_back({"Empty", "", "", ""});
    books.emplace_back("empty_sheet", empty);

    // values, attributes and texts split by comments, instructions, CDATA and references
    book_description split;
    split.sheets.push_back(
        {"Split",
         "<row r=\"&#49;\"><c r=\"&#65;1\" t=\"&#115;\"><v>0<!--c-->1</v></c></row>"
         "<row r=\"2\"><c r=\"A2\" t=\"s\" s=\"&#48;\"><?pi?><v><![CDATA[2]]></v></c></row>"
         "<row r=\"3\"><c r=\"A3\" t=\"s\"><v><!--c-->&#50;</v></c></row>",
         "", ""});
    split.shared_strings =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "count=\"&#51;\" uniqueCount=\"&#51;\">" +
        rich_item({{"a", 12.0, "Arial"}}) +
        "<si><r><rPr><sz val=\"1&#50;\"/></rPr><t>a<!--c-->b<?pi?></t></r></si>"
        "<si><!--c--><r><rPr><sz val=\"8\"/></rPr><t><![CDATA[c]]>&#100;</t></r></si></sst>";
    books.emplace_back("split_values", split);

    // foreign elements at each level the readers look at, beside the main namespace's
    book_description foreign;
    foreign.sheets.push_back(
        {"Foreign",
         "<row r=\"1\" xmlns:o=\"urn:other\"><c r=\"A1\" t=\"s\"><o:v>1</o:v><v>0</v></c>"
         "<o:c r=\"B1\"><v>1</v></o:c></row><o:row r=\"2\"/>"
         "<x:row r=\"3\" xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<x:c r=\"A3\" t=\"s\"><x:v>1</x:v></x:c></x:row>",
         "", ""});
    foreign.shared_strings =
        "<x:sst xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:o=\"urn:other\"><x:si><x:r><x:rPr><o:sz val=\"4\"/><x:sz val=\"12\"/></x:rPr>"
        "<o:t>x</o:t><x:t>a</x:t></x:r></x:si><o:si/><x:si><x:r xmlns:x=\"urn:other\"><x:t>b</x:t>"
        "</x:r></x:si></x:sst>";
    books.emplace_back("foreign_namespaces", foreign);

    // a table with a header and a totals row over column A, through the sheet's relationships
    book_description table = column_of(items);
    table.sheets[0].after_sheet_data =
        "<tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts>";
    table.extra_parts = {
        {"xl/worksheets/_rels/sheet1.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/table\" Target=\"../tables/table1.xml\"/></Relationships>"},
        {"xl/tables/table1.xml",
         "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" id=\"1\" "
         "name=\"T\" displayName=\"T\" ref=\"A2:B4\" totalsRowCount=\"1\"/>"}};
    books.emplace_back("table", table);

    // the shapes the modes meet: a merged column range over rich text, texts holding U+0000,
    // strings stored in the cell, empty kept texts written both ways, inline rich strings, and a
    // formatted row whose flag has spaces
    book_description modes;
    modes.sheets.push_back(
        {"Modes",
         row_xml(1, shared_cell("A1", 0, 0)) +
             row_xml(2, "<c r=\"A2\" t=\"str\"><v>x y_x000D_</v></c>") +
             row_xml(3, shared_cell("A3", 1) + shared_cell("B3", 2)) + row_xml(4, "") +
             "<row r=\"5\" s=\"0\" customFormat=\" 1 \">" + inline_cell("A5", "inline") + "</row>" +
             row_xml(6,
                     "<c r=\"A6\" t=\"inlineStr\"><is><r><rPr><sz val=\"12\"/></rPr><t/></r>"
                     "<r><rPr><sz val=\"4\"/></rPr><t>x</t></r></is></c>") +
             row_xml(7,
                     "<c r=\"A7\" t=\"inlineStr\"><is><r><rPr><sz val=\"12\"/></rPr><t>seven</t>"
                     "</r><r><rPr><sz val=\"4\"/></rPr><t>x</t></r></is></c>"),
         "", "<mergeCells count=\"1\"><mergeCell ref=\"A3:A4\"/></mergeCells>"});
    modes.shared_strings = shared_strings_xml(
        {rich_item({{"a_x0000_b", 12.0, "Arial"}, {"c", 4.0, "Arial"}}),
         rich_item({{"merged ", 12.0, {}}, {"small", 4.0, {}}}),
         "<si><r><rPr><sz val=\"12\"/></rPr><t></t></r><r><rPr><sz val=\"4\"/></rPr>"
         "<t>x</t></r></si>"});
    books.emplace_back("modes", modes);

    // merged ranges over the whole sheet, wide ones and ones overlapping, for the index by column
    book_description wide_merges = column_of(items);
    wide_merges.sheets[0].after_sheet_data =
        "<mergeCells count=\"4\"><mergeCell ref=\"B2:XFD3\"/><mergeCell ref=\"A3:C4\"/>"
        "<mergeCell ref=\"A1:XFD1048576\"/><mergeCell ref=\"XFC4:XFD4\"/></mergeCells>";
    books.emplace_back("merged_wide_and_overlapping", wide_merges);

    // rows longer than a look-up goes before it remembers where it stopped: one ascending with
    // gaps and cells without a reference, one whose cells stand in descending order
    book_description wide_rows;
    std::string ascending, descending;
    for (unsigned column = 1; column <= 300; ++column) {
        const std::string letters = tavrel::workbook::column_letters(column);
        if (column % 3 != 0) {
            ascending += column % 7 == 1 ? "<c t=\"s\"><v>0</v></c>"
                                         : shared_cell(letters + "1", column % 4);
        }
        const std::string back = tavrel::workbook::column_letters(301 - column);
        descending += shared_cell(back + "2", column % 4);
    }
    wide_rows.sheets.push_back({"Wide", row_xml(1, ascending) + row_xml(2, descending), "", ""});
    wide_rows.shared_strings = shared_strings_xml(items);
    books.emplace_back("wide_rows", wide_rows);
    return books;
}

// A workbook whose sheet writes SpreadsheetML with a prefix of its own besides the default one,
// and a shared item that declares one: kept runs copied into the shared strings must not carry
// them there unbound.
std::vector<part> prefixed_workbook() {
    const std::string main(kMainNamespace);
    const std::string inline_rich =
        "<is><r><ss:rPr><ss:sz val=\"12\"/><foo:bar/></ss:rPr><t>kept</t></r>"
        "<r><rPr><sz val=\"4\"/></rPr><ss:t>dropped</ss:t></r></is>";
    const std::string sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" +
        main + "\" xmlns:ss=\"" + main +
        "\" xmlns:foo=\"urn:foo\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">" +
        inline_rich +
        "</c></row><row r=\"2\"><ss:c r=\"A2\" t=\"s\"><ss:v>0</ss:v></ss:c></row>"
        "</sheetData></worksheet>";
    book_description book = workbooks().front().second;
    book.shared_strings =
        shared_strings_xml({"<si xmlns:w=\"" + main +
                            "\"><w:r><w:rPr><w:sz val=\"12\"/></w:rPr><w:t>w</w:t></w:r>"
                            "<r><rPr><sz val=\"4\"/></rPr><t>x</t></r></si>"});
    std::vector<part> parts = workbook_parts(book);
    for (part& p : parts) {
        if (p.name == "xl/worksheets/sheet1.xml") p.data = sheet;
    }
    return parts;
}

// One copy of a workbook per mode the filter fuzzer draws, each with an archive comment that
// makes its draw land on that mode, on sheet 1 and column A, at 9 pt, a minimum that drops 4 pt
// runs: a new shape is then met by every mode from the start, not only when mutations happen to
// draw it.
void write_per_mode(const fs::path& folder, const std::string& name,
                    const std::function<std::string(const package_options&)>& build) {
    for (const uint32_t modes : {0u, uint32_t{TavrelModeAsShown}, uint32_t{TavrelModeKeepFormat},
                                 uint32_t{TavrelModeAsShown | TavrelModeKeepFormat}}) {
        package_options options;
        for (int k = 0; k < 1'000'000; ++k) {
            options.comment = "draw " + std::to_string(k);
            const std::string book = build(options);
            const auto drawn = tavrel::fuzzing::draw_filter_arguments(
                reinterpret_cast<const uint8_t*>(book.data()), book.size());
            if (drawn.modes == modes && drawn.sheet == 0 && std::string_view(drawn.column) == "A" &&
                drawn.min_size == 9) {
                write(folder, name + "_modes" + std::to_string(modes) + ".xlsx", book);
                break;
            }
        }
    }
}

// Workbooks whose shared strings or sheet come in another encoding than UTF-8.
std::vector<std::pair<std::string, std::string>> encoded_workbooks() {
    std::vector<std::pair<std::string, std::string>> books;
    const std::string declared = "encoding=\"UTF-8\"";
    const auto encode = [&](std::string_view part_name, std::string_view encoding, auto&& change) {
        auto parts = workbook_parts(workbooks().front().second);
        for (part& p : parts) {
            if (p.name != part_name) continue;
            p.data.replace(p.data.find(declared), declared.size(),
                           "encoding=\"" + std::string(encoding) + "\"");
            p.data = change(p.data);
        }
        return build_package(parts);
    };
    const auto le = [](const std::string& x) { return utf16_bytes(x, true, true); };
    const auto be = [](const std::string& x) { return utf16_bytes(x, false, true); };
    const auto le_unmarked = [](const std::string& x) { return utf16_bytes(x, true, false); };
    const auto same = [](const std::string& x) { return x; };
    books.emplace_back("utf16le_strings", encode("xl/sharedStrings.xml", "UTF-16", le));
    books.emplace_back("utf16be_strings", encode("xl/sharedStrings.xml", "UTF-16", be));
    books.emplace_back("utf16_unmarked_strings",
                       encode("xl/sharedStrings.xml", "UTF-16", le_unmarked));
    books.emplace_back("utf16le_sheet", encode("xl/worksheets/sheet1.xml", "UTF-16", le));
    books.emplace_back("utf16be_workbook", encode("xl/workbook.xml", "UTF-16", be));
    books.emplace_back("latin1_strings", encode("xl/sharedStrings.xml", "ISO-8859-1", same));
    return books;
}

// A workbook whose package parts hold foreign elements and attributes beside their own.
std::string foreign_package() {
    auto parts = workbook_parts(workbooks().front().second);
    const auto insert = [&](std::string_view part_name, std::string_view before,
                            std::string_view piece) {
        for (part& p : parts) {
            if (p.name != part_name) continue;
            p.data.insert(p.data.find(before), piece);
            const size_t root = p.data.find('<', p.data.find("?>")) + 1;
            p.data.insert(p.data.find_first_of(" >", root), " xmlns:o=\"urn:other\"");
        }
    };
    insert("_rels/.rels", "<Relationship ", "<o:Relationship Id=\"rId9\" Target=\"x.xml\"/>");
    insert("xl/_rels/workbook.xml.rels", "<Relationship ",
           "<o:Relationship Id=\"rId1\" Target=\"worksheets/other.xml\"/>");
    insert("xl/workbook.xml", "<sheets>",
           "<o:sheets><o:sheet name=\"F\" r:id=\"rId1\"/></o:sheets>");
    insert("xl/workbook.xml", "<sheet ", "<o:sheet name=\"G\" o:id=\"rId1\"/>");
    insert("[Content_Types].xml", "<Override ", "<o:Override PartName=\"/xl/sharedStrings.xml\"/>");
    insert("xl/styles.xml", "<fonts", "<o:fonts><o:font><o:sz val=\"30\"/></o:font></o:fonts>");
    return build_package(parts);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 64;
    }
    const fs::path root = argv[1];

    for (const auto& [name, description] : workbooks()) {
        const std::string book = build_workbook(description);
        write(root / "filter", name + ".xlsx", book);
        write(root / "zip_reader", name + ".zip", book);
    }
    for (const auto& [name, book] : encoded_workbooks()) {
        write(root / "filter", name + ".xlsx", book);
    }
    write(root / "filter", "foreign_package.xlsx", foreign_package());
    write_per_mode(root / "filter", "prefixed_inline_runs", [](const package_options& options) {
        return build_package(prefixed_workbook(), options);
    });
    for (const auto& book : workbooks()) {
        if (book.first != "modes") continue;
        write_per_mode(root / "filter", book.first, [&](const package_options& options) {
            return build_workbook(book.second, options);
        });
    }
    const book_description small = workbooks().front().second;
    package_options stored;
    stored.stored = true;
    package_options descriptors;
    descriptors.data_descriptors = true;
    package_options zip64;
    zip64.zip64 = true;
    zip64.comment = "comment";
    package_options padded;
    padded.local_extra_padding = true;
    int n = 0;
    for (const package_options& options : {stored, descriptors, zip64, padded}) {
        const std::string book = build_workbook(small, options);
        write(root / "zip_reader", "layout" + std::to_string(n) + ".zip", book);
        write(root / "filter", "layout" + std::to_string(n++) + ".xlsx", book);
    }

    // directories whose count and records disagree, and names that meet after normalisation
    {
        std::vector<part> parts = workbook_parts(small);
        const std::string sheet = parts[4].data;
        std::vector<part> duplicated = parts, identical = parts, encoded = parts;
        duplicated.push_back({"XL\\Worksheets\\Sheet1.xml", "<worksheet/>"});
        identical.push_back({"xl/worksheets/SHEET1.xml", sheet});
        encoded.push_back({"docProps/caf\x82.bin", "cp437", std::nullopt, 0});
        encoded.push_back({"docProps/caf\xC3\xA9.bin", "utf-8", std::nullopt, 0x0800});
        n = 0;
        for (const auto* list : {&duplicated, &identical, &encoded}) {
            const std::string book = build_package(*list);
            write(root / "zip_reader", "names" + std::to_string(n) + ".zip", book);
            write(root / "filter", "names" + std::to_string(n++) + ".xlsx", book);
        }
        std::string short_count = build_package(parts);
        short_count[short_count.size() - 12] = static_cast<char>(parts.size() - 1);
        short_count[short_count.size() - 14] = static_cast<char>(parts.size() - 1);
        write(root / "zip_reader", "short_count.zip", short_count);
        write(root / "filter", "short_count.xlsx", short_count);
        std::string clamped_count = build_package(parts);  // 0xFFFF without ZIP64 or records
        for (size_t at : {clamped_count.size() - 12, clamped_count.size() - 14}) {
            clamped_count[at] = clamped_count[at + 1] = '\xFF';
        }
        write(root / "zip_reader", "clamped_count.zip", clamped_count);

        // entries whose bytes overlap: a part's local header and data inside a stored entry
        std::vector<part> with_blob = parts;
        with_blob.push_back({"xl/media/blob.bin", "stored, then another entry: "});
        n = 0;
        for (const char* inner : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}) {
            const std::string book =
                build_overlapping_package(with_blob, inner, "xl/media/blob.bin");
            write(root / "zip_reader", "overlap" + std::to_string(n) + ".zip", book);
            write(root / "filter", "overlap" + std::to_string(n++) + ".xlsx", book);
        }

        // part names spelt otherwise in the entry than in the relationship
        const std::pair<std::string, std::string> spellings[] = {
            {"xl/shared%20strings.xml", "shared%20strings.xml"},
            {"xl/shared strings.xml", "shared%20strings.xml"},
            {"xl/%E8%A1%A8.xml", "\xE8\xA1\xA8.xml"},
            {"xl/100%.xml", "100%25.xml"}};
        n = 0;
        for (const auto& [stored, target] : spellings) {
            const std::string book = build_package(
                renamed_part(parts, "xl/sharedStrings.xml", stored, target, "/" + stored));
            write(root / "filter", "spelling" + std::to_string(n++) + ".xlsx", book);
        }
        write(root / "filter", "spelling" + std::to_string(n) + ".xlsx",
              build_package(renamed_part(parts, "xl/worksheets/sheet1.xml",
                                         "xl/worksheets/sheet%201.xml", "worksheets/sheet 1.xml",
                                         "/xl/worksheets/sheet%201.xml")));

        // 65,536 records more than the 16-bit count says: some 5 MB, past libFuzzer's default
        // -max_len of 1 MB, so a run meant to use it whole sets -max_len=6000000
        std::vector<part> many;
        for (int i = 0; i < 65'536; ++i) many.push_back({std::to_string(i), "", uint16_t{0}});
        for (const part& p : parts) many.push_back(p);
        write(root / "zip_reader", "wrapped_count.zip", build_package(many));
    }

    {
        // compound files as the encrypted workbooks are laid out: small streams in the mini
        // stream, a large one in sectors, nested storages
        using tavrel::cfb::compound_node;
        const compound_node spaces{
            u"\x06"
            u"DataSpaces",
            true,
            {},
            {{u"Version", false, std::string(76, 'v'), {}},
             {u"TransformInfo", true, {}, {{u"Primary", false, std::string(200, 'p'), {}}}}}};
        write(root / "compound_file", "small.cfb",
              tavrel::cfb::write_compound_file({{u"EncryptionInfo", false, "info", {}}}));
        // a package encrypted with the fuzzer's password, each kind with a low spin count
        tavrel::crypto::encryption_info agile;
        agile.key_data = {tavrel::crypto::cipher_algorithm::aes,
                          tavrel::crypto::chaining::cbc,
                          tavrel::crypto::hash_algorithm::sha512,
                          256,
                          16,
                          64,
                          std::vector<uint8_t>(16)};
        agile.password = agile.key_data;
        agile.spin_count = 1;
        tavrel::crypto::encryption_info standard = agile;
        standard.kind = tavrel::crypto::encryption_kind::standard;
        standard.major = 4;
        standard.minor = 2;
        standard.flags = standard.header_flags = 0x24;
        standard.alg_id = 0x660E;
        standard.password = {tavrel::crypto::cipher_algorithm::aes,
                             tavrel::crypto::chaining::ecb,
                             tavrel::crypto::hash_algorithm::sha1,
                             128,
                             16,
                             20,
                             std::vector<uint8_t>(16)};
        standard.spin_count = 1;
        const std::string book = build_workbook(workbooks().front().second);
        const auto plain = std::span(reinterpret_cast<const uint8_t*>(book.data()), book.size());
        const std::string_view password = "password";
        const auto secret =
            std::span(reinterpret_cast<const uint8_t*>(password.data()), password.size());
        for (const auto& [name, info] :
             {std::pair{"agile.xlsx", agile}, {"standard.xlsx", standard}}) {
            std::string file;
            tavrel::crypto::encrypt_package(plain, secret, info, file);
            write(root / "encrypted_package", name, file);
            write(root / "compound_file", name, file);
        }
        write(root / "compound_file", "layout.cfb",
              tavrel::cfb::write_compound_file(
                  {spaces,
                   {u"EncryptionInfo", false, std::string(1000, 'i'), {}},
                   {u"EncryptedPackage", false, std::string(9000, 'e'), {}}}));
    }

    const std::vector<std::string> texts = {"",
                                            "plain",
                                            " leading and trailing ",
                                            "_x000D_",
                                            "_x005F_x000D_",
                                            "a_xZZZZ_b",
                                            "_x005f_",
                                            "line\r\nend\ttab",
                                            "\xE5\xAE\x8B\xE4\xBD\x93 \xF0\x9F\x98\x80",
                                            "<&>\"'",
                                            std::string("nul\0byte", 8),
                                            "\x01\x1F\xEF\xBF\xBE",
                                            "\xFF\xC0\x80"};
    for (size_t i = 0; i < texts.size(); ++i) {
        write(root / "xstring", "text" + std::to_string(i), texts[i]);
    }

    // string items as producers write them, each after the byte that chooses the namespaces
    // in scope (1: SpreadsheetML by default, 2: by the prefix x) and, with 4, sized texts only
    const std::vector<std::string> items = {
        "\x01<si><t>plain &amp; text</t></si>",
        "\x05<si><r><t>\xE7\x99\xBB</t></r><r><rPr><sz val=\"18\"/><color theme=\"1\" "
        "tint=\"0.5\"/><rFont val=\"\xE5\xAE\x8B\xE4\xBD\x93\"/><charset val=\"134\"/></rPr>"
        "<t xml:space=\"preserve\">a_x0041_ </t></r><phoneticPr fontId=\"1\" "
        "type=\"noConversion\"/></si>",
        "\x01<si><t>\xE6\xBC\xA2</t><rPh sb=\"0\" eb=\"1\"><t>\xE3\x82\xAB</t></rPh>"
        "<phoneticPr fontId=\"1\"/></si>",
        "\x06<x:si><x:r><x:rPr><x:b /><x:sz val=\"10.5\" /></x:rPr><x:t>x</x:t></x:r></x:si>",
        "\x01<is>\n <r><rPr><b val=\"true\"/><sz val=\"11\"/></rPr><t>123&#10;</t></r>\n</is>",
    };
    for (size_t i = 0; i < items.size(); ++i) {
        write(root / "string_item", "item" + std::to_string(i), items[i]);
    }

    const std::vector<std::u16string> numbers = {
        u"1",     u"  -5", u"10,5",       u"1d1",   u"9pt", u"&H1F",  u"&o17",
        u"&b101", u"&777", u"4294967296", u"1e999", u".5",  u"\x4E2D"};
    for (size_t i = 0; i < numbers.size(); ++i) {
        std::string bytes;
        for (char16_t c : numbers[i]) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        write(root / "number_parsing", "number" + std::to_string(i), bytes);
    }

    const std::vector<std::string> paths = {"D:\\data\\report.xlsx",
                                            "D:\\old.xlsx\\report.xlsx",
                                            "report.xlsx.xlsx",
                                            "BOOK.XLSX",
                                            "/tmp/book.Xlsx",
                                            "noextension",
                                            ".xlsx",
                                            "a.xlsxb.xlsx",
                                            "x.xls",
                                            "book.XLSM",
                                            "tpl.xltx",
                                            "tpl.XlTm",
                                            "book.xlsm.bak"};
    for (size_t i = 0; i < paths.size(); ++i) {
        write(root / "filtered_path", "path" + std::to_string(i), paths[i]);
    }
    return 0;
}
