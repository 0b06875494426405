// What tavrel-filter says to people, in English or Chinese: the result of a file, why it
// failed with what to do about it, what a run changed, and the line that ends a batch. The
// window's messages stay the window's own (result_messages.h); these are the command line's,
// wholly in one language each.
#pragma once

#include <tavrel/engine.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "language.h"
#include "result_messages.h"

namespace tavrel::cli {

// Reasons the command line finds itself, beside the engine's TavrelReason codes: a file of
// another kind handed over by mistake, or an output this command must not write.
enum cli_reason : int32_t {
    kReasonReplacesInput = 101,   // the copy would replace another input (detail: that input)
    kReasonSharedOutput = 102,    // another input of this command is saved to the same copy
    kReasonOpenDocument = 110,    // an OpenDocument spreadsheet (.ods)
    kReasonWpsSpreadsheet = 111,  // a WPS spreadsheet (.et)
    kReasonNumbers = 112,         // an Apple Numbers document
    kReasonTextTable = 113,       // a CSV or other text table
};

// Whether a reason stops the file before its copy is written (result 5) rather than before it
// is opened (result 1).
bool is_output_reason(int32_t reason);

// The message for a result code, with "\n" line breaks; a fallback text for unknown codes.
std::string result_text(language lang, int32_t result, const messages::message_context& context);

// A sentence saying why a file failed and what the user can do. `detail` is the engine's
// detail (entry, position, OS error). Results the engine gives no reason for get their own
// advice; empty only for success.
std::string reason_text(language lang, int32_t result, int32_t reason, std::string_view detail);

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

// A count for people, its digits grouped by three: "1,000,000".
std::string grouped_count(int64_t n);

// What a call changed, or in a dry run would change, with its line feed: "Dry run, nothing
// written: 1,200 rows × 3 columns walked, 7 cells would change (2 would be emptied), 42
// characters removed." `columns` is the columns walked per sheet: the rows the engine counts
// are each sheet's rows times them.
std::string stats_text(language lang, const TavrelFilterStats& stats, int64_t cells_emptied,
                       size_t columns, bool dry_run);

// When cells that showed text show none afterwards: how many, why that happens and the way
// out, with its line feed; empty when none were emptied.
std::string emptied_text(language lang, int64_t cells_emptied, bool as_shown, bool dry_run);
// The line that says how many cells were left as they were because their text could not be read
// or written, with its line feed; empty when there were none.
std::string skipped_cells_text(language lang, int64_t cells_skipped);

// A folder named on the command line that held no workbook, with its line feed.
std::string no_workbook_in_folder_text(language lang, std::string_view folder);

// --output-dir names a file, or a folder beneath a file: two lines, the problem and the way out.
std::string output_dir_not_a_folder_text(language lang, std::string_view output_dir);

// One changed cell for people, with its line feed: "  Data!B2: "before" -> "after"".
std::string change_text(std::string_view sheet, std::string_view cell, std::string_view before,
                        std::string_view after);

// A path for people: bytes that are not UTF-8 become \xHH, so that the file can still be found.
std::string shown_path(std::string_view path);
// One cell left as it was, with its line feed: "  Data!A1: kept, a header cell of the table
// xl/tables/table1.xml". `why` is TavrelKept*.
std::string kept_text(language lang, std::string_view sheet, std::string_view cell, int32_t why,
                      std::string_view table);
// A stable name for the JSON output: "table_header", "table_totals"; empty for unknown codes.
std::string_view kept_name(int32_t why);

// A sheet --sheet all passed over, with its line feed: "Passed over sheet "Chart1", which is not
// a worksheet: a chart sheet." `why` is TavrelSkipped*.
std::string skipped_sheet_text(language lang, std::string_view sheet, int32_t why);
// A stable name for the JSON output: "chartsheet", "dialogsheet", "macrosheet",
// "no_relationship", "other_type"; empty for unknown codes.
std::string_view skipped_sheet_name(int32_t why);

}  // namespace tavrel::cli
