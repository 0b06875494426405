// The language tavrel-filter speaks to people: Chinese when the user's locale is Chinese,
// English otherwise. Machine-readable output (JSON names, result names) never changes.
#pragma once

#include <optional>
#include <string_view>

namespace tavrel::cli {

enum class language { en, zh };

// "zh" or "en" as given to --lang; nothing for any other text.
std::optional<language> language_named(std::string_view name);

// The first non-empty of LC_ALL, LC_MESSAGES and LANG decides (Chinese when it starts with
// "zh"); with none set, on Windows the user's UI language decides, elsewhere English.
language language_from_environment();

// The rule above over given values, so that it can be tested without touching the process.
language language_from_locale(std::string_view lc_all, std::string_view lc_messages,
                              std::string_view lang, bool windows_ui_is_chinese);

}  // namespace tavrel::cli
