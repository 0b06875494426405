#!/usr/bin/env bash
# The whole test suite, from nothing: installs every dependency (scripts/setup.sh), then runs
# each stage in scripts/test.d in name order. Any failing stage fails the run.
#   scripts/test.sh             everything
#   scripts/test.sh native      only the stages whose file name contains "native"
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

filter=${1:-}
failed=()
passed=()
for stage in scripts/test.d/*.sh; do
  name=$(basename "$stage" .sh)
  if [ -n "$filter" ] && [[ "$name" != *"$filter"* ]]; then
    continue
  fi
  echo "=== stage $name"
  start=$(date +%s)
  if bash "$stage"; then
    passed+=("$name")
    echo "=== stage $name passed in $(( $(date +%s) - start ))s"
  else
    failed+=("$name")
    echo "=== stage $name FAILED in $(( $(date +%s) - start ))s"
  fi
done

echo "stages passed: ${passed[*]:-none}"
echo "stages failed: ${failed[*]:-none}"
echo "stages: ${#passed[@]} passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
