#!/usr/bin/env bash
# The combiner's one-file tile sets on a 100,000-tile three-zoom set: a project of 300 x 256
# tiles at zoom 10 (76,800 real JPEGs from the tile service's renderer, 20 distinct ones
# linked in turn) with zooms 9 and 8 made from it (19,200 + 4,800 parents), to MBTiles
# (identical pictures once) and to PMTiles; and for scale gdal_translate of one zoom to
# MBTiles, JPEG quality 85: a 100 x 96 part of zoom 10 (9,600 tiles through world files and
# gdalbuildvrt; GDAL decodes and encodes every tile, so the whole zoom would take hours
# here). Prints seconds and peak resident memory of each as it is measured; the last line reads
#   combine 100800 tiles, 3 zooms: MBTiles S s peak M MB; PMTiles S s peak M MB; gdal_translate 9600 tiles, 1 zoom: S s peak M MB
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
echo "combine 100800 tiles, 3 zooms: MBTiles ${m_s} s peak $(mb "$m_k") MB; PMTiles ${p_s} s peak $(mb "$p_k") MB; gdal_translate 9600 tiles, 1 zoom: ${g_s} s peak $(mb "$g_k") MB"
