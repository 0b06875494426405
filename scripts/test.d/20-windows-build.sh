#!/usr/bin/env bash
# Both Windows builds: the shipped 32-bit executable and the x86_64 one the window tests run.
set -euo pipefail
for preset in mingw-i686 mingw-x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
done
