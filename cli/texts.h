// What tavrel-filter says to people, in English or Chinese: the result of a file, why it
// failed with what to do about it, and the line that ends a batch. The Chinese result messages
// are the window's own (result_messages.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "language.h"
#include "result_messages.h"

namespace tavrel::cli {

// The message for a result code, with "\n" line breaks; a fallback text for unknown codes.
std::string result_text(language lang, int32_t result, const messages::message_context& context);

// A sentence saying why a file failed and what the user can do; empty for TavrelReasonNone
// and unknown codes. `detail` is the engine's detail (entry, position, OS error).
std::string reason_text(language lang, int32_t reason, std::string_view detail);

// A stable name for the JSON output ("password_protected", ...); empty for none and unknown.
std::string_view reason_name(int32_t reason);

struct batch_totals {
    size_t saved = 0;
    size_t failed = 0;
    size_t skipped = 0;  // found in folders but not ours to filter (outputs, lock files)
    double seconds = 0;
};

// "3 saved, 1 failed, 2 skipped, 1.24 s" with its line feed.
std::string summary_text(language lang, const batch_totals& totals);

}  // namespace tavrel::cli
