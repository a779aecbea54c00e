#!/bin/sh
# Brings the English translation files up to date with the texts in the code:
#   scripts/texts.sh                update translations/*_en.ts (then write the new English)
#   scripts/texts.sh --check [ROOT] fail when a file is not up to date with the code of ROOT
#                                   (default: this tree) or a text in it has no English
# Each part of the program has its own file; a text moved between parts moves its English.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
LUPDATE=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
[ -x "$LUPDATE" ] || LUPDATE=$(command -v lupdate)

parts() {
  echo "windows src/app src/ui src/tools src/settings"
  echo "viewer mapviewer"
  echo "combine combine"
  echo "core cli tileserver src/platform src/tiles src/grid src/warp src/facts src/area src/capabilities src/workers src/project src/run src/upkeep src/job"
}

update() {  # update <root> <ts file>, over the folders of the part being read
  in_root=$1 out_ts=$2; shift 2
  set --
  for f in $folders; do [ -d "$in_root/$f" ] && set -- "$@" "$in_root/$f"; done
  [ $# -gt 0 ] || return 0
  "$LUPDATE" -silent -no-obsolete -locations none -extensions cpp,h \
    -tr-function-alias translate+=Tr,translate+=QTr \
    -source-language zh_TW -target-language en "$@" -ts "$out_ts" 2>&1 \
    | grep -v "Ignoring definition of undeclared qualified class" >&2 || true
}

if [ "${1:-}" = "--check" ]; then
  root=${2:-$ROOT}
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  parts | while read -r part folders; do
    ts=$root/translations/${part}_en.ts
    if [ ! -f "$ts" ]; then
      echo "translations/${part}_en.ts is missing (run scripts/texts.sh)"
      exit 1
    fi
    cp "$ts" "$work/${part}_en.ts"
    update "$root" "$work/${part}_en.ts"
    if ! cmp -s "$ts" "$work/${part}_en.ts"; then
      echo "translations/${part}_en.ts is not up to date with the code (run scripts/texts.sh):"
      diff "$ts" "$work/${part}_en.ts" | head -20
      exit 1
    fi
    if grep -q -e 'type="unfinished"' -e '<translation></translation>' "$ts"; then
      echo "translations/${part}_en.ts: texts without English:"
      grep -A1 '<source>' "$ts" | grep -B1 -e 'unfinished' -e '<translation></translation>' \
        | grep '<source>' | head -20
      exit 1
    fi
  done
  exit $?
fi

parts | while read -r part folders; do
  update "$ROOT" "$ROOT/translations/${part}_en.ts"
done
