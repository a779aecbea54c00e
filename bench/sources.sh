#!/usr/bin/env bash
# Reading a list of tile sources of 2,500 to 10,000 sections, to see that the time grows
# with the file's length and no faster. Last line: "sources.ini 10000 sections: S s".
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
work=$(mktemp -d /tmp/qvbench-sources.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$top/build/bin/qvbench_sources" "$work"
