#!/usr/bin/env bash
# A project of a national projected grid (EPSG:3826, 256-pixel tiles, a cell of 1.25 m)
# warped into a Web Mercator MBTiles with its lower levels, by combine and by the route a
# GIS user takes by hand on the same tiles:
#   gdalbuildvrt of the tiles (a world file beside each, written before the clock starts),
#   gdalwarp -t_srs EPSG:3857 -r bilinear to the Web Mercator zoom combine picks (its cell,
#     the box of that zoom's tiles, alpha; to a tiled ZSTD GeoTIFF, all cores),
#   gdal_translate -of MBTILES (JPEG tiles, quality 85, as combine's default quality),
#   gdaladdo -r average for the same lower levels;
# each step with GDAL's default memory settings. 10,000 tiles (100 x 100, 400 different
# JPEGs of made-up imagery, hard linked), then 100,000 (100 x 1,000) to show whether
# combine's peak memory stays flat. Prints seconds and peak resident memory of each step;
# the last lines read
#   warp 10000 tiles to MBTiles (levels A-B): combine X s (cpu C s), P MB; gdal route Y s (cpu D s), Q MB
#   100000 tiles: combine X2 s (cpu C2 s), P2 MB (peak xR of 10000's: flat|NOT flat); gdal route ...
# (processor seconds beside the wall clock's, for a machine shared with other work).
# QV_BUILD_DIR=DIR uses an existing build instead of building build/.
# QV_WARP_LOWER=N lower levels below the top (default 5).
# QV_WARP_LARGE_ROUTE=0 leaves out GDAL's route on the 100,000 tiles (an hour or more here).
# "flat": the 100,000 tiles' peak at most a quarter above the 10,000 tiles'.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${QV_BUILD_DIR:-}" ]; then
  "$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
  QV_BUILD_DIR="$top/build"
fi
bin="$QV_BUILD_DIR/bin"
work=$(mktemp -d /tmp/qvbench-warp.XXXXXX)
trap 'rm -rf "$work"' EXIT

small=(900 999 2300 2399)    # 100 x 100 tiles around Taoyuan
large=(900 999 1400 2399)    # 100 x 1,000 tiles, down the island
samples=400
lower=${QV_WARP_LOWER:-5}

"$bin/qvbench_warp" samples "$work/samples" "$samples"
"$bin/qvbench_warp" project "$work" Small.vexa "${small[@]}" "$work/samples" "$samples" > /dev/null
"$bin/qvbench_warp" project "$work" Large.vexa "${large[@]}" "$work/samples" "$samples" > /dev/null
kb=$(du -k -s "$work/samples" | cut -f1)
echo "sample tiles: $samples JPEGs, $((kb / samples)) kB each on average"

# seconds, peak kB and processor seconds (user and system) of a command, as "S K C": the
# machine may be shared, and processor time says what the wall clock cannot.
measure() {
  /usr/bin/time -f '%e %M %U %S' -o "$work/time.txt" "$@" > "$work/out.txt" 2> "$work/err.txt" ||
    { cat "$work/out.txt" "$work/err.txt" >&2; exit 1; }
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$work/time.txt"
}
mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
row() { printf '%-46s %9s %9s %9s\n' "$1" "$2" "$4" "$(mb "$3")"; }
# Tiles per zoom of an MBTiles, "z:n z:n ...".
tile_counts() {
  python3 - "$1" <<'EOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
print(" ".join(f"{z}:{n}" for z, n in db.execute(
    "SELECT zoom_level, COUNT(*) FROM tiles GROUP BY zoom_level ORDER BY zoom_level")))
EOF
}

# combine NAME RANGE...: our warp; sets c_s, c_k.
ours() {
  local name=$1
  rm -f "$work/ours.mbtiles"
  read -r c_s c_k c_c < <(measure "$bin/combine" "$work/$name.vexa" "$work/ours.mbtiles" \
    --levels "$levels" --resampling bilinear)
  ours_counts=$(tile_counts "$work/ours.mbtiles")
  rm -f "$work/ours.mbtiles"
}

# route NAME RANGE...: GDAL's route; sets r_s (the sum of its steps), r_k (their max).
route() {
  local name=$1
  shift
  "$bin/qvbench_warp" worldfiles "$work" "$name.vexa" "$@" "$work/list.txt"
  rm -f "$work"/route.* "$work/warped.tif"
  read -r v_s v_k v_c < <(measure gdalbuildvrt -q -a_srs EPSG:3826 -input_file_list "$work/list.txt" \
    "$work/route.vrt")
  read -r w_s w_k w_c < <(measure gdalwarp -q -t_srs EPSG:3857 -r bilinear -te "$west" "$south" \
    "$east" "$north" -tr "$cell" "$cell" -dstalpha -multi -wo NUM_THREADS=ALL_CPUS \
    -co TILED=YES -co COMPRESS=ZSTD -co ZSTD_LEVEL=1 -co NUM_THREADS=ALL_CPUS -co BIGTIFF=YES \
    "$work/route.vrt" "$work/warped.tif")
  read -r t_s t_k t_c < <(measure gdal_translate -q -of MBTILES -co TILE_FORMAT=JPEG -co QUALITY=85 \
    "$work/warped.tif" "$work/route.mbtiles")
  rm -f "$work/warped.tif"
  local factors="" f=2
  for _ in $(seq "$lower"); do factors="$factors $f"; f=$((f * 2)); done
  # shellcheck disable=SC2086
  read -r o_s o_k o_c < <(measure gdaladdo -q -r average "$work/route.mbtiles" $factors)
  route_counts=$(tile_counts "$work/route.mbtiles")
  rm -f "$work"/route.* "$work/list.txt"
  find "$work/$name" -name '*.jgw' -delete
  r_s=$(awk -v a="$v_s" -v b="$w_s" -v c="$t_s" -v d="$o_s" 'BEGIN { printf "%.2f", a + b + c + d }')
  r_c=$(awk -v a="$v_c" -v b="$w_c" -v c="$t_c" -v d="$o_c" 'BEGIN { printf "%.2f", a + b + c + d }')
  r_k=$(printf '%s\n' "$v_k" "$w_k" "$t_k" "$o_k" | sort -n | tail -n 1)
}

# The Web Mercator zoom combine picks for the project, and the box of its tiles over it.
read -r zoom west south east north cell < <("$bin/qvbench_warp" target "$work" Small.vexa "${small[@]}")
levels="$((zoom - lower))-$zoom"
echo "project cell 1.25 m (EPSG:3826); Web Mercator zoom $zoom, levels $levels, bilinear"

printf '%-46s %9s %9s %9s\n' "" seconds "cpu s" "peak MB"
ours Small
s_s=$c_s s_k=$c_k s_c=$c_c
row "combine, 10,000 tiles" "$s_s" "$s_k" "$s_c"
echo "  tiles per zoom: $ours_counts"
route Small "${small[@]}"
row "gdalbuildvrt" "$v_s" "$v_k" "$v_c"
row "gdalwarp" "$w_s" "$w_k" "$w_c"
row "gdal_translate -of MBTILES" "$t_s" "$t_k" "$t_c"
row "gdaladdo -r average" "$o_s" "$o_k" "$o_c"
row "GDAL's route, 10,000 tiles" "$r_s" "$r_k" "$r_c"
echo "  tiles per zoom: $route_counts"
gs_s=$r_s gs_k=$r_k gs_c=$r_c

read -r zoom west south east north cell < <("$bin/qvbench_warp" target "$work" Large.vexa "${large[@]}")
ours Large
l_s=$c_s l_k=$c_k l_c=$c_c
row "combine, 100,000 tiles" "$l_s" "$l_k" "$l_c"
echo "  tiles per zoom: $ours_counts"
large_route=""
if [ "${QV_WARP_LARGE_ROUTE:-1}" != 0 ]; then
  route Large "${large[@]}"
  row "gdalbuildvrt" "$v_s" "$v_k" "$v_c"
  row "gdalwarp" "$w_s" "$w_k" "$w_c"
  row "gdal_translate -of MBTILES" "$t_s" "$t_k" "$t_c"
  row "gdaladdo -r average" "$o_s" "$o_k" "$o_c"
  row "GDAL's route, 100,000 tiles" "$r_s" "$r_k" "$r_c"
  echo "  tiles per zoom: $route_counts"
  large_route="; gdal route $r_s s (cpu $r_c s), $(mb "$r_k") MB"
fi

growth=$(awk -v a="$s_k" -v b="$l_k" 'BEGIN { printf "%.2f", b / a }')
flat=$(awk -v a="$s_k" -v b="$l_k" 'BEGIN { print (b <= a * 1.25 ? "flat" : "NOT flat") }')
echo "warp 10000 tiles to MBTiles (levels $levels): combine $s_s s (cpu $s_c s), $(mb "$s_k") MB; gdal route $gs_s s (cpu $gs_c s), $(mb "$gs_k") MB"
echo "100000 tiles: combine $l_s s (cpu $l_c s), $(mb "$l_k") MB (peak x$growth of 10000's: $flat)$large_route"
