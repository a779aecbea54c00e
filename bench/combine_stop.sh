#!/usr/bin/env bash
# The stop in the PMTiles directory step: a project of 1,000 x 1,000 tiles at zoom 12 (20
# real rendered JPEGs linked in turn) to PMTiles of that zoom, whole (timing the directory
# step and the pictures after it), then stopped a fifth into that step. Prints
#   PMTiles of N tiles: directory step and pictures S s
#   stopped S s into that step: ended stopped S s after the stop
# QV_BUILD_DIR=DIR uses an existing build instead of building build/; QV_STOP_SIDE=N makes
# the project N x N tiles.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${QV_BUILD_DIR:-}" ]; then
  "$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
  QV_BUILD_DIR="$top/build"
fi
bin="$QV_BUILD_DIR/bin"
work=$(mktemp -d /tmp/qvbench-stop.XXXXXX)
server_pid=""
trap 'stop_server; rm -rf "$work"' EXIT
. "$top/bench/lib.sh"

side=${QV_STOP_SIDE:-1000}
zoom=12
store_tiles 2000 2019 1500 1500 "$zoom" > /dev/null   # 20 samples
"$bin/qvbench_combine" project "$work" Stop.vexa 2000 $((2000 + side - 1)) 1000 $((1000 + side - 1)) "$zoom" "$work/samples" > /dev/null
rm -rf "$work/tiles"
"$bin/qvbench_combine" pmtiles-stop "$work/Stop.vexa" "$work/stop.pmtiles"
