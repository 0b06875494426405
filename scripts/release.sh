#!/usr/bin/env bash
# Builds what a user downloads, after scripts/setup.sh, each with a SHA256SUMS beside it:
#   build/release-win32/Tavrel-<version>-win32.zip    Tavrel.exe (i686), tavrel-filter.exe
#                                                     (x86_64), tavrel-filter-i686.exe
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

jobs=${TAVREL_JOBS:-$(nproc)} # TAVREL_JOBS: fewer on a shared machine

# Writes FOLDER/SHA256SUMS for the files of FOLDER matching PATTERN (sha256sum -c reads it)
# and names them.
checksums() {
  local folder=$1 pattern=$2
  (cd "$folder" && compgen -G "$pattern" >/dev/null && sha256sum $pattern >SHA256SUMS &&
    sed "s|^[0-9a-f]*  |$folder/|" SHA256SUMS && echo "$folder/SHA256SUMS")
}
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(win32 deb)
for what in "${releases[@]}"; do
  case $what in
    win32)
      # batch work on big files is not bound by a 32-bit address space: the zip's
      # tavrel-filter.exe is the x86_64 build, the i686 one ships beside it
      cmake --preset release-win64 -DTAVREL_SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" >/dev/null
      cmake --build --preset release-win64 -j "$jobs"
      cmake --preset release-win32 -DTAVREL_SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" \
        -DTAVREL_RELEASE_CLI_X64="$PWD/build/release-win64/cli/tavrel-filter.exe" >/dev/null
      cmake --build --preset release-win32 -j "$jobs"
      checksums build/release-win32 Tavrel-*-win32.zip
      ;;
    deb)
      cmake --preset release-deb -DTAVREL_SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" >/dev/null
      cmake --build --preset release-deb -j "$jobs"
      rm -f build/release-deb/packages/tavrel-filter_*.deb
      (cd build/release-deb && cpack --config CPackConfig.cmake >/dev/null)
      checksums build/release-deb/packages tavrel-filter_*.deb
      ;;
    *)
      echo "release.sh: unknown release '$what' (win32 or deb)" >&2
      exit 64
      ;;
  esac
done
