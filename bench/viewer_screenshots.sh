#!/usr/bin/env bash
# Makes the manual's pictures of the tile viewer on Qt's offscreen platform, against the
# tile service drawing its default map: resources/help/viewer-map.png (the map with a
# picked area), viewer-eastasia.png and viewer-taipei.png (the map at zoom 5 and 12) and
# resources/help/viewer-project.png (a project with blank and missing tiles, the state layer
# on; viewer-project-large.png the same at 1440x900). Usage: bench/viewer_screenshots.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bin="$build/bin"
work=$(mktemp -d /tmp/qvshots-viewer.XXXXXX)
server_pid=""
trap 'stop_server; rm -rf "$work"' EXIT
. "$top/bench/lib.sh"
start_server --map-data "$bin/mapdata/map.gpkg"  # the default map
QT_QPA_PLATFORM=offscreen "$bin/qvbench_viewer" shot "$top/resources/help" "$base" "$work"
ls -l "$top"/resources/help/viewer-{map,eastasia,taipei,project,project-large}.png
