#!/usr/bin/env bash
# The list file of 1,000,000 tiles against a plain snprintf/fwrite loop (same bytes, checked).
# Then the list of one column from latitude 85 to -85 at zoom 24 (16.7M tiles, about 1.8 GB
# written and removed) in a process of its own, with its peak memory (target: under 100 MB).
# Lines: "list file 1000000 tiles: S s, Rx plain loop" (R > 1: ours is faster) and
# "list file one column zoom 24, N tiles, B MB: S s, peak P MB (...)".
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
work=$(mktemp -d /tmp/qvbench-list.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$top/build/bin/qvbench_listfile" "$work"
"$top/build/bin/qvbench_listfile" --tall "$work"
