#!/usr/bin/env bash
# Fails when code outside src/ui/BackgroundTask.h names a QFutureWatcher (a "new
# QFutureWatcher", one held as a member, its header): work off the window's thread goes
# through BackgroundTask, which alone drops a superseded answer and delivers it to the thread
# that asked. Comments may name the class.
set -euo pipefail
# An argument names another tree to check (the self-test gives a wrong one).
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
allowed=src/ui/BackgroundTask.h
if [ ! -d "$top/src" ]; then
  echo "$top has no src/ to check"
  exit 1
fi
bad=0
# The programs' and benchmarks' sources; tests/ holds the self-test's wrong tree.
folders=()
for folder in src cli mapviewer combine tileserver bench; do
  if [ -d "$top/$folder" ]; then folders+=("$top/$folder"); fi
done
hits=
if [ "${#folders[@]}" -gt 0 ]; then
  hits=$(grep -rnE --include='*.h' --include='*.cpp' '\bQFutureWatcher' "${folders[@]}" || true)
fi
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  file=${file#"$top"/}
  [ "$file" = "$allowed" ] && continue
  # What is left of the line once a comment is cut off; a block comment's lines start with *.
  code=${text%%//*}
  if [[ "$code" =~ ^[[:space:]]*(\*|/\*) ]] || ! grep -qE '\bQFutureWatcher' <<<"$code"; then
    continue
  fi
  if grep -qE '\bnew[[:space:]]+QFutureWatcher\b' <<<"$code"; then
    echo "$file:$line makes a new QFutureWatcher: use BackgroundTask ($allowed)"
  else
    echo "$file:$line uses a QFutureWatcher: use BackgroundTask ($allowed)"
  fi
  bad=1
done <<<"$hits"
if [ "$bad" -eq 0 ]; then
  echo "background tasks: no QFutureWatcher outside $allowed"
fi
exit "$bad"
