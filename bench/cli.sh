#!/usr/bin/env bash
# A whole job of 20,000 stored tiles with 64 workers through quorvane-cli (new, then run, as
# a script would), against curl --parallel (64 at once) over the same URLs in the same run,
# three rounds each, each side with a fresh tile service. The last line reads
#   cli job 20000 tiles, 64 workers: R x curl --parallel
# (R: curl's median time over the command line's; the target is at least 0.9).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
bin="$top/build/bin"
work=$(mktemp -d /tmp/qvbench-cli.XXXXXX)
server_pid=""
trap 'stop_server; rm -rf "$work"' EXIT
. "$top/bench/lib.sh"

range=(6800 6999 4650 4749 13)  # 200 x 100 tiles at zoom 13
store_tiles "${range[@]}"
# The area whose tiles are exactly the range: the centres of its corner tiles.
area=$(python3 - "${range[@]}" <<'PY'
import math, sys
minx, maxx, miny, maxy, z = map(int, sys.argv[1:])
n = 2 ** z
lon = lambda x: x / n * 360 - 180
# Rows count from the south here, as the program names its files.
lat = lambda y: math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * (n - y) / n))))
print("%.9f,%.9f,%.9f,%.9f" % (lon(minx + 0.5), lon(maxx + 0.5), lat(maxy + 0.5), lat(miny + 0.5)))
PY
)

now() { date +%s.%N; }
ours=() theirs=()
for round in 1 2 3; do
  rm -rf "$work/save" "$work/curl"
  mkdir -p "$work/save"
  start_server --folder "$work/tiles"
  printf '[IniParas]\r\nSV=%s\r\n' "$base" > "$work/config.ini"
  "$bin/quorvane-cli" new --area "$area" --zoom "${range[4]}" --threads 64 --folder "$work/save" \
    --name Bench --settings "$work/config.ini" >/dev/null
  t0=$(now)
  "$bin/quorvane-cli" run --settings "$work/config.ini" "$work/save/Bench.vexa" >/dev/null 2>"$work/run.err"
  t1=$(now)
  stop_server
  stored=$(find "$work/save/Bench" -name '*.jpg' | wc -l)
  [ "$stored" -eq "$tiles" ] || { echo "the command line stored $stored of $tiles tiles" >&2; exit 1; }
  cli_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')

  start_server --folder "$work/tiles"
  curl_s=$(curl_parallel 64 "$work/curl")
  stop_server
  [ "$(ls "$work/curl" | wc -l)" -eq "$tiles" ] || { echo "curl stored too few tiles" >&2; exit 1; }
  echo "round $round: quorvane-cli run $cli_s s, curl --parallel 64 $curl_s s"
  ours+=("$cli_s") theirs+=("$curl_s")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
ratio=$(awk -v c="$(median "${theirs[@]}")" -v q="$(median "${ours[@]}")" 'BEGIN { printf "%.2f", c / q }')
echo "cli job $tiles tiles, 64 workers: ${ratio}x curl --parallel"
