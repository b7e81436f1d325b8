#!/usr/bin/env bash
# The build step that ./run and ./test share: a cold build shows its progress, a build with
# nothing to do prints nothing, and a failed build still fails.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/ok" "$work/broken"
cat >"$work/ok/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(quiet NONE)
add_custom_command(OUTPUT made.txt COMMAND ${CMAKE_COMMAND} -E touch made.txt)
add_custom_target(made ALL DEPENDS made.txt)
EOF
cat >"$work/broken/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(quiet NONE)
add_custom_target(broken ALL COMMAND ${CMAKE_COMMAND} -E false)
EOF
cmake -S "$work/ok" -B "$work/ok/b" -G Ninja >/dev/null
cmake -S "$work/broken" -B "$work/broken/b" -G Ninja >/dev/null

cold=$(quiet_build "$work/ok/b" 2>&1) || fail "the cold build failed: $cold"
[ -n "$cold" ] || fail "the cold build showed no progress"
warm=$(quiet_build "$work/ok/b" 2>&1) || fail "the warm build failed: $warm"
[ -z "$warm" ] || fail "the warm build printed: $warm"
warm_target=$(quiet_build "$work/ok/b" --target made 2>&1) || fail "the warm target build failed"
[ -z "$warm_target" ] || fail "the warm target build printed: $warm_target"
if quiet_build "$work/broken/b" >/dev/null 2>&1; then fail "a failed build passed"; fi
