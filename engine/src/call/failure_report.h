// Why a filter call failed, in the terms of the C boundary: a fault turned into its TavrelReason
// code and the detail a person reads (the part, where in it, what; or the OS error).
#pragma once

#include <tavrel/engine.h>

#include <cstdint>
#include <optional>
#include <string>

#include "fault/fault.h"

namespace tavrel::filter {

struct failure_report {
    int32_t reason = TavrelReasonNone;
    std::string detail;  // UTF-8
};

// The report of a fault. `sheet`, in a pass over several sheets, is the position (1-based, as
// people count them) of the sheet it concerns, which the detail then starts with.
failure_report report_of(const fault& why, std::optional<int64_t> sheet = std::nullopt);

// The fault of the exception being handled (call it inside a catch): running out of memory is
// the one a person can do something about; any other gives no reason.
fault exception_fault();

}  // namespace tavrel::filter
