#include "call/failure_report.h"

#include <algorithm>
#include <new>
#include <string_view>

namespace tavrel::filter {
namespace {

using namespace tavrel::workbook;

// "line L, column C" of an offset into a part, counting bytes from 1.
std::string position_in(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1);
}

}  // namespace

failure_report exception_failure() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return {TavrelReasonOverMemoryBudget, {}};
    } catch (...) {
        return {};
    }
}

failure_report open_failure(const open_result& opened) {
    switch (opened.status) {
        case open_status::ok:
            break;
        case open_status::unreadable:
            return {TavrelReasonUnreadable, opened.detail};
        case open_status::over_budget:
            return {TavrelReasonOverMemoryBudget, {}};
        case open_status::not_a_zip:
            return {TavrelReasonNotZip, {}};
        case open_status::legacy_workbook:
            return {TavrelReasonLegacyWorkbook, {}};
        case open_status::password_protected:
            return {TavrelReasonPasswordProtected, {}};
        case open_status::truncated:
            return {TavrelReasonTruncated, {}};
        case open_status::duplicate_part:
            return {TavrelReasonDamagedZip, opened.part + " (two entries of one part name)"};
        case open_status::wrong_password:
            return {TavrelReasonWrongPassword, {}};
        case open_status::unsupported_encryption:
            return {TavrelReasonUnsupportedEncryption, {}};
        case open_status::damaged_encryption:
            return {TavrelReasonDamagedEncryption, opened.detail};
        case open_status::zip_failed:
            break;
    }
    switch (opened.zip) {
        case zip::zip_status::encrypted:
            return {TavrelReasonUnsupportedEntry, opened.part + " (encrypted)"};
        case zip::zip_status::unsupported_method:
            return {TavrelReasonUnsupportedEntry, opened.part + " (compression method)"};
        case zip::zip_status::bad_crc:
            return {TavrelReasonDamagedEntry, opened.part + " (CRC-32)"};
        case zip::zip_status::overlapping:
            return {TavrelReasonDamagedZip, opened.part + " (shares bytes with another entry)"};
        case zip::zip_status::size_mismatch:
        case zip::zip_status::malformed:
            if (!opened.part.empty()) return {TavrelReasonDamagedEntry, opened.part + " (Deflate)"};
            return {TavrelReasonDamagedZip, {}};
        default:
            return {TavrelReasonDamagedZip, {}};
    }
}

failure_report rows_failure(Workbook& workbook, int32_t index, const std::string& sheet_name) {
    if (!workbook.has_workbook_part()) return {TavrelReasonNoWorkbook, {}};
    if (index < 0 || static_cast<size_t>(index) >= workbook.sheets().size()) {
        return {TavrelReasonNoSuchSheet,
                "the workbook has " + std::to_string(workbook.sheets().size()) + " sheet(s)"};
    }
    worksheet_part* sheet = workbook.worksheet(sheet_name);
    if (!sheet) return {TavrelReasonNoSuchSheet, "no worksheet part for \"" + sheet_name + "\""};
    // the part the sheet was read from, whose bytes the damage's offset is in
    const package_part& source = *workbook.source_of(sheet);
    int32_t rows = 0;
    if (sheet->count_rows(rows) == row_count_status::bad_row_number) {
        return {TavrelReasonBadRowNumber, source.name};
    }
    return {TavrelReasonBrokenSheet,
            source.name + ", " + position_in(source.data, sheet->damage_offset())};
}

}  // namespace tavrel::filter
