#!/usr/bin/env bash
# Several columns in one pass against one column (bench/several_columns.py), on the Release
# tavrel-filter that bench/run.sh builds.
#   bench/several_columns.sh [--size 100k] [--repeat 5]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${TAVREL_BENCH_BUILD:-$root/build/bench/native}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tavrel-filter -j 2 >/dev/null
exec python3 "$here/several_columns.py" --tavrel "$build/cli/tavrel-filter" "$@"
