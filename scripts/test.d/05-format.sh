#!/usr/bin/env bash
# Every tracked C and C++ file as the repository's .clang-format lays it out: lists the files
# that differ, with the lines clang-format would change, and fails.
set -euo pipefail
cd "$(dirname "$0")/../.."

mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [ ${#files[@]} -eq 0 ]; then
  echo "no C or C++ files tracked"
  exit 0
fi
clang-format --version
clang-format --dry-run --Werror --style=file "${files[@]}"
