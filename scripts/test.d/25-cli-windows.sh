#!/usr/bin/env bash
# tavrel-filter.exe, the x86_64 build, under wine: Chinese paths, JSON and messages in UTF-8.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset mingw-x64 >/dev/null
cmake --build --preset mingw-x64 --target tavrel-filter -j "$(nproc)"
. scripts/wine-env.sh
tavrel_wine_prefix "$PWD/build/mingw-x64/cli-wine-prefix"
TAVREL_FILTER_EXE=$PWD/build/mingw-x64/cli/tavrel-filter.exe python3 tests/cli/cli_windows_test.py
