#!/usr/bin/env bash
# A job of N tiles (default 1,000,000; a multiple of 1,000) with 64 workers through the main
# window on Qt's offscreen platform, on a disk folder under build/ (never a memory file
# system: the bytes reaching storage are what is measured). Every answer is the same 103-byte
# PNG (one colour, 256 x 256) from a local nginx: the smallest whole picture (an empty answer
# is a failure, never a tile), so the project's own files (list, log, project and the tile
# facts database) weigh as much as they can against the tiles. A line before the last gives
# the database alone under as many records from 64 threads (bench/facts_bench.cpp). The
# last line reads
#   job N tiles: C MB to write calls for F MB of files with the database (C/F x; target
#     1.5x), W MB to disk (W/F x), database D MB, peak M MB, longest tick gap G s
# C: the bytes the job handed to write calls (/proc/self/io wchar); W: the bytes it caused to
# be written to storage (write_bytes); F: the bytes of the files it left (tiles, list, log,
# project, tile facts database); peak: VmHWM. W also counts what the file system writes to
# have the files at all (an inode and a directory entry for every tile), charged to whichever
# process dirties those blocks, so it swings from run to run; the "disk:" line sets it
# against the room the files take on the disk (du).
#   bench/bigjob.sh [N]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-1000000}
[ $((n % 1000)) -eq 0 ] && [ "$n" -gt 0 ] || { echo "N must be a positive multiple of 1000" >&2; exit 2; }
for tool in nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/packages.txt)" >&2; exit 1; }
done
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$top/build" -j2 --target qvbench_job qvbench_facts >/dev/null
bin="$top/build/bin"
work=$(mktemp -d "$top/build/qvbench-bigjob.XXXXXX")
nginx_pid=""
stop_nginx() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  nginx_pid=""
}
trap 'stop_nginx; rm -rf "$work"' EXIT

fstype=$(df --output=fstype "$work" | tail -n 1 | tr -d ' ')
case "$fstype" in tmpfs|ramfs) echo "$work is on $fstype: no bytes reach a disk" >&2; exit 1 ;; esac
echo "on $fstype: $(df -h --output=avail "$work" | tail -n 1 | tr -d ' ') free, $(df --output=iavail "$work" | tail -n 1 | tr -d ' ') inodes free"

mkdir -p "$work/www" "$work/nginx"
python3 - "$work/www/tile.png" <<'PNG'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + bytes(32) for _ in range(256))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n"
    + chunk(b"IHDR", struct.pack(">IIBBBBB", 256, 256, 1, 3, 0, 0, 0))
    + chunk(b"PLTE", bytes([170, 211, 223])) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
PNG
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  types { image/png png; }
  access_log off;
  keepalive_requests 100000000;
  server {
    listen 127.0.0.1:$port;
    location / { root $work/www; try_files /tile.png =404; }
  }
}
CONF
nginx -p "$work/nginx/" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do
  [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/ready")" = 200 ] && break
  sleep 0.1
done
base="http://127.0.0.1:$port/kh?v=20&t="

# 1,000 tiles a row at zoom 16 (65,536 a side), as many rows as N needs.
rows=$((n / 1000))
"$bin/qvbench_job" "$base" 30000 30999 20000 $((20000 + rows - 1)) 16 64 "$work/job" > "$work/job.out"
stop_nginx
read -r _ tiles _ _ _ finish _ gap < <(grep '^tiles ' "$work/job.out")
read -r _ written _ peakkb _ calls < <(grep '^io ' "$work/job.out")
save="$work/job/save"
files=$(find "$save" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
allocated=$(du -s -B1 "$save" | cut -f1)
count=$(find "$save/Bench" -type f | wc -l)
[ "$count" -eq "$tiles" ] || { echo "the job stored $count of $tiles tiles" >&2; exit 1; }
for left in "$save/Bench.tiles.sqlite-wal" "$save/Bench.tiles.sqlite-journal"; do
  [ ! -e "$left" ] || echo "left behind: $left ($(stat -c %s "$left") bytes)"
done
database=$(stat -c %s "$save/Bench.tiles.sqlite")
tilebytes=$(find "$save/Bench" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
saves=$(grep -c '^save ' "$work/job.out")
longest=$(grep '^save ' "$work/job.out" | awk 'BEGIN { m = 0 } { if ($3 > m) { m = $3; l = $2 } } END { printf "%.4f s (at %d lines)", m, l }')
echo "finished after $finish s; $saves log saves, the longest $longest"
# The database alone under the same number of records from 64 threads walking the same way.
"$bin/qvbench_facts" "$work/alone.sqlite" "$tiles" 64 | sed 's/^/database alone: /'
awk -v t="$tilebytes" -v d="$database" -v f="$files" 'BEGIN {
  printf "files: tiles %.1f MB, tile facts database %.1f MB, list, log and project %.1f MB\n",
    t / 1048576, d / 1048576, (f - t - d) / 1048576 }'
awk -v w="$written" -v a="$allocated" 'BEGIN {
  printf "disk: %.1f MB reached it for %.1f MB the files take on it (%.2fx; every tile takes a block and an inode)\n", w / 1048576, a / 1048576, w / a }'
awk -v n="$tiles" -v c="$calls" -v w="$written" -v f="$files" -v d="$database" -v p="$peakkb" -v g="$gap" 'BEGIN {
  printf "job %d tiles: %.1f MB to write calls for %.1f MB of files with the database (%.2fx; target 1.5x), %.1f MB to disk (%.2fx), database %.1f MB, peak %.1f MB, longest tick gap %.3f s\n",
    n, c / 1048576, f / 1048576, c / f, w / 1048576, w / f, d / 1048576, p / 1024, g }'
