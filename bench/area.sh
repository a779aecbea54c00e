#!/usr/bin/env bash
# The tiles of a country: the bundled map data's largest country by ground area and the one
# with the longest outline (most points), at zoom 14 (target: under 5 s and 200 MB) and,
# to show memory does not grow with the tiles, at zoom 18. Each line from its own process:
#   "A3 zoom Z: P parts, N points; T tiles in R rows, U runs; coverage S s (CPU C s), walk W s; peak RSS M MB (B MB before the coverage)"
# Then the time to read that country from a GeoJSON file of its pieces. Needs ogr2ogr.
# Then the tiles of countries in projected grids at cells of about 10 m (target: under 5 s
# and 200 MB, the shape moved into the grid once, never held per tile): Taiwan in TWD97 TM2
# (EPSG:3826), Japan in UTM zone 53N and Canada, the longest outline, in Canada Atlas Lambert
# (EPSG:3978), each in a quad grid of 256-pixel tiles:
#   "A3 in CRS level L (cells of C units): P parts, N points (D once densified); T tiles in R rows, U runs; rows check S s (CPU s), coverage S s (CPU s); peak RSS M MB (B MB before)"
# Then bounds: a tall thin rectangle as an area file at zooms 26 and 30 (target: under a
# second and 100 MB, as with --area), a thin slanted triangle at zooms 16 and 30 (chosen or
# refused in bounded memory), and a 1,000 km buffer around a 40-point zigzag line
# (target: done or refused within 5 s and 200 MB).
# Not run by ctest. Usage: bench/area.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
if [ -z "${1:-}" ]; then
  "$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
fi
bin="$build/bin"
map="$bin/mapdata/map.gpkg"
for f in "$bin/qvbench_area" "$map"; do
  [ -e "$f" ] || { echo "missing: $f (build the targets qvbench_area and mapdata)" >&2; exit 1; }
done
"$bin/qvbench_area" "$map" pick | sort -u | while read -r cid code; do
  for zoom in 14 18; do "$bin/qvbench_area" "$map" "$cid" "$zoom"; done
done
# Reading the largest country from a file of its map data pieces (joined into one valid
# shape), and reading back the copy a project keeps.
work=$(mktemp -d /tmp/qvbench-area.XXXXXX)
trap 'rm -rf "$work"' EXIT
cid=$("$bin/qvbench_area" "$map" pick | head -n 1 | cut -d' ' -f1)
ogr2ogr -f GeoJSON "$work/country.geojson" "$map" land3 -where "cid=$cid"
"$bin/qvbench_area" read "$work/country.geojson"
"$bin/qvbench_area" "$map" grid TWN EPSG:3826 0 3000000 3000000 10
"$bin/qvbench_area" "$map" grid JPN EPSG:32653 0 10000000 10000000 12
"$bin/qvbench_area" "$map" grid CAN EPSG:3978 -10000000 10000000 20000000 13
for zoom in 26 30; do "$bin/qvbench_area" tall "$zoom"; done
for zoom in 16 30; do "$bin/qvbench_area" slant "$zoom"; done
"$bin/qvbench_area" zigzag 1000000 || true
