// What went wrong, and where: the one error value a reader hands up, unchanged in meaning, to the
// C boundary, which turns it into a result's reason and detail. A reader that meets a fault
// knows where in the bytes it stood; whoever knows which part those bytes are names the part.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavrel {

// Why a call failed: one for each reason the C boundary names (TavrelReason* in
// tavrel/engine.h), in the words the CLI's JSON uses for them.
enum class fault_reason {
    none,
    unreadable,              // the file cannot be read (missing, a folder, an OS error)
    not_a_zip,               // not a ZIP package at all
    legacy_workbook,         // an .xls workbook (OLE compound file)
    password_protected,      // an encrypted workbook and no password
    truncated,               // a ZIP whose end is missing
    damaged_entry,           // an entry fails its CRC-32 or does not inflate
    damaged_zip,             // the ZIP directory or headers are inconsistent
    unsupported_entry,       // a compression method or ZIP encryption that is not read
    over_memory_budget,      // the file or its entries exceed the memory budget
    no_such_sheet,           // no sheet at the position, or no worksheet part for it
    broken_sheet_xml,        // the worksheet's XML is not well formed
    bad_row_number,          // a row number of the worksheet is not valid
    cannot_write,            // the output cannot be written
    no_workbook,             // a ZIP package without a workbook
    broken_part,             // a part the copy is built from cannot be read whole
    wrong_password,          // the password given does not open the workbook
    unsupported_encryption,  // an encryption kind or algorithm that is not read
    damaged_encryption,      // the encrypted package is damaged or fails its integrity check
};

struct fault {
    fault() = default;
    fault(fault_reason why, std::string in_part = {}, std::optional<size_t> at = std::nullopt,
          std::string what = {})
        : reason(why), part(std::move(in_part)), offset(at), detail(std::move(what)) {}

    fault_reason reason = fault_reason::none;
    std::string part;  // the package part it concerns, as stored; empty for the whole file
    // where the reader met it, in bytes from the start of the part as it was inflated; nothing
    // where that is not known (the part was read in another encoding, or the fault has no place)
    std::optional<size_t> offset;
    std::string detail;  // a short English text; empty when the reason says it all

    explicit operator bool() const { return reason != fault_reason::none; }
};

// The fault as a person reads it: the part, where in it, then the detail in parentheses
// ("xl/worksheets/sheet1.xml at byte 1234 (line 3, column 11)"); without a part, the detail alone.
std::string describe(const fault& f);

// "line L, column C" of a byte offset into a text, both counted from 1, columns in bytes: where
// an editor shows the place.
std::string line_and_column(std::string_view text, size_t offset);

}  // namespace tavrel
