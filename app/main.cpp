// The process entry of Tavrel.exe.
#include <windows.h>

#include "application.h"

// The command line is never read: the program has no arguments. The exit code is always 0.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    tavrel::app::RunApplication(GetModuleHandleW(nullptr));
    return 0;
}
