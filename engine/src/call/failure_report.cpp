/*
 * Turns a failure into the numeric code and text that cross the C boundary. A caught exception
 * first becomes a fault through exception_fault, and report_of then maps any fault's reason to its
 * code and puts its description beside it.
 */
#include "call/failure_report.h"

#include <new>

namespace tavrel::filter {
namespace {

// The switch has no default, so a compiler that checks enum switches can point out a reason added
// without a code here.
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
    // Reached only by a value that matches no case; it reports the same code as none.
    return TavrelReasonNone;
}

}  // namespace

failure_report report_of(const fault& why, std::optional<int64_t> sheet) {
    failure_report report{reason_code(why.reason), describe(why)};
    // Presence decides, not the value: sheet 3 with detail "x" gives "sheet 3: x", and a position
    // of 0 would be prefixed too.
    if (sheet) report.detail = "sheet " + std::to_string(*sheet) + ": " + report.detail;
    return report;
}

fault exception_fault() {
    try {
        // Rethrows the exception being handled so that its type can be matched below; with none in
        // flight, this ends the program through std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        return {fault_reason::over_memory_budget};
    } catch (...) {
        return {};
    }
}

}  // namespace tavrel::filter
