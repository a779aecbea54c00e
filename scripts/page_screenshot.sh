#!/usr/bin/env bash
# The picture of the tile service's map page for the README and the manual:
#   scripts/page_screenshot.sh OUT.png
# A small project of rendered tiles (zoom 7 around Taiwan) served with --project and shown
# by headless chromium, which may reach 127.0.0.1 only.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "$1")
bin="$top/build/bin"
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

serve() {  # serve LOG ARGS...: starts tileserver on a free port and sets $port
  local log=$1; shift
  "$bin/tileserver" --port 0 "$@" > "$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q 'listening on' "$log" && break; sleep 0.1; done
  port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$log")
}

serve "$work/rendered.txt"
rendered=$port
mkdir -p "$work/Taiwan"
for x in 105 106 107; do
  for y in 71 72 73; do  # rows counted from the south, as the files are named
    curl -sf -o "$work/Taiwan/${x}_${y}.jpg" "http://127.0.0.1:$rendered/tms/7/$x/$y.jpg"
  done
done
printf '[Zoom]\r\nZoom=7\r\n[XY]\r\nMinX=105\r\nMinY=71\r\nMaxX=107\r\nMaxY=73\r\n' > "$work/Taiwan.vexa"
serve "$work/project.txt" --project "$work/Taiwan.vexa"
project=$port
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run \
  --disable-background-networking --disable-component-update \
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1' --user-data-dir="$work/profile" \
  --window-size=900,700 --virtual-time-budget=10000 --screenshot="$out" \
  "http://127.0.0.1:$project/" 2>/dev/null
echo "$out"
