// Painting of Form1's windowless labels and frame.
#pragma once

#include <windows.h>

#include "toolkit.h"

namespace tavrel::app {

// Answers WM_PAINT: the whole client area is painted off-screen and copied in one step, so
// nothing flickers.
void paint_form(HWND window, const form_record& record);

}  // namespace tavrel::app
