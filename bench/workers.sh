#!/usr/bin/env bash
# Download workers against curl --parallel and aria2c: the same 5,000 stored tiles from the
# local tile service, over the same URLs, with K = 1, 4, 16 and 64 at once.
# Prints tiles per second for each, the ratios and the workers' CPU seconds per 1,000 tiles.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
bin="$top/build/bin"
work=$(mktemp -d /tmp/qvbench-workers.XXXXXX)
server_pid=""
trap 'stop_server; rm -rf "$work"' EXIT

# 100 columns x 50 rows at zoom 13: 5,000 tiles, stored as real JPEGs from the renderer.
range=(6800 6899 4650 4699 13)
. "$top/bench/lib.sh"
store_tiles "${range[@]}"
start_server --folder "$work/tiles"

# The same URLs for every peer, one output file per URL.
while read -r key x y; do
  printf 'url = "%s%s"\noutput = "%s_%s.jpg"\n' "$base" "$key" "$x" "$y"
done < "$work/keys.txt" > "$work/curl.cfg"
while read -r key x y; do
  printf '%s%s\n  out=%s_%s.jpg\n' "$base" "$key" "$x" "$y"
done < "$work/keys.txt" > "$work/aria2.txt"

now() { date +%s.%N; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'; }

printf '%-4s %14s %14s %14s %10s %10s %14s\n' K workers curl aria2c w/curl w/aria2c "cpu s/1000"
worst=""
for k in 1 4 16 64; do
  rm -rf "$work/out"; mkdir -p "$work/out/job"
  read -r got secs cpu < <("$bin/qvbench_workers" run "$base" "${range[@]:0:5}" "$k" "$work/out/" job)
  [ "$got" -eq "$tiles" ] || { echo "workers stored $got of $tiles tiles" >&2; exit 1; }
  w=$(rate "$tiles" "$secs")
  cpu1000=$(awk -v c="$cpu" -v n="$tiles" 'BEGIN { printf "%.3f", c * 1000 / n }')

  rm -rf "$work/out"; mkdir -p "$work/out"
  t0=$(now)
  (cd "$work/out" && curl -s --no-progress-meter --parallel --parallel-max "$k" --config "$work/curl.cfg")
  t1=$(now)
  c=$(rate "$tiles" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  [ "$(ls "$work/out" | wc -l)" -eq "$tiles" ] || { echo "curl stored too few tiles" >&2; exit 1; }

  rm -rf "$work/out"; mkdir -p "$work/out"
  t0=$(now)
  aria2c -q -j "$k" --dir "$work/out" --input-file "$work/aria2.txt" --allow-overwrite=true \
    --auto-file-renaming=false --file-allocation=none --console-log-level=error
  t1=$(now)
  a=$(rate "$tiles" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")

  rc=$(awk -v w="$w" -v c="$c" 'BEGIN { printf "%.2f", w / c }')
  ra=$(awk -v w="$w" -v a="$a" 'BEGIN { printf "%.2f", w / a }')
  printf '%-4s %12s/s %12s/s %12s/s %9sx %9sx %14s\n' "$k" "$w" "$c" "$a" "$rc" "$ra" "$cpu1000"
  worst=$(awk -v r="$rc" -v w="$worst" 'BEGIN { print (w == "" || r < w) ? r : w }')
done
echo "workers vs curl --parallel, worst ratio over K: $worst"
