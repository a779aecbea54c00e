#!/usr/bin/env bash
# The list file of 1,000,000 tiles against a plain snprintf/fwrite loop (same bytes, checked).
# Last line: "list file 1000000 tiles: S s, Rx plain loop" (R > 1: ours is faster).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
work=$(mktemp -d /tmp/qvbench-list.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$top/build/bin/qvbench_listfile" "$work"
