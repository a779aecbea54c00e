#!/usr/bin/env bash
# A whole job of 20,000 stored tiles (real pictures) with 64 workers, driven through the main
# window on Qt's offscreen platform, against curl --parallel (64 at once) over the same URLs:
# ROUNDS rounds (default 5), each side with a fresh tile service (so that neither finds the
# other's tiles in the service's memory) and the order swapped every round; the ratio is of
# the medians. Then a long job of 300,000 tiles (real pictures too) through the window, so
# that the log is saved many times as it grows. Prints tiles per second, the window thread's
# CPU, the longest gap between timer ticks and the time of each log save; the last line reads
#   job 20000 tiles, 64 workers: R x curl --parallel (target 0.9x), longest tick gap G s
#   (L s past the 1 s tick, target < 1 s), log saves linear
# where G is the longest time between the starts of two ticks of the 1-second timer (of
# every round and the long job) and L how much of it was lateness.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
bin="$top/build/bin"
work=$(mktemp -d /tmp/qvbench-job.XXXXXX)
server_pid=""
long=""
trap 'stop_server; rm -rf "$work" ${long:+"$long"}' EXIT
. "$top/bench/lib.sh"

range=(6800 6999 4650 4749 13)  # 200 x 100 tiles at zoom 13
store_tiles "${range[@]}"
rounds=${ROUNDS:-5}

window_job() {
  rm -rf "$work/job"
  start_server --folder "$work/tiles"
  if ! "$bin/qvbench_job" "$base" "${range[@]}" 64 "$work/job" > "$work/job.out"; then
    # Says what became of the tile service, the usual cause on a crowded machine.
    echo "the tile service's output:" >&2; tail -n 5 "$work/server.out" >&2
    kill -0 "$server_pid" 2>/dev/null || echo "the tile service had ended" >&2
    exit 1
  fi
  stop_server
  local stored
  stored=$(find "$work/job/save/Bench" -name '*.jpg' | wc -l)
  [ "$stored" -eq "$tiles" ] || { echo "the job stored $stored of $tiles tiles" >&2; exit 1; }
}
curl_job() {
  rm -rf "$work/curl"
  start_server --folder "$work/tiles"
  curl_s=$(curl_parallel 64 "$work/curl")
  stop_server
  [ "$(ls "$work/curl" | wc -l)" -eq "$tiles" ] || { echo "curl stored too few tiles" >&2; exit 1; }
}
ours=() theirs=() gaps=() cpus=()
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then window_job; curl_job; else curl_job; window_job; fi
  read -r _ n _ workers _ finish _ gap < <(grep '^tiles ' "$work/job.out")
  read -r _ _ wcpu _ pcpu < <(grep '^cpu ' "$work/job.out")
  echo "round $round: window $workers s (finished after $finish s with the finishing tick;" \
    "CPU: window thread $wcpu s, process $pcpu s), curl --parallel 64 $curl_s s, longest tick gap $gap s"
  ours+=("$workers") theirs+=("$curl_s") gaps+=("$gap") cpus+=("$wcpu")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ours_s=$(median "${ours[@]}") theirs_s=$(median "${theirs[@]}")
gap=$(printf '%s\n' "${gaps[@]}" | sort -g | tail -n 1)

# The long job: 300,000 tiles, so that the log is saved many times as it grows. Every answer
# a real picture too (an empty answer is a failed tile now): hard links to the 20 samples, so
# that the folder costs directory entries only.
mkdir -p "$work/longtiles"
"$bin/qvbench_workers" keys 6000 6599 3000 3499 13 | python3 -c '
import os, sys
samples = [os.path.join(sys.argv[1], "samples", "%d.jpg" % i) for i in range(20)]
for i, line in enumerate(sys.stdin):
    os.link(samples[i % 20], os.path.join(sys.argv[1], "longtiles", line.split()[0] + ".jpg"))
' "$work"
start_server --folder "$work/longtiles"
# On a memory file system when there is one: the saves' own cost, not the disk's write
# cache, is what this measures (on a disk each save's fsync adds the device's time).
long="$work/long"
[ -w /dev/shm ] && long=$(mktemp -d /dev/shm/qvbench-long.XXXXXX)
"$bin/qvbench_job" "$base" 6000 6599 3000 3499 13 64 "$long" > "$work/long.out"
stop_server
longfs=$(df --output=fstype "$long" | tail -n 1 | tr -d ' ')
rm -rf "$long"
long=""
read -r _ longn _ longworkers _ longfinish _ longgap < <(grep '^tiles ' "$work/long.out")
gap=$(awk -v a="$gap" -v b="$longgap" 'BEGIN { print (a > b) ? a : b }')
# Ticks are a second apart: what counts is how late the latest one came.
late=$(awk -v g="$gap" 'BEGIN { l = g - 1; printf "%.3f", (l > 0) ? l : 0 }')

ratio=$(awk -v a="$ours_s" -v b="$theirs_s" 'BEGIN { printf "%.2f", b / a }')
echo "job (median of $rounds): $(awk -v n="$n" -v s="$ours_s" 'BEGIN { printf "%.0f", n / s }') tiles/s until the last worker ended ($ours_s s), window thread CPU $(median "${cpus[@]}") s"
echo "curl --parallel 64 (median of $rounds): $(awk -v n="$n" -v s="$theirs_s" 'BEGIN { printf "%.0f", n / s }') tiles/s ($theirs_s s)"
echo "long job: $longn tiles in $longfinish s through the window (on $longfs)"
grep '^save ' "$work/long.out" | awk '{ printf "log save: %d lines in %.6f s\n", $2, $3 }'
# The growth exponent of the save time with the log's length (1: linear, 2: quadratic): the
# slope of a least-squares line through (log lines, log seconds) of every save. Saves take
# milliseconds on a loaded 2-core machine, so up to 1.5 counts as linear.
# A save under a microsecond (nothing new to append) has no logarithm: left out.
linear=$(grep '^save ' "$work/long.out" | awk '
  $3 > 0 { x = log($2); y = log($3); n++; sx += x; sy += y; sxx += x * x; sxy += x * y }
  END {
    if (n < 3) { print "too few log saves"; exit }
    e = (n * sxy - sx * sy) / (n * sxx - sx * sx)
    printf "log saves %s (growth exponent %.2f over %d saves)", (e <= 1.5) ? "linear" : "NOT linear", e, n
  }')
echo "job $n tiles, 64 workers: ${ratio}x curl --parallel (target 0.9x), longest tick gap $gap s ($late s past the 1 s tick, target < 1 s), $linear"
