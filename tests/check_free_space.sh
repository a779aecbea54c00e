#!/usr/bin/env bash
# Fails unless exactly one file of the programs' sources reads the free space of a disk
# (statvfs, statfs, std::filesystem::space, QStorageInfo): every "is there room" check goes
# through that one file's function and its one rule.
set -euo pipefail
# An argument names another tree to check (the self-test gives a wrong one).
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
folders=()
for folder in src cli mapviewer combine tileserver bench; do
  [ -d "$top/$folder" ] && folders+=("$top/$folder")
done
readers=$(grep -rlE '^[^/]*(\b(f?statv?fs(64)?)[[:space:]]*\(|filesystem::space[[:space:]]*\(|\bQStorageInfo\b)' \
            --include='*.h' --include='*.cpp' "${folders[@]}" | sed "s|^$top/||" | sort || true)
count=$(grep -c . <<<"$readers" || true)
if [ "$count" -ne 1 ]; then
  echo "free space is read in $count files, not one:"
  sed 's/^/  /' <<<"$readers"
  exit 1
fi
echo "free space: read in $readers alone"
