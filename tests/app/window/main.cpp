// The window tests: run under wine against the real Tavrel.exe.
//   window_tests.exe --tavrel=PATH [--fixtures=DIR] [--screenshot-dir=DIR] [gtest options]
#include <gtest/gtest.h>

#include <string>

#include "driver.h"

int wmain(int argc, wchar_t** argv) {
    auto& settings = tavrel::window_test::settings();
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        const auto take = [&](const std::wstring& name, std::wstring& value) {
            if (argument.rfind(name, 0) != 0) return false;
            value = argument.substr(name.size());
            return true;
        };
        take(L"--tavrel=", settings.tavrel_exe) || take(L"--fixtures=", settings.fixtures_dir) ||
            take(L"--screenshot-dir=", settings.screenshot_dir);
    }
    testing::InitGoogleTest(&argc, argv);
    if (settings.tavrel_exe.empty()) {
        fprintf(stderr, "window_tests: --tavrel=PATH is required\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
