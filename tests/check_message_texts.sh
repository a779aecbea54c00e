#!/usr/bin/env bash
# Fails when the main window (src/app) or the command line (cli) decides something by the
# words of a message: a comparison (==, !=, find, starts_with...) with one of the text
# constants (inline constexpr const char* kName = "..." in a header of src/ or cli/), or a
# message cut at its blank line ("\n\n"). Views read the values the controller gives them
# (PressOutcome, RunEnd, the tally), so rewording a message never changes what they do.
set -euo pipefail
# An argument names another tree to check (the self-test gives a wrong one).
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
names=$(grep -rhoE 'constexpr +(const +)?char *\* *k[A-Za-z0-9_]+ *=|constexpr +char +k[A-Za-z0-9_]+ *\[\] *=' \
          --include='*.h' "$top/src" "$top/cli" 2>/dev/null |
        grep -oE 'k[A-Za-z0-9_]+' | sort -u || true)
bad=0
views=()
for folder in src/app cli; do
  [ -d "$top/$folder" ] && views+=("$top/$folder")
done
[ "${#views[@]}" -gt 0 ] || { echo "no src/app nor cli under $top"; exit 1; }
if [ -n "$names" ]; then
  alternatives=$(paste -sd'|' <<<"$names")
  compared="([=!]=[[:space:]]*($alternatives)\\b|\\b($alternatives)[[:space:]]*[=!]=|\\.(r?find|starts_with|ends_with|compare|contains)\\([[:space:]]*($alternatives)\\b)"
  while IFS= read -r hit; do
    name=$(grep -oE "\\b($alternatives)\\b" <<<"${hit#*:*:}" | head -1)
    echo "${hit%%:*}:$(cut -d: -f2 <<<"$hit"): compares with the message text $name"
    bad=1
  done < <(grep -rnE "$compared" --include='*.cpp' --include='*.h' "${views[@]}" | sed "s|^$top/||" || true)
fi
while IFS= read -r hit; do
  echo "${hit%%:*}:$(cut -d: -f2 <<<"$hit"): cuts a message at its blank line"
  bad=1
done < <(grep -rnE '(find|substr)\(.*"\\n\\n"' --include='*.cpp' --include='*.h' "${views[@]}" |
         sed "s|^$top/||" || true)
if [ "$bad" -eq 0 ]; then
  echo "message texts: src/app and cli branch on no message's words"
fi
exit "$bad"
