#!/usr/bin/env bash
# The engine as 32-bit code: the static i686 Linux build run under qemu-i386-static (this kernel
# cannot run 32-bit programs). Every engine test and the CLI contract run emulated, then every
# corpus workbook must give the i686 CLI the same result and the same output bytes as the
# x86_64 one (which stage 10 has checked further, LibreOffice included). Large workbooks in 2, 3
# and 4 GB of address space are the bench's: bench/i686_limits.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

cmake --preset linux-i686 >/dev/null
cmake --build --preset linux-i686 -j "$jobs"
cmake --preset linux >/dev/null  # no-ops after stage 10
cmake --build --preset linux --target tavrel-filter -j "$jobs"

echo "--- engine tests and the CLI contract under qemu-i386-static"
ctest --preset linux-i686 -j "$jobs" -E '^cli_(corpus|libreoffice|as_shown_oracle|encrypted)$'

echo "--- corpus: the i686 CLI against the x86_64 one"
TAVREL_FILTER=$PWD/build/linux-i686/tests/cli/tavrel-filter-emulated \
  TAVREL_FILTER_NATIVE=$PWD/build/linux/cli/tavrel-filter \
  TAVREL_CORPUS_DIR=${TAVREL_CORPUS_DIR:-$PWD/../shared/corpus} \
  python3 tests/cli/cli_same_as_native_test.py || [ $? -eq 77 ]
