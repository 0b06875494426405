#!/usr/bin/env bash
# Builds what a user downloads, after scripts/setup.sh:
#   build/release-win32/Tavrel-<version>-win32.zip             Tavrel.exe, tavrel-filter.exe (i686)
#   build/release-deb/packages/tavrel-filter_<version>_amd64.deb
#   scripts/release.sh [win32] [deb]     both when none is named
# Both are reproducible: the same commit gives the same bytes in any folder. Their time stamps
# are the commit's time (SOURCE_DATE_EPOCH, when set, wins).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if ! SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null); then
    echo "release.sh: not a git checkout; set SOURCE_DATE_EPOCH to the release's time" >&2
    exit 1
  fi
  if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    echo "release.sh: warning: uncommitted changes are built, under the last commit's time" >&2
  fi
fi
export SOURCE_DATE_EPOCH

jobs=$(nproc)
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(win32 deb)
for what in "${releases[@]}"; do
  case $what in
    win32)
      cmake --preset release-win32 -DTAVREL_SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" >/dev/null
      cmake --build --preset release-win32 -j "$jobs"
      ls build/release-win32/Tavrel-*-win32.zip
      ;;
    deb)
      cmake --preset release-deb -DTAVREL_SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" >/dev/null
      cmake --build --preset release-deb -j "$jobs"
      (cd build/release-deb && cpack --config CPackConfig.cmake >/dev/null)
      ls build/release-deb/packages/tavrel-filter_*.deb
      ;;
    *)
      echo "release.sh: unknown release '$what' (win32 or deb)" >&2
      exit 64
      ;;
  esac
done
