#!/usr/bin/env bash
# Fails unless exactly one unit of src/ creates download workers (the worker pool): a second
# place that makes them would bring back a second way to start, count or deliver them. The
# worker's own unit (src/workers/DownloadWorker.*) is not counted.
set -euo pipefail
# An argument names another tree to check (the self-test gives a wrong one).
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
# make_unique<DownloadWorker>(, new DownloadWorker, or a DownloadWorker object declared with
# arguments ("DownloadWorker w(" or "DownloadWorker w{").
pattern='(make_(unique|shared)<DownloadWorker>|new DownloadWorker\b|\bDownloadWorker[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*[({])'
makers=$(grep -rlE "$pattern" --include='*.h' --include='*.cpp' "$top/src" |
         grep -vE '/src/workers/DownloadWorker\.(h|cpp)$' | sed "s|^$top/||" | sort || true)
n=$(printf '%s' "$makers" | grep -c . || true)
if [ "$n" -ne 1 ]; then
  echo "download workers are created in $n units of src/, not one:"
  [ -n "$makers" ] && printf '  %s\n' $makers
  exit 1
fi
echo "download workers: created in $makers alone"
