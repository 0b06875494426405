// What tavrel-filter says to people, in English or Chinese: the result of a file, why it
// failed with what to do about it, and the line that ends a batch. The Chinese result messages
// are the window's own (result_messages.h).
#pragma once

#include <tavrel/engine.h>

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
    bool dry_run = false;  // "saved" then counts the files checked
    size_t saved = 0;
    size_t failed = 0;
    size_t skipped = 0;  // found in folders but not ours to filter (outputs, lock files)
    double seconds = 0;
};

// "3 saved, 1 failed, 2 skipped, 1.24 s" with its line feed ("3 checked (dry run), ..." for a
// dry run).
std::string summary_text(language lang, const batch_totals& totals);

// What a call changed, or in a dry run would change, with its line feed: "Dry run, nothing
// written: 120 rows walked, 7 cells would change, 42 characters removed."
std::string stats_text(language lang, const TavrelFilterStats& stats, bool dry_run);

// One changed cell for people, with its line feed: "  Data!B2: "before" -> "after"".
std::string change_text(std::string_view sheet, std::string_view cell, std::string_view before,
                        std::string_view after);

}  // namespace tavrel::cli
