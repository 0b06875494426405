/*
 * Turns part names and relationship targets into the slash-separated names, without a leading
 * slash, by which parts are looked up. "xl/workbook.xml" has its relationships in
 * "xl/_rels/workbook.xml.rels", and an empty name gives "_rels/.rels", the package's own.
 */
#include "workbook/relationships.h"

#include <vector>

#include "ascii.h"

namespace tavrel::workbook {

std::string relationships_part_of(std::string_view part) {
    size_t slash = part.rfind('/');
    std::string folder(slash == std::string_view::npos ? "" : part.substr(0, slash + 1));
    std::string file(slash == std::string_view::npos ? part : part.substr(slash + 1));
    return folder + "_rels/" + file + ".rels";
}

std::string resolve_target(std::string_view source_part, std::string_view target) {
    std::string decoded;
    for (size_t i = 0; i < target.size(); ++i) {
        // Escapes are decoded before the split, so "%2F" separates segments like a plain slash. A
        // percent sign without two hex digits after it is kept as written.
        if (target[i] == '%' && i + 2 < target.size() &&
            text::hex_digit_value(target[i + 1]) >= 0 &&
            text::hex_digit_value(target[i + 2]) >= 0) {
            decoded += static_cast<char>(text::hex_digit_value(target[i + 1]) * 16 +
                                         text::hex_digit_value(target[i + 2]));
            i += 2;
        } else {
            decoded += target[i] == '\\' ? '/' : target[i];
        }
    }
    std::vector<std::string> segments;
    // A relative target starts from the source part's folder: "../tables/table1.xml" in
    // "xl/worksheets/sheet1.xml" starts with "xl" and "worksheets", drops the second and ends as
    // "xl/tables/table1.xml". A leading slash starts from the package root instead.
    if (decoded.empty() || decoded.front() != '/') {
        size_t slash = source_part.rfind('/');
        std::string_view folder =
            slash == std::string_view::npos ? "" : source_part.substr(0, slash);
        size_t start = 0;
        while (start < folder.size()) {
            size_t end = folder.find('/', start);
            if (end == std::string_view::npos) end = folder.size();
            segments.emplace_back(folder.substr(start, end - start));
            start = end + 1;
        }
    }
    size_t start = 0;
    while (start <= decoded.size()) {
        size_t end = decoded.find('/', start);
        if (end == std::string::npos) end = decoded.size();
        std::string segment = decoded.substr(start, end - start);
        if (segment == "..") {
            // A ".." above the root is ignored.
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& segment : segments) {
        if (!out.empty()) out += '/';
        out += segment;
    }
    return out;
}

}  // namespace tavrel::workbook
