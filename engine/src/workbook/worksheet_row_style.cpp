/*
 * Finds a row by its number and rescans only its start tag in the source bytes, giving a style
 * when customFormat is on and s holds a valid number, else nullopt.
 */
#include "workbook/worksheet.h"
#include "xml/xml_scanner.h"

namespace tavrel::workbook {

std::optional<uint32_t> Worksheet::row_style(uint32_t row) const {
    const auto [first, last] = rows_range(row);
    if (first == last) return std::nullopt;
    // the first element of that number, as a spreadsheet reads the row's attributes
    const row_record& record = rows_[order_[first]];
    xml::scanner s(xml_.substr(record.begin, record.start_length));
    const xml::token start = s.next();
    std::string_view custom, style;
    if (!xml::find_attribute(start.attributes, "customFormat", custom) ||
        (custom != "1" && custom != "true") || !xml::find_attribute(start.attributes, "s", style)) {
        return std::nullopt;
    }
    int64_t value = 0;
    // Checked in 64 bits, so 4294967296 is refused here instead of wrapping to 0 in the cast.
    if (!parse_decimal(style, value) || value < 0 || value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(value);
}

}  // namespace tavrel::workbook
