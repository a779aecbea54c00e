#!/usr/bin/env bash
# Installs the readers the combiner's tests check its tile sets with (npm pmtiles and
# @mapbox/mbtiles, pinned in tests/combine/readers) into OUT, with the scripts that drive
# them. sqlite3's native part is built against the system's SQLite (libsqlite3-dev): no
# download of a prebuilt binary. The build runs it when the pinned files change.
# Usage: scripts/readers.sh OUT
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$1
command -v npm > /dev/null || { echo "readers: npm is missing (Debian package nodejs, see scripts/packages.txt)" >&2; exit 1; }
mkdir -p "$out"
src=$top/tests/combine/readers
cp "$src/package.json" "$src/package-lock.json" "$src/.npmrc" "$src/pmtiles_read.mjs" \
   "$src/mbtiles_read.cjs" "$out/"
cd "$out"
rm -f installed.stamp
npm ci --no-audit --no-fund --ignore-scripts --loglevel=error
npm rebuild sqlite3 --build-from-source --sqlite=/usr --loglevel=error > /dev/null
node -e "require('sqlite3'); require('@mapbox/mbtiles')"
touch installed.stamp
