#!/usr/bin/env bash
# Runs the kill-and-resume test and the full-disk job test N times each (default 20): each
# kill run kills the job process at six random moments and resumes it until it finishes;
# each full-disk run fills the job's disk at a random moment, then resumes it with room
# again. Both check every file. The full-disk test needs root (it mounts a small tmpfs).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
n=${1:-20}
"$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON >/dev/null
log=$(mktemp /tmp/qv-kill-repeat.XXXXXX)
"$top/build/tests/job_kill_test" --gtest_repeat="$n" --gtest_brief=1 > "$log" 2>&1 || true
grep -E 'killed|FAILED|PASSED|SKIPPED' "$log" | sort | uniq -c
echo "full output: $log"
! grep -q FAILED "$log"
