#!/usr/bin/env bash
# The benchmark in one command: builds Tavrel, the zlib floor and the phase timer (Release),
# installs the exceljs peer, generates the workbooks once into build/bench/ and prints medians and
# ratios, on both cores and pinned to one.
#   bench/run.sh                        10k, 100k and 1m rows
#   bench/run.sh 10k,100k               only these sizes
#   bench/run.sh 100k --repeat 9        more runs
#   bench/run.sh 1m --shapes excel-cjk  one shape of the workbooks (bench, excel-cjk, wps,
#                                       libreoffice, inline; all unless told)
#   bench/run.sh 1m --no-one-core --no-peer   (other options: bench/run_bench.py --help)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${TAVREL_BENCH_BUILD:-$root/build/bench/native}
sizes=10k,100k,1m
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  sizes=$1
  shift
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tavrel-filter tavrel_zlib_floor tavrel_phase_timer \
  -j 2 >/dev/null
if [ ! -d "$here/node_modules/exceljs" ]; then
  (cd "$here" && npm ci --no-audit --no-fund >/dev/null)
fi

exec python3 "$here/run_bench.py" --tavrel "$build/cli/tavrel-filter" \
  --floor "$build/bench/tavrel_zlib_floor" \
  --phase-timer "$build/bench/tavrel_phase_timer" --sizes "$sizes" "$@"
