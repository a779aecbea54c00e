#!/usr/bin/env bash
# A new user's first builds: the repository cloned into a new folder (the packages already
# installed, no compiler cache), then the README's two commands timed as they run:
# scripts/run.sh's build of the five programs (the window opens right after it) and
# scripts/test.sh in the same clone (the build of the tests and benchmarks, then every test).
# Prints wall seconds and the compilers' CPU seconds (user+sys, less noisy than wall time on a
# shared machine). Targets: run.sh's build within 120 s, test.sh within 600 s, on two cores.
# Usage: bench/fresh_clone.sh [commit] (HEAD by default). The clone is removed afterwards.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
commit=${1:-HEAD}
work=$(mktemp -d /tmp/qvbench-clone.XXXXXX)
trap 'rm -rf "$work"' EXIT
git clone -q "$top" "$work/q"
git -C "$work/q" checkout -q "$commit"
export CCACHE_DISABLE=1
cd "$work/q"

timed() {  # label command...: prints wall and CPU seconds of the command and its children
  local label=$1 t0=$SECONDS
  shift
  /usr/bin/time -f "%U %S" -o "$work/cpu" "$@" > "$work/$label.log" 2>&1 || {
    echo "$label failed (log kept: $work/$label.log)" >&2; trap - EXIT; exit 1; }
  read -r user sys < "$work/cpu"
  printf '%-14s %5d s wall %6.0f s CPU (user+sys)\n' "$label" $((SECONDS - t0)) "$(awk -v u="$user" -v s="$sys" 'BEGIN{print u + s}')"
}
# run.sh without starting the program: the same build, to the moment the window would open.
t0=$SECONDS
timed run.sh-build env QV_BUILD_TARGETS="quorvane tileserver mapviewer combine quorvane-cli" scripts/build.sh
run_build=$((SECONDS - t0))
# test.sh in a clone of its own, from nothing, as a new user runs it.
rm -rf build
began=$SECONDS
timed test.sh scripts/test.sh
grep -E "tests passed|Total Test time" "$work/test.sh.log" | sed 's/^/  /'
echo "run.sh's build $run_build s (target 120 s), test.sh $((SECONDS - began)) s (target 600 s)"
