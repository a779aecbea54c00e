#!/usr/bin/env bash
# A set of six zooms (10-15) of a polygon, about 17,300 tiles, made and run by quorvane-cli
# (new, then run of the set, 16 threads, as a script would), against curl --parallel (16 at
# once) over the same URLs in the same run, five rounds each, each side with a fresh tile
# service over the same stored pictures. The last line reads
#   set of 6 zooms, N tiles, 16 threads: R x curl --parallel (target 0.9x)
# (R: curl's median time over the command line's median time for new + run).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
bin="$top/build/bin"
work=$(mktemp -d /tmp/qvbench-set.XXXXXX)
server_pid=""
trap 'stop_server; rm -rf "$work"' EXIT
. "$top/bench/lib.sh"

threads=16
rounds=${QV_BENCH_ROUNDS:-5}
cat > "$work/area.geojson" <<'EOF'
{"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":{"type":"Polygon",
"coordinates":[[[120.9538,24.5538],[122.3539,24.7154],[122.1385,25.9539],[121.5461,25.4154],
[120.9,25.7923],[120.9538,24.5538]]]}}]}
EOF
cli_new() {
  "$bin/quorvane-cli" new --area-file "$work/area.geojson" --zoom 10-15 --threads "$threads" \
    --folder "$1" --name Set --settings "$work/config.ini" >/dev/null
}

# The projects' lists name the polygon's tiles; every tile of each zoom's rectangle is
# served (a link to one of 20 rendered pictures), curl asks for the listed ones only (saved
# as ZOOM_X_Y.jpg: the zooms share one folder).
mkdir -p "$work/plan" "$work/tiles" "$work/samples"
printf '[IniParas]\r\nSV=%s\r\n' "http://127.0.0.1:9/" > "$work/config.ini"
cli_new "$work/plan"
: > "$work/all.txt"
for z in 10 11 12 13 14 15; do
  p="$work/plan/Set_z$z.vexa"
  r() { sed -n "s/^$1=\\([0-9]*\\).*/\\1/p" "$p" | head -n 1; }
  "$bin/qvbench_workers" keys "$(r MinX)" "$(r MaxX)" "$(r MinY)" "$(r MaxY)" "$z" | sed "s/\$/ $z/" >> "$work/all.txt"
  awk -v z="$z" 'NR > 1 { sub(/\.jpg:$/, "", $1); split($1, a, "_"); print z, a[1], a[2] }' \
    "$work/plan/Set_z${z}_list.txt" >> "$work/wanted.txt"
done
awk 'NR == FNR { want[$1 " " $2 " " $3] = 1; next } ($4 " " $2 " " $3) in want { print $1, $4, $2 "_" $3 }' \
  "$work/wanted.txt" "$work/all.txt" > "$work/keys.txt"
tiles=$(wc -l < "$work/keys.txt")
[ "$tiles" -eq "$(wc -l < "$work/wanted.txt")" ] || { echo "the lists and the keys disagree" >&2; exit 1; }
start_server
head -n 20 "$work/keys.txt" | { i=0; while read -r key _ _; do
  curl -s -o "$work/samples/$i.jpg" "${base}$key"; i=$((i + 1)); done; }
stop_server
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
for n, line in enumerate(open(work + "/all.txt")):
    key = line.split()[0]
    os.link("%s/samples/%d.jpg" % (work, n % 20), "%s/tiles/%s.jpg" % (work, key))
PY

now() { date +%s.%N; }
ours=() theirs=()
for round in $(seq "$rounds"); do
  rm -rf "$work/save" "$work/curl"
  mkdir -p "$work/save"
  start_server --folder "$work/tiles"
  printf '[IniParas]\r\nSV=%s\r\n' "$base" > "$work/config.ini"
  t0=$(now)
  cli_new "$work/save"
  "$bin/quorvane-cli" run --settings "$work/config.ini" "$work/save/Set.vexaset" >/dev/null 2>"$work/run.err" ||
    { cat "$work/run.err" >&2; exit 1; }
  t1=$(now)
  stop_server
  stored=$(find "$work/save" -name '*.jpg' | wc -l)
  [ "$stored" -eq "$tiles" ] || { echo "the set stored $stored of $tiles tiles" >&2; exit 1; }
  ours_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')

  curl_s=$(curl_from_fresh_server "$threads" "$work/curl" "$tiles") || exit 1
  echo "round $round: quorvane-cli new + run $ours_s s, curl --parallel $threads $curl_s s"
  ours+=("$ours_s") theirs+=("$curl_s")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio=$(awk -v c="$(median "${theirs[@]}")" -v q="$(median "${ours[@]}")" 'BEGIN { printf "%.2f", c / q }')
echo "set of 6 zooms, $tiles tiles, $threads threads: ${ratio}x curl --parallel (target 0.9x)"
