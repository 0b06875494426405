// Texts of windows and the conversions between window texts (UTF-16) and the byte strings the
// engine and the messages use. Safe from any thread: reads and writes are window messages,
// which the window's own thread serves.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "wide_text.h"

namespace tavrel::app {

std::wstring read_window_text(HWND window);
void set_window_text(HWND window, std::wstring_view text);

using text::as_u16;
using text::utf8_to_wide;
using text::wide_to_utf8;

// Code page 936 (GBK), in which the column letters are handed to the engine: a character the
// code page lacks becomes "?" or its best-fit look-alike.
std::string wide_to_code_page_936(std::wstring_view text);
std::wstring code_page_936_to_wide(std::string_view text);

}  // namespace tavrel::app
