#!/usr/bin/env bash
# Every command on the PATH has a manual page that formats without a warning and names
# every option its --help prints. Arguments: the man/ folder, then program:command pairs
# of the built programs.
set -euo pipefail
pages=$1
shift
status=0
for pair in "$@"; do
  program=${pair%%:*}
  command=${pair#*:}
  page="$pages/$command.1"
  if [ ! -f "$page" ]; then
    echo "$command: no manual page $page"
    status=1
    continue
  fi
  warnings=$(preconv "$page" | groff -man -Tutf8 -ww -z 2>&1 || true)
  if [ -n "$warnings" ]; then
    echo "$page: $warnings"
    status=1
  fi
  text=$(preconv "$page" | groff -man -Tutf8 2>/dev/null | sed 's/.\x08//g')
  for option in $(QT_QPA_PLATFORM=offscreen "$program" --help 2>&1 | grep -oE '(^|[ ,])--[a-z][a-z-]*' | tr -d ' ,' | sort -u); do
    if ! grep -qF -- "$option" <<<"$text"; then
      echo "$page: $option of '$command --help' is not in the page"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "manual pages: $# commands, every --help option in its page"
exit $status
