// Why a filter call failed, in the terms of the C boundary: a TavrelReason code and a short
// detail a person can act on (the entry, the place in a part, the OS error).
#pragma once

#include <tavrel/engine.h>

#include <cstdint>
#include <string>

#include "workbook/workbook.h"

namespace tavrel::filter {

struct failure_report {
    int32_t reason = TavrelReasonNone;
    std::string detail;  // UTF-8
};

// The reason a package did not open.
failure_report open_failure(const workbook::open_result& opened);

// Why the rows of the sheet at `index` (named `sheet_name`) could not be counted.
failure_report rows_failure(workbook::Workbook& workbook, int32_t index,
                            const std::string& sheet_name);

// The reason of the exception being handled (call it inside a catch): running out of memory is
// the one a person can do something about; any other gives no reason.
failure_report exception_failure();

}  // namespace tavrel::filter
