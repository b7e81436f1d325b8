#!/usr/bin/env bash
# tools/fuzz.sh <target> <seconds> [libFuzzer options...]
#
# Builds one fuzz target (fuzz/<target>_fuzz.cpp) with clang, libFuzzer and the address and
# undefined-behaviour sanitizers in build-fuzz/, then fuzzes it for the given time. The run
# starts from the seed corpus fuzz/corpus/<target>/ (less the inputs listed in
# fuzz/known_failing.txt) and keeps what it learns in build-fuzz/corpus/<target>/. A crash
# is written to build-fuzz/crash/<target>/ and ends the run with a non-zero status: add the
# input to fuzz/corpus/<target>/ so that the replay test keeps it.
#
# Targets: json flagset kez_args judge sums glob duration rfc3339 targz
set -euo pipefail
source "$(dirname "$0")/setup.sh"

if [ $# -lt 2 ]; then
  echo "usage: tools/fuzz.sh <target> <seconds> [libFuzzer options...]" >&2
  echo "targets: json flagset kez_args judge sums glob duration rfc3339 targz" >&2
  exit 2
fi
target="$1"
seconds="$2"
shift 2
if [ ! -f "$TOP/fuzz/${target}_fuzz.cpp" ]; then
  echo "no fuzz target $target (fuzz/${target}_fuzz.cpp)" >&2
  exit 2
fi

# clang's libFuzzer and sanitizer runtimes come with the clang package on Debian.
FUZZ_PACKAGES=(clang cmake ninja-build ccache pkg-config libgcrypt20-dev zlib1g-dev)
ensure_packages "${FUZZ_PACKAGES[@]}"

dir="$TOP/build-fuzz"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if [ ! -f "$dir/build.ninja" ]; then
  # Every library is built with coverage for the fuzzer and the sanitizers; only the
  # targets link libFuzzer itself.
  CC=clang CXX=clang++ cmake -S "$TOP" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVRIN_TESTS=OFF -DTAVRIN_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="$sanitize -fsanitize=fuzzer-no-link" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >&2
fi
cmake --build "$dir" --target "${target}_fuzz" -- -j"$(nproc)" >&2

# The seeds, less those that still break code whose mend is under way.
seeds="$dir/seeds/$target"
rm -rf "$seeds"
mkdir -p "$seeds" "$dir/corpus/$target" "$dir/crash/$target"
for f in "$TOP/fuzz/corpus/$target"/*; do
  grep -qxF "corpus/$target/$(basename "$f")" "$TOP/fuzz/known_failing.txt" || cp "$f" "$seeds/"
done

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$dir"
exec "$dir/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$dir/crash/$target/" "$@" "$dir/corpus/$target" "$seeds"
