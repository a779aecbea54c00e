#!/usr/bin/env bash
# The tile viewer on a project of 1,000,000 tile files (hard links to 20 real tiles rendered
# by the tile service, one in a hundred blank, one in a hundred missing), on Qt's offscreen
# platform: the time from the open command to the first complete picture, the process's
# peak memory (max RSS), and the frame rate of a scripted pan (a step of 128 pixels east and
# south every 16 ms, at most 62.5 a second) across 10,000 tiles: the steps that reached the
# screen per second. The folder's page cache is warm (it was just
# written). Not run by ctest. Usage: bench/viewer.sh [BUILD_DIR]
# Needs the targets qvbench_viewer, qvbench_workers and tileserver. The last line reads
#   viewer: project of 1000000 tiles first picture T s, peak M MB; pan over 10000 tiles F frames/s
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bin="$build/bin"
for f in "$bin/qvbench_viewer" "$bin/qvbench_workers" "$bin/tileserver" "$bin/blankimg/blank.jpg"; do
  [ -e "$f" ] || { echo "missing: $f (build the targets qvbench_viewer qvbench_workers tileserver)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/qvbench-viewer.XXXXXX)
server_pid=""
trap 'stop_server; rm -rf "$work"' EXIT
. "$top/bench/lib.sh"

store_tiles 6800 6804 4650 4653 13 > /dev/null  # 20 real tiles in $work/samples
cp "$bin/blankimg/blank.jpg" "$work/blank.jpg"
t0=$(date +%s.%N)
"$bin/qvbench_viewer" make "$work/project" 1000 1000 "$work/blank.jpg" "$work/samples"/*.jpg > "$work/make.out"
t1=$(date +%s.%N)
files=$(find "$work/project/Million" -name '*.jpg' | wc -l)
echo "project: 1000 x 1000 tiles of zoom 15, $files files (made in $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }') s)"

# A program folder whose tile service is nowhere: the project alone is drawn.
mkdir -p "$work/program/ini" "$work/program/blankimg"
cp "$bin/blankimg/blank.jpg" "$work/program/blankimg/"
printf '[IniParas]\r\nSV=http://127.0.0.1:1/kh?n=404&v=20&t=\r\n' > "$work/program/ini/config.ini"
QT_QPA_PLATFORM=offscreen "$bin/qvbench_viewer" view "$work/project/Million.vexa" "$work/program/" 10000 > "$work/view.out"
get() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print }' "$work/view.out"; }

first=$(get first_picture)
peak=$(awk -v k="$(get peak_kb)" 'BEGIN { printf "%.0f", k / 1024 }')
fps=$(awk -v f="$(get pan_fps)" 'BEGIN { printf "%.0f", f }')
tiles=$(get pan_tiles)
echo "map widget: $(get window | tr ' ' 'x') pixels"
echo "first complete picture: $first s after the open command ($(get first_picture_since_start) s after the program started)"
echo "folder pass (states and counts of all tiles): done $(get scan_complete) s after the open command; $(get counts)"
echo "pan: $(get pan_steps) steps of 128 x 128 pixels in $(get pan_seconds) s over $tiles distinct tiles; $(get pan_steps_shown) steps reached the screen; $(get pan_frames) paints in all (tiles arriving paint too); longest gap between paints $(get pan_longest_gap) s"
echo "pan: $(get pan_frame_tiles_loading) of $(get pan_frame_tiles) tiles in those frames still coming ($(awk -v s="$(get pan_tiles_shown_decoded)" 'BEGIN { printf "%.1f", s * 100 }')% drawn as pictures); $(get requests_dropped) requests dropped as they scrolled away"
echo "one whole repaint of the map at the end: $(get repaint_ms) ms; tile cache at the end: $(get cache_mb) MB"
grep '^message ' "$work/view.out" || true
printf 'viewer: project of %d tiles first picture %.2f s, peak %d MB; pan over %d tiles %d frames/s\n' \
  1000000 "$first" "$peak" 10000 "$fps"
