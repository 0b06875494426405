#include "call/failure_report.h"

#include <new>

namespace tavrel::filter {
namespace {

using namespace tavrel::workbook;

int32_t reason_code(fault_reason reason) {
    switch (reason) {
        case fault_reason::none:
            return TavrelReasonNone;
        case fault_reason::unreadable:
            return TavrelReasonUnreadable;
        case fault_reason::not_a_zip:
            return TavrelReasonNotZip;
        case fault_reason::legacy_workbook:
            return TavrelReasonLegacyWorkbook;
        case fault_reason::password_protected:
            return TavrelReasonPasswordProtected;
        case fault_reason::truncated:
            return TavrelReasonTruncated;
        case fault_reason::damaged_entry:
            return TavrelReasonDamagedEntry;
        case fault_reason::damaged_zip:
            return TavrelReasonDamagedZip;
        case fault_reason::unsupported_entry:
            return TavrelReasonUnsupportedEntry;
        case fault_reason::over_memory_budget:
            return TavrelReasonOverMemoryBudget;
        case fault_reason::no_such_sheet:
            return TavrelReasonNoSuchSheet;
        case fault_reason::broken_sheet_xml:
            return TavrelReasonBrokenSheet;
        case fault_reason::bad_row_number:
            return TavrelReasonBadRowNumber;
        case fault_reason::cannot_write:
            return TavrelReasonCannotWrite;
        case fault_reason::no_workbook:
            return TavrelReasonNoWorkbook;
        case fault_reason::broken_part:
            return TavrelReasonBrokenPart;
        case fault_reason::wrong_password:
            return TavrelReasonWrongPassword;
        case fault_reason::unsupported_encryption:
            return TavrelReasonUnsupportedEncryption;
        case fault_reason::damaged_encryption:
            return TavrelReasonDamagedEncryption;
    }
    return TavrelReasonNone;
}

// A fault in an entry of the package, which the ZIP reader names.
fault entry_fault(fault_reason reason, const std::string& entry, std::string what) {
    return {reason, entry, std::nullopt, std::move(what)};
}

}  // namespace

failure_report report_of(const fault& why, std::optional<int64_t> sheet) {
    failure_report report{reason_code(why.reason), describe(why)};
    if (sheet) report.detail = "sheet " + std::to_string(*sheet) + ": " + report.detail;
    return report;
}

fault exception_fault() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return {fault_reason::over_memory_budget};
    } catch (...) {
        return {};
    }
}

fault open_fault(const open_result& opened) {
    switch (opened.status) {
        case open_status::ok:
            break;
        case open_status::unreadable:
            return {fault_reason::unreadable, {}, {}, opened.detail};
        case open_status::over_budget:
            return {fault_reason::over_memory_budget};
        case open_status::not_a_zip:
            return {fault_reason::not_a_zip};
        case open_status::legacy_workbook:
            return {fault_reason::legacy_workbook};
        case open_status::password_protected:
            return {fault_reason::password_protected};
        case open_status::truncated:
            return {fault_reason::truncated};
        case open_status::duplicate_part:
            return entry_fault(fault_reason::damaged_zip, opened.part,
                               "two entries of one part name");
        case open_status::wrong_password:
            return {fault_reason::wrong_password};
        case open_status::unsupported_encryption:
            return {fault_reason::unsupported_encryption};
        case open_status::damaged_encryption:
            return {fault_reason::damaged_encryption, {}, {}, opened.detail};
        case open_status::zip_failed:
            break;
    }
    switch (opened.zip) {
        case zip::zip_status::encrypted:
            return entry_fault(fault_reason::unsupported_entry, opened.part, "encrypted");
        case zip::zip_status::unsupported_method:
            return entry_fault(fault_reason::unsupported_entry, opened.part, "compression method");
        case zip::zip_status::bad_crc:
            return entry_fault(fault_reason::damaged_entry, opened.part, "CRC-32");
        case zip::zip_status::overlapping:
            return entry_fault(fault_reason::damaged_zip, opened.part,
                               "shares bytes with another entry");
        case zip::zip_status::size_mismatch:
        case zip::zip_status::malformed:
            if (!opened.part.empty()) {
                return entry_fault(fault_reason::damaged_entry, opened.part, "Deflate");
            }
            return {fault_reason::damaged_zip};
        default:
            return {fault_reason::damaged_zip};
    }
}

}  // namespace tavrel::filter
