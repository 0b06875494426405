// The life of the process around Form1: start-up, the modal loop and the end.
// Fixed names: RunApplication and the Application_* hooks keep the window design's
// spelling, that of a form designer's procedures; the rest is snake_case.
#pragma once

#include <windows.h>

namespace tavrel::app {

// Starts GDI+, shows Form1 until it is closed and shuts GDI+ down. 0 after Form1 has closed,
// -1 when Application_Start refuses to go on.
int RunApplication(HINSTANCE instance);

// Hooks of the application's life; this program needs none of them to act.
int Application_Start(HINSTANCE instance);
int Application_PreTranslateMessage(const MSG& message);
void Application_End(HINSTANCE instance);

// The executable's module handle, taken once at start-up.
HINSTANCE application_instance();

// Serves the thread's messages until `form` no longer exists; returns the modal result.
int run_modal_loop(HWND form);

}  // namespace tavrel::app
