#!/usr/bin/env bash
# Sanitizer builds: the unit and end-to-end tests under AddressSanitizer and
# UndefinedBehaviorSanitizer; concurrent filter calls and the work spread over threads under
# ThreadSanitizer; then each fuzz target for a few seconds over its seeds and kept regression
# inputs (about a minute in all), so that a regression surfaces here rather than in a long
# fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=$(nproc)

echo "--- AddressSanitizer + UndefinedBehaviorSanitizer: unit and end-to-end tests"
cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan -j "$jobs"
ctest --preset linux-asan -j "$jobs"

echo "--- ThreadSanitizer: concurrent filter calls, a worksheet written and a table read on several threads, the walk with its read-ahead helper and the rows it writes at once"
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j "$jobs" --target engine_tests
build/linux-tsan/tests/engine_tests \
  --gtest_filter='concurrent_calls.*:worksheet.*:parallel_batch.*:shared_strings_load.*:read_ahead.*:modes.*:rows_at_once.*'

echo "--- fuzz targets over their seeds"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/fuzz/fuzz/fuzz_starting_corpus "$work/seeds"
corpus=$root/../shared/corpus/files
if [ -d "$corpus" ]; then
  # real workbooks as further seeds (copied: the corpus is never written to)
  for target in filter zip_reader; do
    find "$corpus" -maxdepth 1 -type f -size -200k -exec cp -t "$work/seeds/$target" {} +
  done
  # the compound files among them: the encrypted workbooks, and the old binary ones
  mkdir -p "$work/seeds/compound_file" "$work/seeds/encrypted_package"
  for file in "$corpus"/*; do
    if [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = d0cf11e0 ]; then
      cp -t "$work/seeds/compound_file" "$file"
      cp -t "$work/seeds/encrypted_package" "$file"
    fi
  done
fi
# target and seconds; the whole filter is the slowest per input and gets the most
for run in filter:20 zip_reader:15 compound_file:10 encrypted_package:10 xstring:8 string_item:8 number_parsing:8 filtered_path:8; do
  target=${run%%:*}
  seconds=${run##*:}
  inputs=("$work/seeds/$target")
  if [ -d "tests/fixtures/fuzz/$target" ]; then inputs+=("tests/fixtures/fuzz/$target"); fi
  mkdir -p "$work/corpus/$target" build/fuzz/crashes/"$target"
  log=$work/$target.log
  echo "fuzz_$target: ${seconds}s"
  if ! build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=3072 \
    -print_final_stats=1 -artifact_prefix="$root/build/fuzz/crashes/$target/" \
    "$work/corpus/$target" "${inputs[@]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target failed; its input is kept in build/fuzz/crashes/$target"
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added)' "$log"
done
