// The declaration every part written from a model starts with, and the skipping of a source's.
#pragma once

#include <string_view>

namespace tavrel::workbook {

// 56 bytes with its line feed.
inline constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Offset just past a UTF-8 byte-order mark and an XML declaration, where there are any.
inline size_t skip_xml_declaration(std::string_view xml) {
    size_t pos = xml.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    if (xml.substr(pos).starts_with("<?xml") && pos + 5 < xml.size() &&
        (xml[pos + 5] == ' ' || xml[pos + 5] == '\t' || xml[pos + 5] == '\r' ||
         xml[pos + 5] == '\n' || xml[pos + 5] == '?')) {
        size_t close = xml.find("?>", pos);
        if (close != std::string_view::npos) {
            pos = close + 2;
            // the line end after the declaration belongs to it
            if (pos < xml.size() && xml[pos] == '\r') ++pos;
            if (pos < xml.size() && xml[pos] == '\n') ++pos;
        }
    }
    return pos;
}

}  // namespace tavrel::workbook
