#!/usr/bin/env bash
# Installs what is missing, builds, starts the tile service (unless one already answers on
# 127.0.0.1:8950) and runs the program; the tile service stops when the program exits.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
bin="$top/build/bin"

server_pid=""
if ! curl -s -o /dev/null --max-time 2 "http://127.0.0.1:8950/kh?t=t"; then
  "$bin/tileserver" &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null || true' EXIT
fi

"$bin/quorvane"
