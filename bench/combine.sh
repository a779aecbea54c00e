#!/usr/bin/env bash
# The image combiner against the route a GIS user takes by hand, on the same 10,000 stored
# tiles (100 x 100 at zoom 10, real JPEGs from the tile service's renderer) in the same run:
# combine to a GeoTIFF (tiled, JPEG quality 85, with mask and overviews), and a world file
# per tile, gdalbuildvrt, then gdal_translate to a tiled JPEG GeoTIFF of the same quality
# (the world files are written before the clock starts). Then 100,000 tiles (100 x 1,000)
# through combine, to show that its peak memory does not grow with the picture. Then the same
# 10,000 tiles to a GeoPackage and to a Cloud-Optimized GeoTIFF, each against gdal_translate
# of the VRT to the same format (GoogleMapsCompatible JPEG tiles; COG with JPEG quality 85).
# Prints seconds and peak resident memory of each; the last lines read
#   combine 10000 tiles to GeoTIFF: R x gdalbuildvrt+gdal_translate, peak M MB; 100000 tiles: peak N MB
#   combine 10000 tiles to GeoPackage: R x gdal_translate of the VRT, peak M MB (P x the GeoTIFF output's)
#   combine 10000 tiles to COG: R x gdal_translate of the VRT, peak M MB (P x the GeoTIFF output's)
#   combine to JPEG: 11776 x 3328 peak M MB; 11776 x 65280 peak N MB
# (the last: the same width, twenty times the height; JPEG is written by lines, so the two
# peaks are alike).
# QV_BUILD_DIR=DIR uses an existing build instead of building build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${QV_BUILD_DIR:-}" ]; then
  "$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
  QV_BUILD_DIR="$top/build"
fi
bin="$QV_BUILD_DIR/bin"
work=$(mktemp -d /tmp/qvbench-combine.XXXXXX)
server_pid=""
trap 'stop_server; rm -rf "$work"' EXIT
. "$top/bench/lib.sh"

zoom=10
small=(800 899 500 599)   # 100 x 100 tiles
large=(800 899 0 999)     # 100 x 1,000 tiles
low=(800 845 500 512)     # 46 x 13 tiles: 11776 x 3328 pixels
tall=(800 845 500 754)    # 46 x 255 tiles: 11776 x 65280 pixels
# 20 distinct rendered tiles; both projects link their tiles to these in turn.
store_tiles "${small[@]}" "$zoom" > /dev/null
"$bin/qvbench_combine" project "$work" Small.vexa "${small[@]}" "$zoom" "$work/samples" > /dev/null
"$bin/qvbench_combine" project "$work" Large.vexa "${large[@]}" "$zoom" "$work/samples" > /dev/null
"$bin/qvbench_combine" project "$work" Low.vexa "${low[@]}" "$zoom" "$work/samples" > /dev/null
"$bin/qvbench_combine" project "$work" Tall.vexa "${tall[@]}" "$zoom" "$work/samples" > /dev/null
rm -rf "$work/tiles"

# seconds and peak kB of a command, as "S K".
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" > /dev/null 2> "$work/err.txt" ||
    { cat "$work/err.txt" >&2; exit 1; }
  cat "$work/time.txt"
}
mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
size_of() { gdalinfo "$1" | sed -n 's/^Size is //p'; }
share() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

read -r c_s c_k < <(measure "$bin/combine" "$work/Small.vexa" "$work/combine.tif" --quality 85)

"$bin/qvbench_combine" worldfiles "$work/Small" "${small[@]}" "$zoom" "$work/list.txt"
t0=$(date +%s.%N)
read -r v_s v_k < <(measure gdalbuildvrt -q -a_srs EPSG:3857 -input_file_list "$work/list.txt" "$work/route.vrt")
read -r t_s t_k < <(measure gdal_translate -q -of GTiff -co TILED=YES -co COMPRESS=JPEG \
  -co PHOTOMETRIC=YCBCR -co JPEG_QUALITY=85 -co BIGTIFF=IF_SAFER "$work/route.vrt" "$work/route.tif")
t1=$(date +%s.%N)
route_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
read -r o_s o_k < <(measure gdaladdo -q -r average "$work/route.tif")

# The same tiles to a GeoPackage and a COG, by combine and by gdal_translate of the VRT.
read -r g_s g_k < <(measure "$bin/combine" "$work/Small.vexa" "$work/combine.gpkg")
read -r gt_s gt_k < <(measure gdal_translate -q -of GPKG -co TILING_SCHEME=GoogleMapsCompatible \
  -co TILE_FORMAT=JPEG -co QUALITY=85 "$work/route.vrt" "$work/route.gpkg")
read -r k_s k_k < <(measure "$bin/combine" "$work/Small.vexa" "$work/combine-cog.tif" --format cog --quality 85)
read -r kt_s kt_k < <(measure gdal_translate -q -of COG -co COMPRESS=JPEG -co QUALITY=85 \
  -co BIGTIFF=IF_SAFER -co NUM_THREADS=ALL_CPUS "$work/route.vrt" "$work/route-cog.tif")
[ "$(size_of "$work/combine-cog.tif")" = "$(size_of "$work/route-cog.tif")" ] ||
  { echo "the two COGs differ in size" >&2; exit 1; }
rm -f "$work"/combine.gpkg "$work"/route.gpkg "$work"/combine-cog.tif "$work"/route-cog.tif

# Both pictures are the same size and in the same place.
[ "$(size_of "$work/combine.tif")" = "$(size_of "$work/route.tif")" ] ||
  { echo "the two pictures differ in size" >&2; exit 1; }
rm -f "$work/combine.tif" "$work/route.tif" "$work/route.vrt"

read -r l_s l_k < <(measure "$bin/combine" "$work/Large.vexa" "$work/large.tif" --quality 85)
rm -f "$work/large.tif"

read -r jl_s jl_k < <(measure "$bin/combine" "$work/Low.vexa" "$work/low.jpg" --quality 85)
read -r jt_s jt_k < <(measure "$bin/combine" "$work/Tall.vexa" "$work/tall.jpg" --quality 85)
[ "$(size_of "$work/tall.jpg")" = "11776, 65280" ] || { echo "the tall JPEG's size is wrong" >&2; exit 1; }
rm -f "$work"/low.* "$work"/tall.*

printf '%-44s %8s %10s\n' "" seconds "peak MB"
printf '%-44s %8s %10s\n' "combine, 10,000 tiles (with mask, overviews)" "$c_s" "$(mb "$c_k")"
printf '%-44s %8s %10s\n' "gdalbuildvrt" "$v_s" "$(mb "$v_k")"
printf '%-44s %8s %10s\n' "gdal_translate" "$t_s" "$(mb "$t_k")"
printf '%-44s %8s %10s\n' "  (gdaladdo -r average, not in the route)" "$o_s" "$(mb "$o_k")"
printf '%-44s %8s %10s\n' "combine, 100,000 tiles" "$l_s" "$(mb "$l_k")"
printf '%-44s %8s %10s\n' "combine, 10,000 tiles to GeoPackage" "$g_s" "$(mb "$g_k")"
printf '%-44s %8s %10s\n' "gdal_translate VRT to GeoPackage" "$gt_s" "$(mb "$gt_k")"
printf '%-44s %8s %10s\n' "combine, 10,000 tiles to COG" "$k_s" "$(mb "$k_k")"
printf '%-44s %8s %10s\n' "gdal_translate VRT to COG" "$kt_s" "$(mb "$kt_k")"
printf '%-44s %8s %10s\n' "combine to JPEG, 11776 x 3328" "$jl_s" "$(mb "$jl_k")"
printf '%-44s %8s %10s\n' "combine to JPEG, 11776 x 65280" "$jt_s" "$(mb "$jt_k")"
ratio=$(awk -v r="$route_s" -v c="$c_s" 'BEGIN { printf "%.1f", r / c }')
echo "combine 10000 tiles to GeoTIFF: ${ratio}x gdalbuildvrt+gdal_translate, peak $(mb "$c_k") MB; 100000 tiles: peak $(mb "$l_k") MB"
echo "combine 10000 tiles to GeoPackage: $(share "$gt_s" "$g_s")x gdal_translate of the VRT, peak $(mb "$g_k") MB ($(share "$g_k" "$c_k")x the GeoTIFF output's)"
echo "combine 10000 tiles to COG: $(share "$kt_s" "$k_s")x gdal_translate of the VRT, peak $(mb "$k_k") MB ($(share "$k_k" "$c_k")x the GeoTIFF output's)"
echo "combine to JPEG: 11776 x 3328 peak $(mb "$jl_k") MB; 11776 x 65280 peak $(mb "$jt_k") MB"
