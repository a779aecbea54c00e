#!/usr/bin/env bash
# Tile service against nginx serving the same stored tiles at the same URL shape, plus the
# mean time to render one tile. Not run by ctest. Usage: bench/tileserver.sh [BUILD_DIR]
# Environment: SECONDS_PER_RUN (default 5), TILE_COLUMNS x TILE_ROWS stored tiles (50 x 40).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
server=$build/bin/tileserver
seconds=${SECONDS_PER_RUN:-5}
columns=${TILE_COLUMNS:-50}
rows=${TILE_ROWS:-40}
zoom=10
first_column=520  # western Europe at zoom 10
first_row=660

for tool in "$server" wrk nginx curl; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d /tmp/qvbench-tileserver.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# nginx workers may run as another user: everything they read must be world-readable.
chmod 755 "$work"
mkdir -m 755 "$work/tiles"

# Quadtree keys of a block of tiles: one letter per level, coarsest first; rows count northwards.
awk -v z=$zoom -v c0=$first_column -v r0=$first_row -v nc="$columns" -v nr="$rows" 'BEGIN {
  for (c = c0; c < c0 + nc; c++) for (r = r0; r < r0 + nr; r++) {
    key = "t"
    for (bit = z - 1; bit >= 0; bit--) {
      x = int(c / 2 ^ bit) % 2; y = int(r / 2 ^ bit) % 2
      key = key (x ? (y ? "r" : "s") : (y ? "q" : "t"))
    }
    print key
  }
}' > "$work/keys.txt"
count=$(wc -l < "$work/keys.txt")

# Starts the tile service with the given options; sets ts_port.
start_tileserver() {
  "$server" --address 127.0.0.1 --port 0 "$@" > "$work/ts.out" 2> "$work/ts.err" &
  pids+=($!)
  for _ in $(seq 100); do
    if grep -q '^listening on' "$work/ts.out"; then
      ts_port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/ts.out")
      return 0
    fi
    sleep 0.1
  done
  echo "tileserver did not start: $(cat "$work/ts.err")" >&2
  exit 1
}

stop_last() {
  local pid=${pids[-1]}
  kill "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  unset 'pids[-1]'
}

# 1. Render every key once with the cache off; the rendered tiles become the stored ones.
start_tileserver --plain --cache-mb 0
awk -v base="http://127.0.0.1:$ts_port/kh?n=404&v=20&t=" -v dir="$work/tiles" \
  '{ printf "url = \"%s%s\"\noutput = \"%s/%s.jpg\"\n", base, $1, dir, $1 }' \
  "$work/keys.txt" > "$work/curl.conf"
curl -s --noproxy '*' --fail -K "$work/curl.conf" -w '%{time_total}\n' > "$work/times.txt"
stop_last
render_ms=$(awk '{ s += $1; n++ } END { printf "%.2f", s / n * 1000 }' "$work/times.txt")
chmod 644 "$work"/tiles/*.jpg
stored_kb=$(du -sk "$work/tiles" | cut -f1)

# 2. nginx: same files, same URL shape, one worker per core.
nginx_port=""
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 30000))
  if [ -z "$(ss -Hltn "sport = :$candidate")" ]; then nginx_port=$candidate; break; fi
done
[ -n "$nginx_port" ] || { echo "no free port for nginx" >&2; exit 1; }
mkdir -p "$work/nginx"
cat > "$work/nginx/nginx.conf" << CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nodelay on;
  keepalive_requests 10000;
  keepalive_timeout 10s;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { image/jpeg jpg; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/tiles;
    location = /kh { try_files /\$arg_t.jpg =404; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
pids+=($!)
for _ in $(seq 100); do
  curl -s --noproxy '*' -o /dev/null "http://127.0.0.1:$nginx_port/" && break
  sleep 0.1
done

# 3. The tile service on the stored files.
start_tileserver --folder "$work/tiles"

cat > "$work/keys.lua" << 'LUA'
local keys = {}
for line in io.lines(os.getenv("QV_BENCH_KEYS")) do keys[#keys + 1] = line end
local i = math.random(#keys)
request = function()
  i = i % #keys + 1
  return wrk.format(nil, "/kh?n=404&v=20&t=" .. keys[i])
end
LUA
export QV_BENCH_KEYS=$work/keys.txt

# Prints requests/s of one wrk run; warns about any answer that was not a tile.
measure() {
  local port=$1 connections=$2 duration=$3 out
  out=$(wrk -t2 -c"$connections" -d"${duration}s" -s "$work/keys.lua" "http://127.0.0.1:$port/")
  if grep -q 'Non-2xx\|Socket errors' <<< "$out"; then
    echo "warning: port $port, $connections connections: $(grep 'Non-2xx\|Socket errors' <<< "$out")" >&2
  fi
  awk '/^Requests\/sec:/ { printf "%d", $2 }' <<< "$out"
}

measure "$nginx_port" 16 1 > /dev/null  # warm-up: page cache, nginx workers
measure "$ts_port" 16 1 > /dev/null
declare -A rate
for connections in 16 64; do
  rate[nginx,$connections]=$(measure "$nginx_port" "$connections" "$seconds")
  rate[ts,$connections]=$(measure "$ts_port" "$connections" "$seconds")
done

echo "machine: $(nproc) cores; wrk 2 threads, $seconds s per run"
echo "stored tiles: $count rendered JPEGs, ${stored_kb} KB, folder source"
echo "rendering: mean ${render_ms} ms per tile over $count distinct zoom-$zoom tiles (cache off, one HTTP request each)"
for connections in 16 64; do
  echo "$connections connections: tile service ${rate[ts,$connections]} requests/s, nginx ${rate[nginx,$connections]} requests/s"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "tile service vs nginx: $(ratio "${rate[ts,16]}" "${rate[nginx,16]}")x at 16 connections, $(ratio "${rate[ts,64]}" "${rate[nginx,64]}")x at 64"
