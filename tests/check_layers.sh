#!/usr/bin/env bash
# Fails when a folder of src/ includes a header of a folder above it. The folders, lowest
# first; each may include its own headers and those of the folders before it:
#   platform tiles grid warp facts area settings capabilities workers project run upkeep job ui tools app
# No folder of src/ holds more than 15 units (a unit: a .h and its .cpp): a larger one is
# doing several things and wants splitting.
# Nothing in src/ includes the sibling programs (mapviewer, combine, tileserver). The
# siblings (cli, mapviewer, combine, tileserver) stand on their own: none includes the main
# window's folder src/app nor links its library qvgui.
set -euo pipefail
# An argument names another tree to check (the self-test gives a wrong one).
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
order=(platform tiles grid warp facts area settings capabilities workers project run upkeep job ui tools app)
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done
bad=0
for dir in "$top"/src/*/; do
  folder=$(basename "$dir")
  if [ -z "${rank[$folder]+x}" ]; then
    echo "src/$folder is not in the layer order of tests/check_layers.sh"
    bad=1
    continue
  fi
  while IFS= read -r hit; do
    file=${hit%%:*}
    included=$(sed -E 's/.*#include "([^"/]+)\/.*/\1/' <<<"${hit#*:}")
    if [ -z "${rank[$included]+x}" ]; then
      echo "${file#$top/} includes from $included/, which is no folder of src/"
      bad=1
    elif [ "${rank[$included]}" -gt "${rank[$folder]}" ]; then
      echo "${file#$top/} ($folder) includes from $included/, a layer above it"
      bad=1
    fi
  done < <(grep -HE '^#include "[^"/]+/' "$dir"*.h "$dir"*.cpp 2>/dev/null || true)
done
max_units=15
for dir in "$top"/src/*/; do
  units=$(find "$dir" -maxdepth 1 \( -name '*.h' -o -name '*.cpp' \) -printf '%f\n' |
          sed -E 's/\.(h|cpp)$//' | sort -u | wc -l)
  if [ "$units" -gt "$max_units" ]; then
    echo "src/$(basename "$dir") holds $units units, more than $max_units"
    bad=1
  fi
done
siblings=(cli mapviewer combine tileserver)
for sibling in "${siblings[@]}"; do
  [ -d "$top/$sibling" ] || continue
  while IFS= read -r hit; do
    echo "${hit%%:*} (a sibling program) includes from src/app, the main window's"
    bad=1
  done < <(grep -rlE '^#include "app/' --include='*.h' --include='*.cpp' "$top/$sibling" |
           sed "s|^$top/||" || true)
  while IFS= read -r hit; do
    echo "$hit (a sibling program) links qvgui, the main window's library"
    bad=1
  done < <(grep -rlE '^[^#]*\bqvgui\b' --include=CMakeLists.txt "$top/$sibling" |
           sed "s|^$top/||" || true)
done
if [ "$bad" -eq 0 ]; then
  echo "layers: every include of src/ goes downwards; no folder above $max_units units; no sibling reaches the main window"
fi
exit "$bad"
