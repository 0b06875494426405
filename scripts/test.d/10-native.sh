#!/usr/bin/env bash
# Native build with warnings as errors, then every native test (unit, end-to-end, CLI).
set -euo pipefail
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)"
ctest --preset linux -j "$(nproc)"
