#!/usr/bin/env bash
# A whole job of 20,000 stored tiles with 64 workers, driven through the main window on
# Qt's offscreen platform, against curl --parallel (64 at once) over the same URLs in the
# same run; then a long job of 300,000 (empty) tiles through the window, so that the log is
# saved many times as it grows. Prints tiles per second, the longest gap between timer
# ticks and the time of each log save; the last line reads
#   job 20000 tiles, 64 workers: R x curl --parallel, longest tick gap G s, log saves linear
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
bin="$top/build/bin"
work=$(mktemp -d /tmp/qvbench-job.XXXXXX)
server_pid=""
trap 'stop_server; rm -rf "$work"' EXIT
. "$top/bench/lib.sh"

range=(6800 6999 4650 4749 13)  # 200 x 100 tiles at zoom 13
store_tiles "${range[@]}"
start_server --folder "$work/tiles"

"$bin/qvbench_job" "$base" "${range[@]}" 64 "$work/job" > "$work/job.out"
read -r _ n _ workers _ finish _ gap < <(grep '^tiles ' "$work/job.out")
stored=$(find "$work/job/save/Bench" -name '*.jpg' | wc -l)
[ "$stored" -eq "$tiles" ] || { echo "the job stored $stored of $tiles tiles" >&2; exit 1; }
curl_s=$(curl_parallel 64 "$work/curl")

stop_server

# The long job: every answer an empty tile, so that the log, not the fetch, is what grows.
printf '* empty\n' > "$work/rules.txt"
start_server --rules "$work/rules.txt"
# On a memory file system when there is one: the saves' own cost, not the disk's write
# cache, is what this measures (on a disk each save's fsync adds the device's time).
long="$work/long"
[ -w /dev/shm ] && long=$(mktemp -d /dev/shm/qvbench-long.XXXXXX)
"$bin/qvbench_job" "$base" 6000 6599 3000 3499 13 64 "$long" > "$work/long.out"
[ "$long" != "$work/long" ] && rm -rf "$long"
read -r _ longn _ longworkers _ longfinish _ longgap < <(grep '^tiles ' "$work/long.out")
gap=$(awk -v a="$gap" -v b="$longgap" 'BEGIN { print (a > b) ? a : b }')

ours=$(awk -v n="$n" -v s="$workers" 'BEGIN { printf "%.0f", n / s }')
theirs=$(awk -v n="$n" -v s="$curl_s" 'BEGIN { printf "%.0f", n / s }')
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
echo "job: $ours tiles/s until the last worker ended ($workers s; finished after $finish s with the finishing tick)"
echo "curl --parallel 64: $theirs tiles/s ($curl_s s)"
echo "long job: $longn tiles in $longfinish s through the window (in $(dirname "$long"))"
grep '^save ' "$work/long.out" | awk '{ printf "log save: %d lines in %.4f s\n", $2, $3 }'
# The growth exponent of the save time with the log's length (1: linear, 2: quadratic): the
# slope of a least-squares line through (log lines, log seconds) of every save. Saves take
# milliseconds on a loaded 2-core machine, so up to 1.5 counts as linear.
linear=$(grep '^save ' "$work/long.out" | awk '
  { x = log($2); y = log($3); n++; sx += x; sy += y; sxx += x * x; sxy += x * y }
  END {
    if (n < 3) { print "too few log saves"; exit }
    e = (n * sxy - sx * sy) / (n * sxx - sx * sx)
    printf "log saves %s (growth exponent %.2f over %d saves)", (e <= 1.5) ? "linear" : "NOT linear", e, n
  }')
echo "job $n tiles, 64 workers: ${ratio}x curl --parallel, longest tick gap $gap s, $linear"
