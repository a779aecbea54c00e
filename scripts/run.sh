#!/usr/bin/env bash
# Installs what is missing, builds, starts the tile service (unless one already answers on
# 127.0.0.1:8950) and runs the program; the tile service stops when the program exits.
# The programs come first: on a first run the service's map data is made (or copied from
# this machine's cache) in the background while the window is already open, and the
# service shows the plain world picture until it is there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
QV_BUILD_TARGETS="quorvane tileserver mapviewer combine quorvane-cli" "$top/scripts/build.sh"
bin="$top/build/bin"

if [ ! -e "$bin/mapdata/map.gpkg" ]; then
  echo "Making the map data in the background (log: build/mapdata.log); until it is there the" \
       "tile service shows the world picture alone"
  cmake --build "$top/build" --target mapdata > "$top/build/mapdata.log" 2>&1 &
fi

server_pid=""
if ! curl -s -o /dev/null --max-time 2 "http://127.0.0.1:8950/kh?t=t"; then
  "$bin/tileserver" &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true' EXIT
fi

"$bin/quorvane"
