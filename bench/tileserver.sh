#!/usr/bin/env bash
# Tile service against nginx (one worker process, no access log) serving the same stored
# tiles at the same URL shape (/tms/Z/X/Y.jpg), side by side: a downloaded project's
# folder (--project) and an MBTiles file combined from it (--mbtiles), each at 16 and 64
# connections (wrk --latency, 2 threads). Each round runs nginx and the tile service one
# after the other; the figures are medians over the rounds (the machine is shared), the
# ratio the median of each round's ratio. Also prints the mean time to render one tile.
# Not run by ctest. Usage: bench/tileserver.sh [BUILD_DIR]
# Environment: SECONDS_PER_RUN (default 3), ROUNDS (default 5), TILE_COLUMNS x TILE_ROWS
# stored tiles (50 x 40). The last lines read
#   tile service, project folder, 16 connections: R x nginx req/s (target 1x), p99 A ms vs nginx B ms
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bin=$build/bin
seconds=${SECONDS_PER_RUN:-3}
rounds=${ROUNDS:-5}
columns=${TILE_COLUMNS:-50}
rows=${TILE_ROWS:-40}
zoom=10
first_column=520  # western Europe at zoom 10
first_row=660

for tool in "$bin/tileserver" "$bin/qvbench_combine" "$bin/combine" wrk nginx curl; do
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
umask 022

# Starts the tile service with the given options; sets ts_port.
start_tileserver() {
  "$bin/tileserver" --address 127.0.0.1 --port 0 "$@" > "$work/ts.out" 2> "$work/ts.err" &
  ts_pid=$!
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

# 1. Render every tile of the block once with the cache off (the mean time per tile is
#    printed); 20 of them become the stored tiles, linked in turn as a job's project.
last_column=$((first_column + columns - 1))
last_row=$((first_row + rows - 1))
start_tileserver --plain --cache-mb 0
for ((x = first_column; x <= last_column; x++)); do
  for ((y = first_row; y <= last_row; y++)); do
    echo "url = \"http://127.0.0.1:$ts_port/tms/$zoom/$x/$y.jpg\""
    echo "output = \"$work/rendered/${x}_$y.jpg\""
  done
done > "$work/curl.conf"
mkdir "$work/rendered"
curl -s --noproxy '*' --fail -K "$work/curl.conf" -w '%{time_total}\n' > "$work/times.txt"
stop_last
render_ms=$(awk '{ s += $1; n++ } END { printf "%.2f", s / n * 1000 }' "$work/times.txt")
mkdir "$work/samples"
i=0
for ((x = first_column; x < first_column + 4; x++)); do
  for ((y = first_row; y < first_row + 5; y++)); do
    cp "$work/rendered/${x}_$y.jpg" "$work/samples/$i.jpg"; i=$((i + 1))
  done
done
rm -rf "$work/rendered"
count=$("$bin/qvbench_combine" project "$work" Set.vexa "$first_column" "$last_column" \
  "$first_row" "$last_row" "$zoom" "$work/samples")
folder="$work/Set"
[ -f "$folder/${first_column}_$first_row.jpg" ] || { echo "no project tiles in $folder" >&2; exit 1; }
chmod 755 "$folder"
"$bin/combine" "$work/Set.vexa" "$work/set.mbtiles" > /dev/null 2> "$work/combine.err" ||
  { cat "$work/combine.err" >&2; exit 1; }
stored_kb=$(du -skL "$folder" | cut -f1)

# 2. nginx: the project's files at the same URL shape, one worker process, no access log.
nginx_port=""
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 30000))
  if [ -z "$(ss -Hltn "sport = :$candidate")" ]; then nginx_port=$candidate; break; fi
done
[ -n "$nginx_port" ] || { echo "no free port for nginx" >&2; exit 1; }
mkdir -p "$work/nginx"
cat > "$work/nginx/nginx.conf" << CONF
worker_processes 1;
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
    root $folder;
    location ~ ^/tms/$zoom/([0-9]+)/([0-9]+)\.jpg\$ { try_files /\$1_\$2.jpg =404; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
pids+=($!)
nginx_up=""
for _ in $(seq 300); do
  curl -s --noproxy '*' -o /dev/null "http://127.0.0.1:$nginx_port/" && { nginx_up=1; break; }
  sleep 0.1
done
[ -n "$nginx_up" ] || { echo "nginx did not start: $(cat "$work/nginx/error.log")" >&2; exit 1; }
nginx_worker=$(pgrep -P "$(cat "$work/nginx/nginx.pid")" | head -n 1)

# The tiles' paths in a random order, the same for every run.
for ((x = first_column; x <= last_column; x++)); do
  for ((y = first_row; y <= last_row; y++)); do echo "/tms/$zoom/$x/$y.jpg"; done
done | shuf --random-source=<(yes) > "$work/paths.txt"
cat > "$work/paths.lua" << 'LUA'
local paths = {}
for line in io.lines(os.getenv("QV_BENCH_PATHS")) do paths[#paths + 1] = line end
local i = math.random(#paths)
request = function()
  i = i % #paths + 1
  return wrk.format(nil, paths[i])
end
LUA
export QV_BENCH_PATHS=$work/paths.txt

# One wrk run against PORT served by process PID: prints "REQUESTS_PER_S P99_MS CPU_US",
# the last the process's CPU time (user and system, all threads) per request, which a busy
# machine disturbs less than the rate; warns about any answer that was not a tile.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
measure() {
  local port=$1 connections=$2 duration=$3 pid=$4 out before after
  before=$(cpu_ticks "$pid")
  out=$(wrk -t2 -c"$connections" -d"${duration}s" --latency -s "$work/paths.lua" "http://127.0.0.1:$port/")
  after=$(cpu_ticks "$pid")
  if grep -q 'Non-2xx\|Socket errors' <<< "$out"; then
    echo "warning: port $port, $connections connections: $(grep 'Non-2xx\|Socket errors' <<< "$out")" >&2
  fi
  awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
       /requests in/ { count = $1 }
       /^Requests\/sec:/ { rate = $2 }
       $1 == "99%" { v = $2; unit = v; sub(/^[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v)
                     p99 = unit == "us" ? v / 1000 : unit == "s" ? v * 1000 : unit == "m" ? v * 60000 : v }
       END { printf "%d %.2f %.1f\n", rate, p99, count ? ticks / hz * 1e6 / count : 0 }' <<< "$out"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Same bytes from both before anything is measured.
curl -s --noproxy '*' -o "$work/a.jpg" "http://127.0.0.1:$nginx_port/tms/$zoom/$first_column/$first_row.jpg"

echo "machine: $(nproc) cores; wrk 2 threads, $seconds s per run, $rounds rounds, medians"
echo "stored tiles: $count rendered JPEGs (20 distinct, linked in turn), ${stored_kb} KB; the project folder and an MBTiles of it"
echo "rendering: mean ${render_ms} ms per tile over $count distinct zoom-$zoom tiles (cache off, one HTTP request each)"
summary=()
for source in project mbtiles; do
  if [ "$source" = project ]; then
    start_tileserver --project "$work/Set.vexa"; label="project folder"
  else
    start_tileserver --mbtiles "$work/set.mbtiles"; label="MBTiles"
  fi
  curl -s --noproxy '*' -o "$work/b.jpg" "http://127.0.0.1:$ts_port/tms/$zoom/$first_column/$first_row.jpg"
  cmp -s "$work/a.jpg" "$work/b.jpg" || { echo "$label: the tile service's tile differs from nginx's" >&2; exit 1; }
  measure "$nginx_port" 16 1 "$nginx_worker" > /dev/null  # warm-up: page cache, nginx's worker
  measure "$ts_port" 16 1 "$ts_pid" > /dev/null
  for connections in 16 64; do
    : > "$work/rounds.txt"
    for ((r = 0; r < rounds; r++)); do
      read -r n_rate n_p99 n_cpu < <(measure "$nginx_port" "$connections" "$seconds" "$nginx_worker")
      read -r t_rate t_p99 t_cpu < <(measure "$ts_port" "$connections" "$seconds" "$ts_pid")
      echo "$n_rate $n_p99 $t_rate $t_p99 $n_cpu $t_cpu" >> "$work/rounds.txt"
    done
    n_rate=$(cut -d' ' -f1 "$work/rounds.txt" | median)
    n_p99=$(cut -d' ' -f2 "$work/rounds.txt" | median)
    t_rate=$(cut -d' ' -f3 "$work/rounds.txt" | median)
    t_p99=$(cut -d' ' -f4 "$work/rounds.txt" | median)
    n_cpu=$(cut -d' ' -f5 "$work/rounds.txt" | median)
    t_cpu=$(cut -d' ' -f6 "$work/rounds.txt" | median)
    ratio=$(awk '{ printf "%.4f\n", $3 / $1 }' "$work/rounds.txt" | median)
    echo "$label, $connections connections: tile service $t_rate requests/s (p99 $t_p99 ms, $t_cpu us CPU a request), nginx $n_rate requests/s (p99 $n_p99 ms, $n_cpu us CPU a request); rounds: $(awk '{ printf "%.2fx ", $3 / $1 }' "$work/rounds.txt")"
    summary+=("$(printf 'tile service, %s, %d connections: %.2f x nginx req/s (target 1x), p99 %s ms vs nginx %s ms' \
      "$label" "$connections" "$ratio" "$t_p99" "$n_p99")")
  done
  stop_last
done
printf '%s\n' "${summary[@]}"
