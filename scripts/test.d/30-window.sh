#!/usr/bin/env bash
# The window program. The shipped 32-bit Tavrel.exe is inspected from its PE headers (it cannot
# run here); the x86_64 build is driven by the window tests under wine64 in a private Xvfb, and
# a screenshot of its window is left in build/mingw-x64/window-screenshot.png for people.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
x64=$root/build/mingw-x64
i686=$root/build/mingw-i686

for preset in mingw-i686 mingw-x64; do  # no-ops after the build stage
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
done
cmake --build --preset mingw-x64 --target window_tests window_inprocess_tests -j "$(nproc)"

echo "--- Tavrel.exe (i686) from its headers"
/usr/bin/python3 tests/app/inspect_exe.py "$i686/app/Tavrel.exe"

. scripts/wine-env.sh
tavrel_wine_prefix "$x64/wine-prefix"
tavrel_xvfb_start
trap tavrel_xvfb_stop EXIT

tests_exe=$x64/tests/app/window_tests.exe
tavrel_exe=$(winepath -w "$x64/app/Tavrel.exe" 2>/dev/null)

echo "--- screenshot"
shots=$x64/window-screenshot.d
rm -rf "$shots" && mkdir -p "$shots"
wine "$tests_exe" --tavrel="$tavrel_exe" --screenshot-dir="$(winepath -w "$shots" 2>/dev/null)" \
  --gtest_filter='screenshot.*' &
holder=$!
for _ in $(seq 1 300); do
  [ -f "$shots/ready" ] && break
  kill -0 "$holder" 2>/dev/null || break
  sleep 0.1
done
if [ -f "$shots/ready" ]; then
  import -window root "$x64/window-screen.png"
  convert "$x64/window-screen.png" -trim +repage "$x64/window-screenshot.png"
  echo "screenshot: $x64/window-screenshot.png"
fi
touch "$shots/done"
wait "$holder"

echo "--- window tests"
fixtures=$x64/window-fixtures
rm -rf "$fixtures"
python3 tests/app/window_fixtures.py make "$fixtures"
status=0
wine "$tests_exe" --tavrel="$tavrel_exe" --fixtures="$(winepath -w "$fixtures" 2>/dev/null)" \
  --gtest_filter='-screenshot.*' || status=$?
echo "--- window code inside the test program"
wine "$x64/tests/app/window_inprocess_tests.exe" || status=$?
wineserver -w
echo "--- filtered copies written by the window"
python3 tests/app/window_fixtures.py check "$fixtures" || status=1
exit $status
