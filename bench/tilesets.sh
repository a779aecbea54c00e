#!/usr/bin/env bash
# The combiner's one-file tile sets on a 100,000-tile three-zoom set: a project of 300 x 256
# tiles at zoom 10 (76,800 real JPEGs from the tile service's renderer, 20 distinct ones
# linked in turn) with zooms 9 and 8 made from it (19,200 + 4,800 parents), to MBTiles
# (identical pictures once) and to PMTiles; and for scale gdal_translate of one zoom to
# MBTiles, JPEG quality 85: a 100 x 96 part of zoom 10 (9,600 tiles through world files and
# gdalbuildvrt; GDAL decodes and encodes every tile, so the whole zoom would take hours
# here). Prints seconds and peak resident memory of each as it is measured; the last line reads
#   combine 100800 tiles, 3 zooms: MBTiles S s peak M MB; PMTiles S s peak M MB; gdal_translate 9600 tiles, 1 zoom: S s peak M MB
# Then the page size of the SQLite tile sets on real tiles: a project of 2,400 distinct
# tiles of the default map at zoom 8 (a few KB each) combined to MBTiles, and the same file
# rewritten by SQLite's VACUUM with 4, 8, 16, 32 and 64 KiB pages (a VACUUM packs at least
# as tight as the writer did); the last line reads
#   MBTiles N tiles: B MB at 4 KB pages, A MB now (R x)
# QV_BUILD_DIR=DIR uses an existing build instead of building build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${QV_BUILD_DIR:-}" ]; then
  "$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
  QV_BUILD_DIR="$top/build"
fi
bin="$QV_BUILD_DIR/bin"
work=$(mktemp -d /tmp/qvbench-tilesets.XXXXXX)
server_pid=""
trap 'stop_server; rm -rf "$work"' EXIT
. "$top/bench/lib.sh"

zoom=10
range=(600 899 400 655)   # 300 x 256 tiles
store_tiles 600 699 400 499 "$zoom" > /dev/null   # 20 samples from these
"$bin/qvbench_combine" project "$work" Set.vexa "${range[@]}" "$zoom" "$work/samples" > /dev/null
rm -rf "$work/tiles"

measure() {
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" > /dev/null 2> "$work/err.txt" ||
    { cat "$work/err.txt" >&2; exit 1; }
  cat "$work/time.txt"
}
mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }

printf '%-52s %8s %10s %8s\n' "" seconds "peak MB" "file MB"
read -r m_s m_k < <(measure "$bin/combine" "$work/Set.vexa" "$work/set.mbtiles" --min-zoom 8)
printf '%-52s %8s %10s %8s\n' "combine, 100,800 tiles in 3 zooms, to MBTiles" "$m_s" "$(mb "$m_k")" "$(du -m "$work/set.mbtiles" | cut -f1)"
rm -f "$work/set.mbtiles"
read -r p_s p_k < <(measure "$bin/combine" "$work/Set.vexa" "$work/set.pmtiles" --min-zoom 8)
printf '%-52s %8s %10s %8s\n' "combine, 100,800 tiles in 3 zooms, to PMTiles" "$p_s" "$(mb "$p_k")" "$(du -m "$work/set.pmtiles" | cut -f1)"
rm -f "$work/set.pmtiles"

part=(600 699 560 655)    # 100 x 96 tiles, the north-west of the set
"$bin/qvbench_combine" worldfiles "$work/Set" "${part[@]}" "$zoom" "$work/list.txt"
read -r v_s v_k < <(measure gdalbuildvrt -q -a_srs EPSG:3857 -input_file_list "$work/list.txt" "$work/part.vrt")
printf '%-52s %8s %10s\n' "gdalbuildvrt of 9,600 tiles of zoom 10" "$v_s" "$(mb "$v_k")"
read -r g_s g_k < <(measure gdal_translate -q -of MBTILES -co TILE_FORMAT=JPEG -co QUALITY=85 \
  "$work/part.vrt" "$work/gdal.mbtiles")
printf '%-52s %8s %10s %8s\n' "gdal_translate of those 9,600 tiles to MBTiles" "$g_s" "$(mb "$g_k")" "$(du -m "$work/gdal.mbtiles" | cut -f1)"
summary="combine 100800 tiles, 3 zooms: MBTiles ${m_s} s peak $(mb "$m_k") MB; PMTiles ${p_s} s peak $(mb "$p_k") MB; gdal_translate 9600 tiles, 1 zoom: ${g_s} s peak $(mb "$g_k") MB"
echo "$summary"

# Page sizes on distinct real tiles.
rm -rf "$work/Set" "$work/Set.vexa" "$work/Set_list.txt" "$work/tiles"
pages=(112 171 140 179 8)   # 60 x 40 tiles over Europe and the Mediterranean
start_server --map-data "$bin/mapdata/map.gpkg"
port=${base#http://127.0.0.1:}; port=${port%%/*}
"$bin/qvbench_combine" project "$work" Pages.vexa "${pages[@]}" "$work/samples" > /dev/null
for ((x = pages[0]; x <= pages[1]; x++)); do
  for ((y = pages[2]; y <= pages[3]; y++)); do
    echo "url = \"http://127.0.0.1:$port/tms/${pages[4]}/$x/$y.jpg\""
    echo "output = \"$work/Pages/${x}_$y.jpg\""
  done
done > "$work/pages.cfg"
rm -f "$work"/Pages/*.jpg   # links to the samples: each gets a rendered tile of its own
curl -s --fail -K "$work/pages.cfg"
stop_server
count=$(ls "$work/Pages" | wc -l)
tile_kb=$(du -cb "$work"/Pages/*.jpg | awk 'END { printf "%.1f", $1 / 1024 / n }' n="$count")
"$bin/combine" "$work/Pages.vexa" "$work/pages.mbtiles" > /dev/null 2> "$work/err.txt" ||
  { cat "$work/err.txt" >&2; exit 1; }
now=$(stat -c %s "$work/pages.mbtiles")
page_now=$(python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("PRAGMA page_size").fetchone()[0])' "$work/pages.mbtiles")
sizes=""
for page in 4096 8192 16384 32768 65536; do
  cp "$work/pages.mbtiles" "$work/vacuum.mbtiles"
  python3 -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1]); db.execute("PRAGMA page_size=" + sys.argv[2]); db.execute("VACUUM")' \
    "$work/vacuum.mbtiles" "$page"
  size=$(stat -c %s "$work/vacuum.mbtiles")
  [ "$page" = 4096 ] && at4k=$size
  sizes+="$((page / 1024)) KB $(awk -v b="$size" 'BEGIN { printf "%.2f", b / 1048576 }') MB; "
done
echo "MBTiles of $count distinct zoom-${pages[4]} map tiles ($tile_kb KB each): written with $((page_now / 1024)) KB pages $(awk -v b="$now" 'BEGIN { printf "%.2f", b / 1048576 }') MB; rewritten by VACUUM: $sizes"
awk -v n="$count" -v b="$at4k" -v a="$now" 'BEGIN { printf "MBTiles %d tiles: %.2f MB at 4 KB pages, %.2f MB now (%.2f x)\n", n, b / 1048576, a / 1048576, a / b }'
