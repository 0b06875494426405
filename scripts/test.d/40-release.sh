#!/usr/bin/env bash
# What a user downloads. The Windows zip and the Debian package are built twice, here and from a
# copy of the sources in another folder, and must come out byte for byte the same; then its contents are checked
# (the programs' headers and version records, the guides, the licence, the notices), its
# x86_64 tavrel-filter.exe filters a workbook under wine64 (the i686 one too where wine can run
# 32-bit programs) and the SHA256SUMS beside each release hold. The Debian package passes
# lintian, and is installed with apt-get, run from its installed path and removed.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
version=$(sed -n 's/^#define TAVREL_VERSION_TEXT "\(.*\)"$/\1/p' resources/version.h)
zip_name=Tavrel-$version-win32.zip
deb=$root/build/release-deb/packages/tavrel-filter_${version}_amd64.deb
check=$root/build/release-check
rm -rf "$check" && mkdir -p "$check"
fail() {
  echo "FAIL $*"
  exit 1
}

echo "--- release built here"
bash scripts/release.sh win32 deb

echo "--- the same sources built in another folder"
other=$check/sources-elsewhere
mkdir -p "$other"
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$other"
(cd "$other" && bash scripts/release.sh win32 deb >/dev/null)

first=$root/build/release-win32/$zip_name
second=$other/build/release-win32/$zip_name
sha256sum "$first" "$second" "$deb" "$other/${deb#"$root/"}"
if ! cmp -s "$first" "$second"; then
  echo "FAIL the two builds of $zip_name differ; entries that differ:"
  python3 - "$first" "$second" <<'PY'
import sys, zipfile
a, b = (zipfile.ZipFile(p) for p in sys.argv[1:3])
for info in a.infolist():
    other = b.getinfo(info.filename) if info.filename in b.namelist() else None
    if other is None or (info.CRC, info.date_time) != (other.CRC, other.date_time):
        print("  " + info.filename)
PY
  exit 1
fi
echo "ok   the two builds of the zip give the same bytes"
cmp -s "$deb" "$other/${deb#"$root/"}" || fail "the two builds of $(basename "$deb") differ"
echo "ok   the two builds of the Debian package give the same bytes"
(cd "$(dirname "$first")" && sha256sum -c SHA256SUMS) || fail "SHA256SUMS beside the zip"
(cd "$(dirname "$deb")" && sha256sum -c SHA256SUMS) || fail "SHA256SUMS beside the package"
echo "ok   SHA256SUMS beside the zip and the package hold"

echo "--- lintian on the Debian package"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" || fail "lintian finds errors or warnings"
echo "ok   lintian: no error, no warning"

echo "--- the zip's contents"
unpacked=$check/unpacked
/usr/bin/python3 tests/release/check_release_zip.py "$first" "$unpacked" \
  --forbid "$root" --forbid "$other" --forbid /opt/tavrel-deps

# Runs one tavrel-filter.exe of the zip under wine on a sample of its own.
run_under_wine() {
  local exe=$unpacked/Tavrel-$version/$1 sample=$check/$2
  python3 tools/make_sample.py "$sample.xlsx" >/dev/null
  [ "$(wine "$exe" --version | tr -d '\r')" = "tavrel-filter $version" ] ||
    fail "$1 --version under wine"
  wine "$exe" --json "$(winepath -w "$sample.xlsx" 2>/dev/null)" | tr -d '\r' | tee "$sample.json"
  grep -q '"result":0' "$sample.json" && [ -f "${sample}_已过滤.xlsx" ] ||
    fail "$1 from the zip did not filter the sample under wine"
  echo "ok   $1 from the zip filtered a workbook under wine"
}

echo "--- tavrel-filter.exe from the zip under wine"
. scripts/wine-env.sh
tavrel_wine_prefix "$root/build/release-win32/wine-prefix"
run_under_wine tavrel-filter.exe 样例
if compgen -G "/usr/lib/*/wine/i386-windows/kernel32.dll" >/dev/null; then
  run_under_wine tavrel-filter-i686.exe 样例-i686
else
  # Debian's wine64 carries no 32-bit half (wine32 is an i386 package, and this kernel does
  # not run i386 programs): the 32-bit program cannot start here.
  echo "SKIP this wine cannot run 32-bit programs (no wine32); tavrel-filter-i686.exe was not run"
fi

echo "--- the Debian package, installed"
dpkg-deb --field "$deb" Package Version Architecture Depends
if dpkg-query -W tavrel-filter >/dev/null 2>&1; then
  apt-get remove -y -q tavrel-filter >/dev/null
fi
trap 'apt-get remove -y -q tavrel-filter >/dev/null 2>&1 || true' EXIT
apt-get install -y -q -o DPkg::Lock::Timeout=300 "$deb" >/dev/null
[ "$(command -v tavrel-filter)" = /usr/bin/tavrel-filter ] || fail "tavrel-filter is not /usr/bin/tavrel-filter"
[ "$(/usr/bin/tavrel-filter --version)" = "tavrel-filter $version" ] || fail "tavrel-filter --version"
mkdir -p "$check/deb"
python3 tools/make_sample.py "$check/deb/sample.xlsx" >/dev/null
(cd "$check/deb" && /usr/bin/tavrel-filter --json sample.xlsx) | tee "$check/deb.json"
grep -q '"result":0' "$check/deb.json" && [ -f "$check/deb/sample_已过滤.xlsx" ] ||
  fail "the installed tavrel-filter did not filter the sample"
dpkg -L tavrel-filter
apt-get remove -y -q tavrel-filter >/dev/null
trap - EXIT
[ ! -e /usr/bin/tavrel-filter ] || fail "/usr/bin/tavrel-filter is left after removal"
echo "ok   the package installs, runs from /usr/bin and is removed"
