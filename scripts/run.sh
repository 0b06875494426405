#!/usr/bin/env bash
# The main job, from a fresh machine: installs what the native build needs, builds
# tavrel-filter and filters the given workbooks; with none, it writes a sample workbook and
# filters that. Then it says where each filtered copy is and which cells changed.
#   bash scripts/run.sh [--sheet N] [--column LETTERS] [--min-size X] [FILE...]
set -euo pipefail
# no cd: workbook paths given relative to the caller's folder must keep working
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "$(id -u)" = 0 ]; then
  TAVREL_SETUP_MINIMAL=1 bash "$root/scripts/setup.sh"
else
  echo "run.sh: not root, so scripts/setup.sh is skipped (the build needs its packages)" >&2
fi

(cd "$root" && cmake --preset linux >/dev/null &&
  cmake --build --preset linux --target tavrel-filter -j "$(nproc)")
cli=$root/build/linux/cli/tavrel-filter

files=0
skip_value=0
for argument in "$@"; do
  if [ "$skip_value" = 1 ]; then
    skip_value=0
    continue
  fi
  case "$argument" in
    --sheet | --column | --min-size | --jobs | --output-dir | --lang) skip_value=1 ;;
    -*) ;;
    *) files=$((files + 1)) ;;
  esac
done
if [ "$files" = 0 ]; then
  sample=$(python3 "$root/tools/make_sample.py" "$root/build/sample/sample.xlsx")
  echo "run.sh: no workbook given; filtering the sample $sample"
  set -- "$@" "$sample"
fi

echo
status=0
"$cli" "$@" || status=$?
echo
python3 "$root/tools/show_changes.py" "$@"
exit "$status"
