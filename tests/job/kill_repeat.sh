#!/usr/bin/env bash
# Runs the kill-and-resume test N times (default 20): each run kills the job process at six
# random moments and resumes it until it finishes, then checks every file.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
n=${1:-20}
"$top/scripts/build.sh" >/dev/null
log=$(mktemp /tmp/qv-kill-repeat.XXXXXX)
"$top/build/tests/job_kill_test" --gtest_repeat="$n" --gtest_brief=1 > "$log" 2>&1 || true
grep -E 'killed|FAILED|PASSED' "$log" | sort | uniq -c
echo "full output: $log"
! grep -q FAILED "$log"
