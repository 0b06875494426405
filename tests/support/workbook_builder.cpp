/*
 * Builds SpreadsheetML as strings, from the inside out: text is escaped into `<t>` elements, those
 * into string items or cells, cells into rows, and ready fragments are wrapped into whole parts.
 * `workbook_parts` ties the parts together by deriving names, content types and relationships from
 * one sheet index, and `build_workbook` passes the list to `build_package`. `renamed_part` edits
 * such a list afterwards, relying on the exact attribute text written here. Nothing is parsed or
 * validated on the way, and the functions share no mutable state.
 */
#include "workbook_builder.h"

#include <cstdio>
#include <stdexcept>

namespace tavrel::testing {
namespace {

constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kPackageRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
// Ends in a slash because `relationship` appends the bare type name, such as "worksheet" or
// "styles".
constexpr std::string_view kDocumentRelationshipTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kContentTypePrefix =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.";

std::string format_size(double size) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", size);
    return text;
}

// Only the first and last characters count; whitespace inside the text does not ask for the
// attribute. Empty text returns early because `front()` and `back()` need at least one character.
bool needs_preserve(std::string_view text) {
    if (text.empty()) return false;
    auto edge = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    return edge(text.front()) || edge(text.back());
}

std::string text_element(std::string_view text) {
    return std::string(needs_preserve(text) ? "<t xml:space=\"preserve\">" : "<t>") +
           xml_escape(text) + "</t>";
}

// Id, type and target are inserted unescaped, so they must already be fit for an XML attribute.
std::string relationship(std::string_view id, std::string_view type, std::string_view target) {
    return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" +
           std::string(kDocumentRelationshipTypes) + std::string(type) + "\" Target=\"" +
           std::string(target) + "\"/>";
}

// `part_name` is the absolute name with a leading slash, unlike relationship targets and the entry
// names in the package.
std::string override_type(std::string_view part_name, std::string_view type) {
    return "<Override PartName=\"" + std::string(part_name) + "\" ContentType=\"" +
           std::string(kContentTypePrefix) + std::string(type) + "\"/>";
}

}  // namespace

// Serves element content and double-quoted attribute values alike, hence the quote. Other
// characters, including control characters that XML forbids, pass through unchanged.
std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // An XML parser turns a literal carriage return into a line feed, or drops it before
            // one; only the character reference brings it back intact.
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string rich_item(const std::vector<run>& runs) {
    std::string out = "<si>";
    for (const run& r : runs) {
        out += "<r>";
        // Tests whether a value is present, not what it is: a size of 0 or an empty font name is
        // still written.
        if (r.size || r.font) {
            out += "<rPr>";
            if (r.font) out += "<rFont val=\"" + xml_escape(*r.font) + "\"/>";
            if (r.size) out += "<sz val=\"" + format_size(*r.size) + "\"/>";
            out += "</rPr>";
        }
        out += text_element(r.text) + "</r>";
    }
    return out + "</si>";
}

std::string plain_item(std::string_view text) {
    return "<si>" + text_element(text) + "</si>";
}

// Each item must already be a complete `<si>` element, as `rich_item` and `plain_item` return. Its
// position in the vector is the index that `shared_cell` refers to.
std::string shared_strings_xml(const std::vector<std::string>& items) {
    const std::string count = std::to_string(items.size());
    std::string out = std::string(kDeclaration) + "<sst xmlns=\"" + std::string(kMainNamespace) +
                      "\" count=\"" + count + "\" uniqueCount=\"" + count + "\">";
    for (const std::string& item : items) out += item;
    return out + "</sst>";
}

// `index` counts from zero and is not checked against any table. Style 0 is the default cell
// format, so the attribute is left out for it.
std::string shared_cell(std::string_view ref, size_t index, unsigned style) {
    std::string out = "<c r=\"" + std::string(ref) + "\"";
    if (style != 0) out += " s=\"" + std::to_string(style) + "\"";
    return out + " t=\"s\"><v>" + std::to_string(index) + "</v></c>";
}

std::string inline_cell(std::string_view ref, std::string_view text) {
    return "<c r=\"" + std::string(ref) + "\" t=\"inlineStr\"><is>" + text_element(text) +
           "</is></c>";
}

// `value` is written verbatim, which lets a test choose the exact spelling of a number.
std::string number_cell(std::string_view ref, std::string_view value) {
    return "<c r=\"" + std::string(ref) + "\"><v>" + std::string(value) + "</v></c>";
}

std::string row_xml(unsigned number, std::string_view cells) {
    return "<row r=\"" + std::to_string(number) + "\">" + std::string(cells) + "</row>";
}

std::u32string code_points(std::string_view utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone gives the length, so the input must be well-formed; a stray
        // continuation byte would count as the start of a pair.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift leaves just the payload bits of the lead byte. For C3 A9 the length is 2 and
        // the mask 0x1F, giving 3; the loop then makes 3 << 6 | 0x29 = 0xE9.
        char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
        // The second condition keeps a sequence cut off at the end from reading past the text.
        for (size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        out += c;
        i += length;
    }
    return out;
}

std::string utf16_bytes(std::string_view utf8, bool little_endian, bool mark) {
    std::string out = mark ? (little_endian ? "\xFF\xFE" : "\xFE\xFF") : "";
    const auto unit = [&](char32_t u) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += little_endian ? low : high;
        out += little_endian ? high : low;
    };
    for (char32_t c : code_points(utf8)) {
        // Code points beyond 16 bits become a surrogate pair. U+1F600 less 0x10000 is 0xF600: its
        // upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

// There is a single entry in `cellXfs`, so only style 0 exists; cells with another style need a
// styles part of their own.
std::string minimal_styles_xml() {
    return std::string(kDeclaration) + "<styleSheet xmlns=\"" + std::string(kMainNamespace) +
           "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
           "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
           "<borders count=\"1\"><border/></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
           "xfId=\"0\"/></cellXfs></styleSheet>";
}

// The three fragments go in verbatim, and the caller keeps the element order that the schema wants
// around `sheetData`. The `r` prefix is declared so that fragments may use `r:id`.
std::string worksheet_xml(const sheet_description& sheet) {
    return std::string(kDeclaration) + "<worksheet xmlns=\"" + std::string(kMainNamespace) +
           "\" xmlns:r=\"" + std::string(kRelationshipsNamespace) + "\">" +
           sheet.before_sheet_data + "<sheetData>" + sheet.sheet_data + "</sheetData>" +
           sheet.after_sheet_data + "</worksheet>";
}

std::vector<part> workbook_parts(const book_description& book) {
    std::string content_types =
        std::string(kDeclaration) +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
        override_type("/xl/workbook.xml", "sheet.main+xml");
    std::string sheets;
    std::string relationships;
    // Collected apart because the loop builds them together with the content types and
    // relationships, while the list puts them after the workbook's own parts.
    std::vector<part> worksheets;
    for (size_t i = 0; i < book.sheets.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        // Relative to `xl/`, the folder of the workbook part; the entry name and the content type
        // add that folder themselves.
        const std::string target = "worksheets/sheet" + number + ".xml";
        content_types += override_type("/xl/" + target, "worksheet+xml");
        sheets += "<sheet name=\"" + xml_escape(book.sheets[i].name) + "\" sheetId=\"" + number +
                  "\" r:id=\"rId" + number + "\"/>";
        relationships += relationship("rId" + number, "worksheet", target);
        worksheets.push_back({"xl/" + target, worksheet_xml(book.sheets[i])});
    }
    // Sheets take rId1 to rIdN and the optional parts follow without gaps: with two sheets, styles
    // get rId3 and shared strings rId4, or rId3 when there are no styles.
    size_t next_id = book.sheets.size() + 1;
    if (book.styles) {
        content_types += override_type("/xl/styles.xml", "styles+xml");
        relationships += relationship("rId" + std::to_string(next_id++), "styles", "styles.xml");
    }
    if (book.shared_strings) {
        content_types += override_type("/xl/sharedStrings.xml", "sharedStrings+xml");
        relationships +=
            relationship("rId" + std::to_string(next_id++), "sharedStrings", "sharedStrings.xml");
    }
    content_types += "</Types>";

    std::vector<part> parts;
    parts.push_back({"[Content_Types].xml", content_types});
    parts.push_back({"_rels/.rels", std::string(kDeclaration) + "<Relationships xmlns=\"" +
                                        std::string(kPackageRelationships) + "\">" +
                                        relationship("rId1", "officeDocument", "xl/workbook.xml") +
                                        "</Relationships>"});
    parts.push_back({"xl/workbook.xml", std::string(kDeclaration) + "<workbook xmlns=\"" +
                                            std::string(kMainNamespace) + "\" xmlns:r=\"" +
                                            std::string(kRelationshipsNamespace) + "\"><sheets>" +
                                            sheets + "</sheets></workbook>"});
    parts.push_back({"xl/_rels/workbook.xml.rels", std::string(kDeclaration) +
                                                       "<Relationships xmlns=\"" +
                                                       std::string(kPackageRelationships) + "\">" +
                                                       relationships + "</Relationships>"});
    parts.insert(parts.end(), worksheets.begin(), worksheets.end());
    if (book.styles) parts.push_back({"xl/styles.xml", *book.styles});
    if (book.shared_strings) parts.push_back({"xl/sharedStrings.xml", *book.shared_strings});
    // Extra parts get no relationship and no content-type override, so only the defaults for
    // "rels" and "xml" can cover them.
    parts.insert(parts.end(), book.extra_parts.begin(), book.extra_parts.end());
    return parts;
}

std::string build_workbook(const book_description& book, const package_options& options) {
    return build_package(workbook_parts(book), options);
}

// `from` is an entry name without a leading slash, while `part_name` replaces the whole registered
// name and so brings its own. `target` and `part_name` are inserted unescaped.
std::vector<part> renamed_part(std::vector<part> parts, std::string_view from,
                               const std::string& stored, const std::string& target,
                               const std::string& part_name) {
    // Changes the first match only. A missing match throws, so a `from` without a relationship or
    // override, such as an extra part, fails loudly instead of leaving the package unchanged.
    const auto replace = [](std::string& text, const std::string& what, const std::string& with) {
        const size_t at = text.find(what);
        if (at == std::string::npos) throw std::invalid_argument("no " + what);
        text.replace(at, what.size(), with);
    };
    // Cuts the first folder: "xl/worksheets/sheet1.xml" becomes "worksheets/sheet1.xml", the
    // target written by `workbook_parts`.
    const std::string old_target(from.substr(from.find('/') + 1));
    for (part& p : parts) {
        if (p.name == from) p.name = stored;
        if (p.name == "xl/_rels/workbook.xml.rels") {
            replace(p.data, "Target=\"" + old_target + "\"", "Target=\"" + target + "\"");
        }
        if (p.name == "[Content_Types].xml") {
            replace(p.data, "PartName=\"/" + std::string(from) + "\"",
                    "PartName=\"" + part_name + "\"");
        }
    }
    return parts;
}

}  // namespace tavrel::testing
