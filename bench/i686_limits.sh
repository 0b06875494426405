#!/usr/bin/env bash
# The 32-bit engine on large workbooks under qemu-i386-static in 2, 3 and 4 GB of address space,
# against the native build's output (see bench/i686_limits.py). Slow: each emulated run of a
# million rows takes a minute or more.
#   bench/i686_limits.sh                                   1m rows x 4 columns, 2G, 3G and 4G
#   bench/i686_limits.sh --sizes 1000000x8 --spaces 2G     other sizes and spaces
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
native=${TAVREL_BENCH_BUILD:-$root/build/bench/native}

cmake --preset linux-i686 >/dev/null
cmake --build --preset linux-i686 --target tavrel-filter -j 2 >/dev/null
cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$native" --target tavrel-filter -j 2 >/dev/null

exec python3 "$here/i686_limits.py" --i686 "$root/build/linux-i686/cli/tavrel-filter" \
  --native "$native/cli/tavrel-filter" "$@"
