#!/usr/bin/env bash
# Installs everything Tavrel needs to build and test, from Debian's archive, on a fresh
# Debian 12 machine (as root). Safe to run again: every step checks before it acts.
#   scripts/setup.sh            compilers, libraries, wine, Xvfb, fonts, LibreOffice
#   TAVREL_SETUP_MINIMAL=1 ...  only what the native build and its tests need
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
deps_dir=${TAVREL_DEPS_DIR:-/opt/tavrel-deps}
export DEBIAN_FRONTEND=noninteractive

need_root() {
  if [ "$(id -u)" != 0 ]; then
    echo "setup.sh must run as root (it installs packages)" >&2
    exit 1
  fi
}

# The MinGW builds compile pugixml, libdeflate and nettle from Debian's source packages, which needs a
# deb-src line for the same suites as the binary archive.
add_deb_src() {
  local src=/etc/apt/sources.list.d/tavrel-deb-src.sources
  [ -f "$src" ] && return 0
  cat >"$src" <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  rm -f /var/lib/tavrel-apt-updated
}

apt_update_once() {
  # one update per change of the source list; a stale list makes apt-get source fail
  if [ ! -f /var/lib/tavrel-apt-updated ]; then
    apt-get update -q
    touch /var/lib/tavrel-apt-updated
  fi
}

install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt_update_once
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

fetch_source() {
  local pkg=$1
  mkdir -p "$deps_dir/src"
  if ! ls -d "$deps_dir/src/$pkg"-*/ >/dev/null 2>&1; then
    (cd "$deps_dir/src" && apt-get source -q --download-only "$pkg" && dpkg-source -x ./"$pkg"_*.dsc)
  fi
}

need_root
add_deb_src

native=(build-essential g++ cmake ninja-build pkg-config ca-certificates
  libgtest-dev libgmock-dev googletest libbenchmark-dev libpugixml-dev libdeflate-dev nettle-dev zlib1g-dev
  clang-format python3 python3-lxml unzip zip dpkg-dev man-db groff-base time)
install_packages "${native[@]}"

if [ "${TAVREL_SETUP_MINIMAL:-0}" != 1 ]; then
  windows=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686
    binutils-mingw-w64-x86-64 mingw-w64-tools python3-pefile
    wine wine64 xvfb xauth x11-utils x11-apps imagemagick fonts-wqy-microhei
    clang-14 libclang-rt-14-dev llvm-14
    g++-i686-linux-gnu qemu-user-static
    libreoffice-calc-nogui python3-uno lintian)
  install_packages "${windows[@]}"
  # Node.js may already be installed from another archive (whose nodejs carries npm and
  # conflicts with Debian's npm package): Debian's is installed only where none is found.
  command -v npm >/dev/null 2>&1 || install_packages nodejs npm
  apt_update_once
  fetch_source pugixml
  fetch_source libdeflate
  fetch_source nettle
  # an independent decryptor of Office files, for the tests of encrypted copies: from the npm
  # registry into a folder of its own, outside the repository
  if [ ! -d "$deps_dir/npm/node_modules/officecrypto-tool" ]; then
    mkdir -p "$deps_dir/npm"
    npm install --no-audit --no-fund --prefix "$deps_dir/npm" officecrypto-tool@0.0.19
  fi
fi

if [ "${TAVREL_SETUP_MINIMAL:-0}" = 1 ]; then
  echo "setup: done (what the native build needs)"
else
  echo "setup: done (sources of MinGW dependencies in $deps_dir/src)"
fi
