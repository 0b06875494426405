#!/usr/bin/env bash
# The main job, from a fresh machine: installs what the native build needs, builds
# tavrel-filter and filters the given workbooks or folders; with none, it writes a sample
# workbook and filters that. Then it shows what the CLI did for each file: where its copy
# went (or that a dry run wrote nothing, or why it failed) and, cell by cell, the runs before
# and after, read back from the copy. Every option of tavrel-filter may be given. TAVREL_JOBS=N
# limits the build's parallel jobs.
#   bash scripts/run.sh [--sheet N|N,N|all] [--column LETTERS|A,C:E] [--min-size X]
#                       [--dry-run] [--output-dir DIR] [...] [FILE|FOLDER...]
set -euo pipefail
# no cd: workbook paths given relative to the caller's folder must keep working
root=$(cd "$(dirname "$0")/.." && pwd)
logs=${TAVREL_RUN_LOGS:-$root/build/run-logs}
mkdir -p "$logs"

# Runs a step with its output kept in a log, shown only when the step fails.
quietly() {
  local name=$1
  shift
  if ! "$@" >"$logs/$name.log" 2>&1; then
    cat "$logs/$name.log" >&2
    echo "run.sh: $name failed (its output is above, and in $logs/$name.log)" >&2
    exit 1
  fi
}

if [ -n "${TAVREL_RUN_CLI:-}" ]; then
  cli=$TAVREL_RUN_CLI # a tavrel-filter built already (the tests' own): no setup, no build
else
  if [ "$(id -u)" = 0 ]; then
    echo "run.sh: installing what the build needs (log: $logs/setup.log)"
    quietly setup env TAVREL_SETUP_MINIMAL=1 bash "$root/scripts/setup.sh"
  else
    echo "run.sh: not root, so scripts/setup.sh is skipped (the build needs its packages)" >&2
  fi
  echo "run.sh: building tavrel-filter (log: $logs/build.log)"
  quietly build bash -c "cd '$root' && cmake --preset linux && \
    cmake --build --preset linux --target tavrel-filter -j ${TAVREL_JOBS:-$(nproc)}"
  cli=$root/build/linux/cli/tavrel-filter
fi

inputs=0
takes_value=0
options_ended=0
for argument in "$@"; do
  if [ "$takes_value" = 1 ]; then
    takes_value=0
  elif [ "$options_ended" = 1 ]; then
    inputs=$((inputs + 1))
  else
    case "$argument" in
      --) options_ended=1 ;;
      --sheet | --column | --min-size | --jobs | --output-dir | --lang | --password-file)
        takes_value=1
        ;;
      -*) ;;
      *) inputs=$((inputs + 1)) ;;
    esac
  fi
done
if [ "$inputs" = 0 ]; then
  sample=$(python3 "$root/tools/make_sample.py" "$root/build/sample/sample.xlsx")
  echo "run.sh: no workbook given; filtering the sample $sample"
  set -- "$@" "$sample"
fi

# One run: its JSON lines say what it did for each file, the copy is read back from disk.
# Its stderr (progress bar, warnings, the summary of a batch) goes to the terminal.
records=$logs/records.jsonl
echo
status=0
"$cli" --json --list-changes "$@" >"$records" || status=$?
if ! python3 "$root/tools/show_changes.py" "$records" && [ "$status" = 0 ]; then
  status=1 # a copy that differs from what the CLI listed
fi
exit "$status"
