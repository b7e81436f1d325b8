#!/usr/bin/env bash
# tools/ci_time.sh [rev] [cores]: times CI's run cold, the way CI starts it: a fresh clone of this
# repository at <rev> (default HEAD) in a new temporary folder, an empty compiler cache, no
# standard input, CI=true, and every process pinned to <cores> (default 0,1: two cores). It runs
# the two halves of .ci/run in its order, ./test and then ./test --windows, and prints for each its
# whole time, its build time (the half less its CTest run) and its CTest time, then its ten
# longest tests. Run it on a machine doing nothing else; the clone and its logs stay in the folder
# it names at the end.
set -euo pipefail

rev="${1:-HEAD}"
cores="${2:-0,1}"
src="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d /tmp/ci-time.XXXXXX)"
git clone -q --no-hardlinks "$src" "$work/main"
git -C "$work/main" checkout -q "$rev"
# CI lays the shared folder beside the clone.
if [ -d "$src/../shared" ]; then cp -r "$src/../shared" "$work/shared"; fi

export CCACHE_DIR="$work/ccache" CI=true
mkdir -p "$CCACHE_DIR"

# half <name> <args...>: runs ./test <args> in the clone and keeps its log and times.
half() {
  local name="$1"; shift
  local start end status=0
  start=$(date +%s)
  (cd "$work/main" && taskset -c "$cores" ./test "$@" </dev/null >"$work/$name.log" 2>&1) || status=$?
  end=$(date +%s)
  echo "$name $status $((end - start))" >>"$work/times"
}

all_start=$(date +%s)
half native
half windows --windows
all_end=$(date +%s)

echo "commit: $(git -C "$work/main" rev-parse --short HEAD), cores $cores ($(taskset -c "$cores" nproc) in use)"
while read -r name status secs; do
  ctest_secs=$(sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec$/\1/p' "$work/$name.log" | tail -n1)
  ctest_secs="${ctest_secs:-0}"
  build_secs=$(awk -v a="$secs" -v b="$ctest_secs" 'BEGIN { printf "%d", a - b }')
  printf '%s: exit %s, %d m %02d s in all; build %d m %02d s; ctest %.0f s\n' "$name" "$status" \
    $((secs / 60)) $((secs % 60)) $((build_secs / 60)) $((build_secs % 60)) "$ctest_secs"
  echo "  ten longest tests:"
  grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+:' "$work/$name.log" |
    sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' | sort -rn | head -n 10 |
    awk '{ printf "    %8.1f s  %s\n", $1, $2 }'
done <"$work/times"
total=$((all_end - all_start))
printf 'all: %d m %02d s (CI allows 90 m; the aim is under 45 m)\n' $((total / 60)) $((total % 60))
echo "logs: $work"
