#include "language.h"

#include <cstdlib>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace tavrel::cli {
namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

bool windows_ui_is_chinese() {
#if defined(_WIN32)
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE;
#else
    return false;
#endif
}

}  // namespace

std::optional<language> language_named(std::string_view name) {
    if (name == "zh") return language::zh;
    if (name == "en") return language::en;
    return std::nullopt;
}

language language_from_locale(std::string_view lc_all, std::string_view lc_messages,
                              std::string_view lang, bool windows_ui_is_chinese) {
    for (std::string_view value : {lc_all, lc_messages, lang}) {
        if (!value.empty()) return value.starts_with("zh") ? language::zh : language::en;
    }
    return windows_ui_is_chinese ? language::zh : language::en;
}

language language_from_environment() {
    return language_from_locale(environment("LC_ALL"), environment("LC_MESSAGES"),
                                environment("LANG"), windows_ui_is_chinese());
}

}  // namespace tavrel::cli
