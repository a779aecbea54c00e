#!/usr/bin/env bash
# The repair of a project of 100,000 tiles of which 5,000 are bad (missing, empty, the blank
# picture, cut short: 1,250 each), against the local tile service over the same pictures:
# how long the look at the folder takes, and how the fetch of the 5,000 compares with
# curl --parallel fetching the same 5,000 URLs with as many connections (16) as workers.
# Targets: the scan under 5 s, the fetch at least 0.9x curl's speed. The tiles were just
# written, so the scan reads them from the page cache, as a repair right after a job would;
# run as root, a last round drops the cache first and prints that scan too.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
bin="$top/build/bin"
work=$(mktemp -d /tmp/qvbench-repair.XXXXXX)
server_pid=""
trap 'stop_server; rm -rf "$work"' EXIT
. "$top/bench/lib.sh"

range=(6600 6999 4500 4749 13)  # 400 x 250
threads=16
"$bin/qvbench_workers" keys "${range[@]}" > "$work/keys.txt"
total=$(wc -l < "$work/keys.txt")
mkdir -p "$work/tiles" "$work/samples" "$work/project/Big"
# 20 distinct rendered pictures; every tile (served and stored) is a link to one of them.
start_server
head -n 20 "$work/keys.txt" | { i=0; while read -r key _ _; do
  curl -s -o "$work/samples/$i.jpg" "${base}$key"; i=$((i + 1)); done; }
stop_server
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
for n, line in enumerate(open(work + "/keys.txt")):
    key, x, y = line.split()
    sample = "%s/samples/%d.jpg" % (work, n % 20)
    os.link(sample, "%s/tiles/%s.jpg" % (work, key))
    os.link(sample, "%s/project/Big/%s_%s.jpg" % (work, x, y))
PY
"$bin/qvbench_repair" project "$work/project" Big "${range[@]}" "$threads"

# Every 20th tile is bad, in four kinds taking turns.
awk 'NR % 20 == 0' "$work/keys.txt" > "$work/bad.txt"
bad=$(wc -l < "$work/bad.txt")
spoil() {
  python3 - "$work" "$top/resources/blankimg/blank.jpg" <<'PY'
import os, sys
work, blank = sys.argv[1], open(sys.argv[2], "rb").read()
for i, line in enumerate(open(work + "/bad.txt")):
    _, x, y = line.split()
    f = "%s/project/Big/%s_%s.jpg" % (work, x, y)
    head = open(f, "rb").read(400) if os.path.exists(f) else b"\xff\xd8\xff"
    if os.path.exists(f):
        os.unlink(f)
    kind = i % 4
    if kind:
        open(f, "wb").write([b"", blank, head][kind - 1])
PY
}

# Five rounds (the machine is shared: medians); each side starts with a fresh tile service
# (no picture in its memory yet).
scans=() fetches=() curls=()
for round in $(seq "${QV_BENCH_ROUNDS:-5}"); do
  spoil
  start_server --folder "$work/tiles"
  read -r scan fetch found stored < <("$bin/qvbench_repair" run "$base" "$work/project/Big.vexa")
  stop_server
  [ "$found" -eq "$bad" ] && [ "$stored" -eq "$bad" ] ||
    { echo "the repair found $found and stored $stored of $bad bad tiles" >&2; exit 1; }
  while read -r key x y; do
    cmp -s "$work/project/Big/${x}_${y}.jpg" "$work/tiles/$key.jpg" ||
      { echo "tile ${x}_${y} is not the service's after the repair" >&2; exit 1; }
  done < "$work/bad.txt"
  cp "$work/bad.txt" "$work/keys.txt"
  curl=$(curl_from_fresh_server "$threads" "$work/curl-out" "$bad") || exit 1
  echo "round $round: scan $scan s, repair fetch $fetch s, curl --parallel $curl s"
  scans+=("$scan") fetches+=("$fetch") curls+=("$curl")
done

# Once more with the page cache dropped first (root only): the scan as a repair days after
# the job would see it.
if [ -w /proc/sys/vm/drop_caches ]; then
  spoil
  start_server --folder "$work/tiles"
  sync
  echo 3 > /proc/sys/vm/drop_caches
  read -r cold _ _ _ < <("$bin/qvbench_repair" run "$base" "$work/project/Big.vexa")
  stop_server
  echo "scan with a cold page cache: $cold s"
fi

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
scan=$(median "${scans[@]}")
ratio=$(awk -v c="$(median "${curls[@]}")" -v f="$(median "${fetches[@]}")" 'BEGIN { printf "%.2f", c / f }')
echo "repair $total tiles, $bad bad: scan $scan s (target 5 s), fetch ${ratio}x curl --parallel on the same $bad URLs (target 0.9x)"
