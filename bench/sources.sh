#!/usr/bin/env bash
# Reading a list of tile sources of 2,500 to 10,000 sections, to see that the time grows
# with the file's length and no faster ("sources.ini 10000 sections: S s"); then service
# descriptions of hostile shapes (a megabyte of WMS inheriting 8,000 systems, 14 MB of one
# SRS list, 14 MB of layers), each read with its time and the rise of peak memory (targets:
# well under a second and 100 MB for the first, within 2 s for the others, read or refused).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
work=$(mktemp -d /tmp/qvbench-sources.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$top/build/bin/qvbench_sources" "$work"
