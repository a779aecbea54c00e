#!/usr/bin/env bash
# The main window's control places as src/app/MainWindowPlaces.h gives them (the window is
# laid out from that file), one a line: NAME X Y WIDTH HEIGHT CENTRE_X CENTRE_Y, in pixels of
# the client area below the menu bar. The package check clicks at these centres; the window
# test checks them against the real window.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
places=$(sed -n 's/^inline constexpr Place \(k[A-Za-z]*\){\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\)};.*/\1 \2 \3 \4 \5/p' \
  "$top/src/app/MainWindowPlaces.h")
[ -n "$places" ] || { echo "window-places: no place in src/app/MainWindowPlaces.h" >&2; exit 1; }
while read -r name x y w h; do
  echo "$name $x $y $w $h $((x + w / 2)) $((y + h / 2))"
done <<< "$places"
