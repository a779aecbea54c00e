#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are missing (with sudo
# when not root). --list-missing only prints their names, installing nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list_only=false
if [ "${1:-}" = "--list-missing" ]; then
  list_only=true
  shift
fi
list=${1:-$here/packages.txt}
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$list")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if $list_only; then
  echo "${missing[*]}"
  exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
