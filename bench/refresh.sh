#!/usr/bin/env bash
# The refresh of a project of 100,000 tiles none of which changed, against nginx serving them
# from a folder: quorvane-cli refresh with 64 workers against curl --parallel (64 at once)
# over the same URLs with the same conditional headers, five rounds each, each side with a
# fresh nginx whose access log must show 100,000 answers of 304 and nothing else. Every tile
# (served and stored) is a hard link of a copy of one small JPEG with the same modification
# time, so all have the same ETag and Last-Modified and curl can send them as headers common
# to every URL. The project is made
# by quorvane-cli new; its tiles and its facts database are made directly (the facts a job
# would have recorded), since the refresh is what is measured. The last line reads
#   refresh N unchanged tiles, 64 workers: R req/s (S s), peak M MB; curl --parallel 64: C req/s (T s);
#   ratio Q; database B bytes a tile
# (medians of the rounds, the highest peak resident memory of the refresh; Q = R / C, the
# target is at least 0.8; B: the database's bytes
# after the last refresh, its WAL folded in, over N).
#   bench/refresh.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
for tool in nginx curl sqlite3 python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
QV_BUILD_TARGETS="quorvane-cli qvbench_refresh" "$top/scripts/build.sh" -DBUILD_TESTING=ON \
  -DQV_BUILD_BENCHMARKS=ON >/dev/null
bin="$top/build/bin"
work=$(mktemp -d /tmp/qvbench-refresh.XXXXXX)
nginx_pid=""
stop_nginx() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  nginx_pid=""
}
trap 'stop_nginx; rm -rf "$work"' EXIT

range=(6600 6999 4500 4749 13)  # 400 x 250 tiles at zoom 13, rows counted from the south
threads=64
read -r minx maxx miny maxy zoom <<<"${range[*]}"
tiles=$(((maxx - minx + 1) * (maxy - miny + 1)))
rows=$((1 << zoom))

# One small picture, a month old. Each column's served and stored tiles are links to a copy
# of it with its modification time (a file has a limited number of links): all have the same
# size and time, so nginx gives all the same ETag and Last-Modified.
"$bin/qvbench_refresh" picture "$work/tile.jpg"
touch -d '30 days ago' "$work/tile.jpg"
chmod 755 "$work"
python3 - "$work" "${range[@]}" <<'PY'
import os, shutil, sys
work = sys.argv[1]
minx, maxx, miny, maxy, z = map(int, sys.argv[2:])
os.makedirs(work + "/save/Bench")
os.makedirs(work + "/copies")
for x in range(minx, maxx + 1):
    os.makedirs("%s/xyz/%d/%d" % (work, z, x))
    tile = "%s/copies/%d.jpg" % (work, x)
    shutil.copy2(work + "/tile.jpg", tile)
    for y in range(miny, maxy + 1):
        # The server's folder counts rows from the north, the project's file names from the south.
        os.link(tile, "%s/xyz/%d/%d/%d.jpg" % (work, z, x, 2 ** z - 1 - y))
        os.link(tile, "%s/save/Bench/%d_%d.jpg" % (work, x, y))
PY

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  types { image/jpeg jpg; }
  log_format qv '\$status \$request_uri';
  access_log $work/nginx/access.log qv buffer=256k;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$port;
    root $work/xyz;
  }
}
CONF
# start_nginx: a fresh server with an empty access log (but for its readiness probes).
start_nginx() {
  rm -f "$work/nginx/access.log"
  nginx -p "$work/nginx/" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 100); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/ready")" = 404 ] && break
    sleep 0.1
  done
}
# check_log WHO: the access log holds exactly one answer of 304 for each tile.
check_log() {
  stop_nginx  # flushes the log's buffer
  local answers not_modified distinct
  sed -i '\| /ready$|d' "$work/nginx/access.log"
  answers=$(wc -l <"$work/nginx/access.log")
  not_modified=$(grep -c '^304 ' "$work/nginx/access.log" || true)
  distinct=$(cut -d' ' -f2 "$work/nginx/access.log" | sort -u | wc -l)
  [ "$answers" -eq "$tiles" ] && [ "$not_modified" -eq "$tiles" ] && [ "$distinct" -eq "$tiles" ] || {
    echo "$1: nginx answered $answers requests for $distinct tiles, $not_modified of them 304, not $tiles" >&2
    sort "$work/nginx/access.log" | cut -d' ' -f1 | uniq -c >&2
    exit 1
  }
}

start_nginx
headers=$(curl -sI "http://127.0.0.1:$port/$zoom/$minx/$((rows - 1 - miny)).jpg" | tr -d '\r')
stop_nginx
etag=$(sed -n 's/^[Ee][Tt][Aa][Gg]: //p' <<<"$headers")
modified=$(sed -n 's/^[Ll]ast-[Mm]odified: //p' <<<"$headers")
[ -n "$etag" ] && [ -n "$modified" ] || { echo "nginx sent no ETag or Last-Modified" >&2; exit 1; }

# The project: its source is nginx's folder through an address template.
address="http://127.0.0.1:$port/{z}/{x}/{y}.jpg"
printf '[IniParas]\r\nSV=%s\r\n' "$address" >"$work/config.ini"
area=$(python3 - "${range[@]}" <<'PY'
import math, sys
minx, maxx, miny, maxy, z = map(int, sys.argv[1:])
n = 2 ** z
lon = lambda x: x / n * 360 - 180
lat = lambda y: math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * (n - y) / n))))
# The centres of the corner tiles: the area's tiles are exactly the range.
print("%.9f,%.9f,%.9f,%.9f" % (lon(minx + 0.5), lon(maxx + 0.5), lat(maxy + 0.5), lat(miny + 0.5)))
PY
)
"$bin/quorvane-cli" new --area "$area" --zoom "$zoom" --threads "$threads" --folder "$work/save" \
  --name Bench --settings "$work/config.ini" >/dev/null
project="$work/save/Bench.vexa"
database="$work/save/Bench.tiles.sqlite"
# Fetched a week ago, as a job would have left them.
written=$("$bin/qvbench_refresh" facts "$database" "$zoom" "$address" "$minx" "$maxx" "$miny" "$maxy" \
  "$work/tile.jpg" "$etag" "$modified" $((7 * 24 * 3600)))
[ "$written" -eq "$tiles" ] || { echo "the facts of $written of $tiles tiles were written" >&2; exit 1; }

for ((x = minx; x <= maxx; x++)); do
  for ((y = rows - 1 - maxy; y <= rows - 1 - miny; y++)); do
    printf 'url = "http://127.0.0.1:%d/%d/%d/%d.jpg"\noutput = "/dev/null"\n' "$port" "$zoom" "$x" "$y"
  done
done >"$work/curl.cfg"

now() { date +%s.%N; }
ours=() peaks=() theirs=()
rounds=5  # the machine may be shared: the median of several
for round in $(seq "$rounds"); do
  start_nginx
  began=$(date +%s)
  t0=$(now)
  /usr/bin/time -f '%M %U %S' -o "$work/time.txt" "$bin/quorvane-cli" refresh --settings "$work/config.ini" \
    "$project" >"$work/refresh.out" 2>"$work/refresh.err" ||
    { echo "quorvane-cli refresh failed:" >&2; cat "$work/refresh.out" "$work/refresh.err" >&2; exit 1; }
  t1=$(now)
  check_log "quorvane-cli refresh"
  # Nothing was written: every stored tile is still a link of its column's copy, as old.
  moved=$(find "$work/save/Bench" -name '*.jpg' \( -links 1 -o -newer "$work/tile.jpg" \) | wc -l)
  [ "$moved" -eq 0 ] || { echo "the refresh rewrote $moved tiles" >&2; exit 1; }
  # It counted them so, and recorded the server's word for each in the database.
  said=$(grep '^更新結束: ' "$work/refresh.out" || true)
  [ "$said" = "更新結束: 沒有變更 $tiles 張, 已變更 0 張, 失敗 0 張, 等待 0 次, 未處理 0 張" ] ||
    { echo "the refresh said: ${said:-nothing}" >&2; exit 1; }
  vouched=$(sqlite3 "$database" "SELECT count(*) FROM tiles WHERE fetched >= $began;")
  [ "$vouched" -eq "$tiles" ] || { echo "the refresh recorded $vouched of $tiles answers" >&2; exit 1; }
  ours+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  read -r peak user system < <(tail -n 1 "$work/time.txt")
  peaks+=("$peak")
  our_cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')

  start_nginx
  t0=$(now)
  /usr/bin/time -f '%U %S' -o "$work/time.txt" curl -s --no-progress-meter --parallel --parallel-max "$threads" \
    -H "If-None-Match: $etag" -H "If-Modified-Since: $modified" --config "$work/curl.cfg"
  t1=$(now)
  check_log "curl --parallel"
  theirs+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  read -r user system < <(tail -n 1 "$work/time.txt")
  curl_cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
  echo "round $round: quorvane-cli refresh ${ours[-1]} s (cpu $our_cpu s, peak $peak KB)," \
    "curl --parallel ${theirs[-1]} s (cpu $curl_cpu s)"
done
echo "the refresh said: $said"

# The WAL folded into the database by a checkpoint, as the last connection's close does.
sqlite3 "$database" 'PRAGMA wal_checkpoint(TRUNCATE);' >/dev/null
rowcount=$(sqlite3 "$database" 'SELECT count(*) FROM tiles;')
[ "$rowcount" -eq "$tiles" ] || { echo "the database holds $rowcount rows, not $tiles" >&2; exit 1; }
bytes=$(stat -c %s "$database")

median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
awk -v n="$tiles" -v k="$threads" -v q="$(median "${ours[@]}")" -v c="$(median "${theirs[@]}")" \
  -v p="$(printf '%s\n' "${peaks[@]}" | sort -g | tail -n 1)" -v b="$bytes" 'BEGIN {
  printf "refresh %d unchanged tiles, %d workers: %.0f req/s (%.1f s), peak %.0f MB; curl --parallel %d: %.0f req/s (%.1f s); ratio %.2f; database %.0f bytes a tile\n",
    n, k, n / q, q, p / 1024, k, n / c, c, c / q, b / n }'
