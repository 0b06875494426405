#!/usr/bin/env bash
# The benchmark in one command: builds Tavrel, the zlib floor and the phase timer (Release) and,
# for the 1mx16 workload, the i686 build; installs the exceljs peer, generates the workbooks once
# into build/bench/ and prints medians and ratios, on 2 cores and pinned to one, then every
# target of the performance round for every workload and a summary of them.
#   bench/run.sh                        10k, 100k and 1m rows, and 1m x 16 for memory and i686
#   bench/run.sh 10k,100k               only these sizes
#   bench/run.sh 100k --repeat 9        more runs
#   bench/run.sh 1m --shapes excel-cjk  one shape of the workbooks (bench, excel-cjk, wps,
#                                       libreoffice, inline; all unless told)
#   bench/run.sh 1m --cpus 9,10         on these processors (a shared machine's quiet ones)
#   bench/run.sh 1m --no-one-core --no-peer --no-i686   (other options: bench/run_bench.py --help)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${TAVREL_BENCH_BUILD:-$root/build/bench/native}
sizes=10k,100k,1m,1mx16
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

# the i686 limit is measured on 1m x 16, unless --no-i686
i686=()
case ",$sizes," in
  *,1mx16,*)
    if [[ " $* " != *" --no-i686 "* ]]; then
      cmake --preset linux-i686 >/dev/null
      cmake --build --preset linux-i686 --target tavrel-filter -j 2 >/dev/null
      i686=(--i686 "$root/build/linux-i686/cli/tavrel-filter")
    fi
    ;;
esac

exec python3 "$here/run_bench.py" --tavrel "$build/cli/tavrel-filter" \
  --floor "$build/bench/tavrel_zlib_floor" \
  --phase-timer "$build/bench/tavrel_phase_timer" "${i686[@]}" --sizes "$sizes" "$@"
