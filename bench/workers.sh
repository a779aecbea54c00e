#!/usr/bin/env bash
# Download workers against curl --parallel and aria2c: the same 5,000 stored tiles from the
# local tile service, over the same URLs, with K = 1, 4, 16 and 64 at once.
# Prints tiles per second for each, the ratios and the workers' CPU seconds per 1,000 tiles.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" >/dev/null
bin="$top/build/bin"
work=$(mktemp -d /tmp/qvbench-workers.XXXXXX)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# 100 columns x 50 rows at zoom 13: 5,000 tiles, stored as real JPEGs from the renderer.
range=(6800 6899 4650 4699 13)
"$bin/qvbench_workers" keys "${range[@]}" > "$work/keys.txt"
mkdir -p "$work/tiles" "$work/samples"
"$bin/tileserver" --port 0 > "$work/render.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$work/render.out" && break; sleep 0.1; done
port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/render.out")
i=0
head -n 20 "$work/keys.txt" | while read -r key _ _; do
  curl -s -o "$work/samples/$i.jpg" "http://127.0.0.1:$port/kh?t=$key"; i=$((i + 1))
done
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
n=0
while read -r key _ _; do
  cp "$work/samples/$((n % 20)).jpg" "$work/tiles/$key.jpg"; n=$((n + 1))
done < "$work/keys.txt"
tiles=$n

"$bin/tileserver" --port 0 --folder "$work/tiles" > "$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$work/server.out" && break; sleep 0.1; done
port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/server.out")
base="http://127.0.0.1:$port/kh?n=404&v=20&t="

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
