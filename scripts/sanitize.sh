#!/usr/bin/env bash
# Builds the tests of worker threads, the event queue, the facts writer and the tile service
# (tests/CMakeLists.txt, QV_SANITIZED_TESTS) twice, under AddressSanitizer with
# UndefinedBehaviorSanitizer in build-asan/ and under ThreadSanitizer in build-tsan/, and runs
# them; the first finding stops its test and fails the script. .ci/run runs it after the suite.
# Arguments choose the builds: scripts/sanitize.sh asan, scripts/sanitize.sh tsan (both by
# default).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

run() {  # name sanitizers [tests left out]
  local dir="$top/build-$1" skip=()
  [ -z "${3:-}" ] || skip=(-E "$3")
  echo "== $1: build ($2)"
  # -O1: the sanitizers' reports stay readable and the build quicker than -O2.
  cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DBUILD_TESTING=ON -DQV_SANITIZE="$2" "${launcher[@]}" >/dev/null
  local began=$SECONDS
  cmake --build "$dir" -j "$(nproc)" --target sanitized_tests
  echo "== $1: built in $((SECONDS - began)) s"
  echo "== $1: tests"
  (cd "$dir" && unset LC_ALL LC_MESSAGES && LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen ctest -L sanitize "${skip[@]}" --output-on-failure -j "$(nproc)" --timeout 900)
}

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/scripts/tsan.supp"

memory='TileClient\.AnAnswerOverTheBodyLimitIsAFailureThatHoldsLittleMemory'
timed='TileFactsWriter\.AFullDiskIsAProblemAndLaterRecordsReturnAtOnce|PoliteJob\.TheSourcesRateHoldsAcrossSixteenWorkers|LaterAnswer\.WithoutAPacerFiveRefusalsInARowStillEndIt|RateLimit\.|LaterAnswer\.ATileRefusedWhileTheServerAnswersOthersIsNotGivenUp'
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(asan tsan)
for b in "${builds[@]}"; do
  case "$b" in
    # Left out: tests that measure memory or time, which the sanitizers multiply (the
    # memory one measures the process's growth; the others' threads run in other tests).
    asan) run asan address,undefined "$memory" ;;
    tsan) run tsan thread "$memory|$timed" ;;
    *) echo "unknown build: $b (asan or tsan)" >&2; exit 2 ;;
  esac
done
