#!/usr/bin/env bash
# Download workers against curl --parallel and aria2c: the same 5,000 stored tiles, over the
# same URLs, with K = 1, 4, 16 and 64 at once; first from the local tile service by letter
# key, then from nginx serving them as a {z}/{x}/{y}.jpg folder through an address template.
# Prints tiles per second for each, the ratios and the workers' CPU seconds per 1,000 tiles;
# the last line gives the worst ratio to curl over both servers.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
bin="$top/build/bin"
work=$(mktemp -d /tmp/qvbench-workers.XXXXXX)
server_pid=""
nginx_pid=""
stop_nginx() { if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=""; fi; }
trap 'stop_server; stop_nginx; rm -rf "$work"' EXIT

# 100 columns x 50 rows at zoom 13: 5,000 tiles, stored as real JPEGs from the renderer.
range=(6800 6899 4650 4699 13)
. "$top/bench/lib.sh"
store_tiles "${range[@]}"
start_server --folder "$work/tiles"

now() { date +%s.%N; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'; }
worst=""

# compare NAME ADDRESS URL-OF-KEY: the three peers over the same URLs; URL-OF-KEY prints a
# tile's URL from "KEY X Y" (row counted from the south).
compare() {
  local name=$1 address=$2 url=$3 key x y
  while read -r key x y; do
    printf 'url = "%s"\noutput = "%s_%s.jpg"\n' "$($url "$key" "$x" "$y")" "$x" "$y"
  done < "$work/keys.txt" > "$work/curl.cfg"
  while read -r key x y; do
    printf '%s\n  out=%s_%s.jpg\n' "$($url "$key" "$x" "$y")" "$x" "$y"
  done < "$work/keys.txt" > "$work/aria2.txt"
  echo "$name"
  printf '%-4s %14s %14s %14s %10s %10s %14s\n' K workers curl aria2c w/curl w/aria2c "cpu s/1000"
  for k in 1 4 16 64; do
    rm -rf "$work/out"; mkdir -p "$work/out/job"
    read -r got secs cpu < <("$bin/qvbench_workers" run "$address" "${range[@]:0:5}" "$k" "$work/out/" job)
    [ "$got" -eq "$tiles" ] || { echo "workers stored $got of $tiles tiles" >&2; exit 1; }
    cmp -s "$work/out/job/6800_4650.jpg" "$work/tiles/$(awk 'NR == 1 { print $1 }' "$work/keys.txt").jpg" ||
      { echo "workers stored another tile than the server's" >&2; exit 1; }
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
}

service_url() { echo "$base$1"; }
compare "tile service, letter keys" "$base" service_url
stop_server

# The same tiles as an XYZ folder (row counted from the north) behind nginx.
mkdir -p "$work/nginx"
while read -r key x y; do
  mkdir -p "$work/xyz/13/$x"
  ln "$work/tiles/$key.jpg" "$work/xyz/13/$x/$((8191 - y)).jpg"
done < "$work/keys.txt"
nport=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 100000;
  types { image/jpeg jpg; }
  server { listen 127.0.0.1:$nport; root $work/xyz; }
}
CONF
nginx -p "$work/nginx/" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$nport/13/6800/$((8191 - 4650)).jpg" && break; sleep 0.1; done
xyz_url() { echo "http://127.0.0.1:$nport/13/$2/$((8191 - $3)).jpg"; }
compare "nginx, {z}/{x}/{y}.jpg template" "http://127.0.0.1:$nport/{z}/{x}/{y}.jpg" xyz_url
stop_nginx

echo "workers vs curl --parallel, worst ratio over K: $worst"
