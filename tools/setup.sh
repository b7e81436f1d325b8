#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing) and configures and
# builds a tree. Sourced by ./run and ./test.
set -euo pipefail

TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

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

NATIVE_PACKAGES=(g++ cmake ninja-build ccache pkg-config nlohmann-json3-dev libgcrypt20-dev zlib1g-dev
                 libgtest-dev googletest libbenchmark-dev python3)
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev libgcrypt-mingw-w64-dev nlohmann-json3-dev
                  googletest cmake ninja-build ccache wine64)

# build_tree <dir> [cmake args...]: configures once, then builds incrementally.
build_tree() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$TOP" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >&2
  fi
  cmake --build "$dir" -- -j"$(nproc)" >&2
}
