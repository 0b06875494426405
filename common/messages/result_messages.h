// The texts that report a filter result to the user, shared by the window program and the
// command line so that both say the same thing. UTF-8, with "\r\n" line breaks as the window
// shows them; engine-independent apart from the result codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::messages {

// What a message may quote besides its fixed text.
struct message_context {
    std::string_view output_path;  // result 0: where the filtered copy was saved
    std::string_view sheet_text;   // result 2: the sheet number as the user typed it
    std::string_view column;       // result 3: the column letters handed to the engine
};

// The message for a result code 0 to 5; no message for any other value.
std::optional<std::string> result_message(int32_t result, const message_context& context);

// "FilterOk", "FilterOpenFailed", ... for 0 to 5; empty for any other value.
std::string_view result_name(int32_t result);

}  // namespace tavrel::messages
