#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing) and configures and
# builds a tree. Sourced by ./run and ./test.
set -euo pipefail

TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# ccache names the sources relative to the tree, so that another clone of it (CI's) reuses the
# objects this machine has compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$TOP}"
# The tests' precompiled header is cached only when ccache may overlook its macros' and times'
# checks (a header made during the build is newer than the build's start); depend mode takes a
# unit's headers from the compiler's own dependency list instead of running the preprocessor
# again on every miss, which is most of what a cold cache costs.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_DEPEND="${CCACHE_DEPEND:-true}"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ensure_packages pkg...: installs what dpkg does not list as installed.
ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq >&2
    as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  fi
}

# libcurl4 is the HTTP library kez's bridge pilot loads when it sends its first probe (kez does
# not link it); libcurl4-openssl-dev gives the header the client is built against; unicode-data
# is what the file names' upper-case table is checked against (tools/make_upcase_table.py).
NATIVE_PACKAGES=(g++ cmake ninja-build ccache pkg-config libgcrypt20-dev zlib1g-dev libcurl4
                 libcurl4-openssl-dev libgtest-dev googletest libbenchmark-dev python3 unicode-data)
# The Windows build: the mingw-w64 cross compiler, Windows builds of zlib and libgcrypt,
# GoogleTest's sources, and wine (wine64 runs the programs, wine gives the `wine` command;
# without wine64-preloader a program start fails now and then when the address range that
# wine needs is already taken).
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev libgcrypt-mingw-w64-dev
                  googletest cmake ninja-build ccache wine64 wine64-preloader wine)

# configure_tree <dir> [cmake args...]: configures a tree once.
configure_tree() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$TOP" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >&2
  fi
}

# quiet_build <cmake --build args...>: builds, its progress on stderr; a build with nothing to
# do says nothing, so that a warm ./run prints only the program's own output.
quiet_build() {
  cmake --build "$@" 2>&1 | { grep --line-buffered -v -x -F 'ninja: no work to do.' || true; } >&2
}

# build_tree <dir> [cmake args...]: configures once, then builds everything incrementally.
build_tree() {
  configure_tree "$@"
  quiet_build "$1" -- -j"$(nproc)"
}

# build_target <dir> <target> [cmake args...]: configures once, then builds just one target
# (and what it links), so that a later build_tree of the same tree reuses it.
build_target() {
  local dir="$1" target="$2"; shift 2
  configure_tree "$dir" "$@"
  quiet_build "$dir" --target "$target" -- -j"$(nproc)"
}

# wine_start: brings up wine for the Windows tests in the background (wine_wait waits for it).
# Creates $WINEPREFIX the first time without any dialogue (no Mono or Gecko installers: the
# tests need neither), then keeps one wine server with its services running until wine_stop:
# each test program then starts in a fraction of the time, and no service started on the fly
# inherits (and holds open) the output pipe of a test.
wine_start() {
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the wine prefix $WINEPREFIX" >&2
  fi
  (
    wineserver --persistent </dev/null >/dev/null 2>&1
    if [ -f "$WINEPREFIX/system.reg" ]; then wineboot; else wineboot --init; fi </dev/null >/dev/null 2>&1
  ) &
  WINE_START_PID=$!
}

wine_wait() {
  wait "$WINE_START_PID"
}

wine_stop() {
  wineserver --kill >/dev/null 2>&1 || true
  if [ -n "${WINE_TEMP_MOUNT:-}" ]; then umount "$WINE_TEMP_MOUNT" 2>/dev/null || true; fi
}

# wine_memory_temp: once the prefix is there, mounts a memory file system on its temporary folder,
# where the tests make their trees, so that the syncs the programs make cost no disk wait (the
# Windows paths stay as they are). Only as root, and only where the mount is allowed; elsewhere
# the folder stays on disk. wine_stop unmounts it.
wine_memory_temp() {
  local temp="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
  [ "$(id -u)" -eq 0 ] && [ -d "$temp" ] || return 0
  if ! mountpoint -q "$temp" && ! mount -t tmpfs -o mode=1777 tavrin-wine-temp "$temp" 2>/dev/null; then
    return 0
  fi
  WINE_TEMP_MOUNT="$temp"
}
