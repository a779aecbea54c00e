#!/usr/bin/env bash
# Rendered tiles per second of the tile service's default map, uncached (--cache-mb 0, every
# tile asked once), at zooms 5, 10 and 15, and the service's peak memory. Not run by ctest.
# Zoom 5: the whole world (1024 tiles); zooms 10 and 15: 32 x 32 tiles around Taipei (coast,
# borders of nothing, many place names). Usage: bench/maptiles.sh [BUILD_DIR]
# Environment: PARALLEL requests at once (default 4).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
server=$build/bin/tileserver
parallel=${PARALLEL:-4}
for f in "$server" "$build/bin/mapdata/map.gpkg"; do
  [ -e "$f" ] || { echo "missing: $f (build the targets tileserver and mapdata)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/qvbench-maptiles.XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2> /dev/null && wait "$pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$server" --address 127.0.0.1 --port 0 --cache-mb 0 > "$work/ts.out" 2> "$work/ts.err" &
pid=$!
for _ in $(seq 100); do grep -q '^listening on' "$work/ts.out" && break; sleep 0.1; done
port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/ts.out")
[ -n "$port" ] || { echo "tileserver did not start: $(cat "$work/ts.err")" >&2; exit 1; }

# rate ZOOM X0 Y0 SIZE: tiles per second over SIZE x SIZE tiles from (X0, Y0) (XYZ, from the north).
rate() {
  local zoom=$1 x0=$2 y0=$3 size=$4
  awk -v z="$zoom" -v x0="$x0" -v y0="$y0" -v n="$size" -v port="$port" -v dir="$work/out" 'BEGIN {
    for (x = x0; x < x0 + n; x++) for (y = y0; y < y0 + n; y++)
      printf "url = \"http://127.0.0.1:%d/%d/%d/%d.jpg\"\noutput = \"%s/%d_%d_%d.jpg\"\n", port, z, x, y, dir, z, x, y
  }' > "$work/curl.cfg"
  mkdir -p "$work/out"
  local start end
  start=$(date +%s.%N)
  curl -s --no-progress-meter --noproxy '*' --fail --parallel --parallel-max "$parallel" -K "$work/curl.cfg"
  end=$(date +%s.%N)
  local got
  got=$(find "$work/out" -name "${zoom}_*.jpg" -size +0 | wc -l)
  [ "$got" -eq $((size * size)) ] || { echo "only $got of $((size * size)) tiles at zoom $zoom" >&2; exit 1; }
  awk -v n="$got" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", n / (e - s) }'
}

z5=$(rate 5 0 0 32)
z10=$(rate 10 842 422 32)
z15=$(rate 15 27427 14012 32)
memory=$(awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status")
echo "rendered tiles: zoom 5 $z5/s, zoom 10 $z10/s, zoom 15 $z15/s, memory $memory MB"
