#!/usr/bin/env bash
# A job of N empty tiles (default 1,000,000; a multiple of 1,000) with 64 workers through
# the main window on Qt's offscreen platform, on a disk folder under build/ (never a memory
# file system: the bytes reaching storage are what is measured). Every answer is an empty
# tile, so the log is what grows. The last line reads
#   job N tiles: W MB written for F MB of files (Rx), peak M MB, longest tick gap G s
# W: the bytes the job's process caused to be written (/proc/self/io write_bytes), F: the
# bytes of the files it left (tiles, list, log, project), R = W/F; peak: VmHWM.
# W counts what the file system writes to have the files at all (an inode and a directory
# entry for every empty tile), charged to whichever process dirties those blocks; the line
# before the last gives the bytes the job itself handed to write() calls, against F.
#   bench/bigjob.sh [N]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-1000000}
[ $((n % 1000)) -eq 0 ] && [ "$n" -gt 0 ] || { echo "N must be a positive multiple of 1000" >&2; exit 2; }
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$top/build" -j2 --target qvbench_job tileserver >/dev/null
bin="$top/build/bin"
work=$(mktemp -d "$top/build/qvbench-bigjob.XXXXXX")
server_pid=""
trap 'stop_server; rm -rf "$work"' EXIT
. "$top/bench/lib.sh"

fstype=$(df --output=fstype "$work" | tail -n 1 | tr -d ' ')
case "$fstype" in tmpfs|ramfs) echo "$work is on $fstype: no bytes reach a disk" >&2; exit 1 ;; esac
echo "on $fstype: $(df -h --output=avail "$work" | tail -n 1 | tr -d ' ') free, $(df --output=iavail "$work" | tail -n 1 | tr -d ' ') inodes free"

printf '* empty\n' > "$work/rules.txt"
start_server --rules "$work/rules.txt"
# 1,000 tiles a row at zoom 16 (65,536 a side), as many rows as N needs.
rows=$((n / 1000))
"$bin/qvbench_job" "$base" 30000 30999 20000 $((20000 + rows - 1)) 16 64 "$work/job" > "$work/job.out"
stop_server
read -r _ tiles _ _ _ finish _ gap < <(grep '^tiles ' "$work/job.out")
read -r _ written _ peakkb _ calls < <(grep '^io ' "$work/job.out")
files=$(find "$work/job/save" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
count=$(find "$work/job/save/Bench" -type f | wc -l)
[ "$count" -eq "$tiles" ] || { echo "the job stored $count of $tiles tiles" >&2; exit 1; }
saves=$(grep -c '^save ' "$work/job.out")
longest=$(grep '^save ' "$work/job.out" | awk 'BEGIN { m = 0 } { if ($3 > m) { m = $3; l = $2 } } END { printf "%.4f s (at %d lines)", m, l }')
echo "finished after $finish s; $saves log saves, the longest $longest"
echo "log file: $(stat -c %s "$work/job/save/Bench_log.txt") bytes"
awk -v c="$calls" -v f="$files" 'BEGIN {
  printf "the job handed %.1f MB to write calls for %.1f MB of files (%.2fx)\n", c / 1048576, f / 1048576, c / f }'
awk -v n="$tiles" -v w="$written" -v f="$files" -v p="$peakkb" -v g="$gap" 'BEGIN {
  printf "job %d tiles: %.1f MB written for %.1f MB of files (%.2fx), peak %.1f MB, longest tick gap %.3f s\n",
    n, w / 1048576, f / 1048576, w / f, p / 1024, g }'
