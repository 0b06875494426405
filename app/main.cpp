// The process entry of Tavrel.exe.
#include <windows.h>

#include "application.h"

// The command line is never read: the program has no arguments. The exit code is always 0:
// nothing that goes wrong inside ends the process another way.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    try {
        tavrel::app::RunApplication(GetModuleHandleW(nullptr));
    } catch (...) {
        // the window is gone or was never made; the process ends as after a close
    }
    return 0;
}
