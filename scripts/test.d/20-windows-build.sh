#!/usr/bin/env bash
# Both Windows builds: the shipped 32-bit executable and the x86_64 one the window tests run;
# then both builds' tavrel-filter.exe are read back from their headers.
set -euo pipefail
for preset in mingw-i686 mingw-x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
done
# tavrel-filter.exe of each build, from its headers: manifest and version record
/usr/bin/python3 tests/release/inspect_cli_exe.py build/mingw-i686/cli/tavrel-filter.exe i686 \
  tavrel-filter-i686.exe
/usr/bin/python3 tests/release/inspect_cli_exe.py build/mingw-x64/cli/tavrel-filter.exe x86_64 \
  tavrel-filter.exe
