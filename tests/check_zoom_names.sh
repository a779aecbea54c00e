#!/usr/bin/env bash
# Fails unless exactly one place of the programs' sources forms the names of a set's
# projects ("NAME_z12.vexa"): a text ending in "_z" that a zoom is joined or formatted to.
# Two places would drift apart (the window, the command line and the viewer once named a
# range each their own way).
set -euo pipefail
# An argument names another tree to check (the self-test gives a wrong one).
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
folders=()
for f in src cli mapviewer combine tileserver; do [ -d "$top/$f" ] && folders+=("$top/$f"); done
hits=$(grep -rnE '_z("|%|\{)' --include='*.h' --include='*.cpp' "${folders[@]}" | sed "s|^$top/||" || true)
count=$(grep -c . <<<"$hits" || true)
if [ "$count" -ne 1 ]; then
  echo "the names of a set's projects are formed in $count places, not one:"
  [ -n "$hits" ] && echo "$hits"
  exit 1
fi
echo "zoom names: one place forms them: ${hits%%:*}"
