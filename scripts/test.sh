#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks included, any compiler
# warning failing the build) and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON -DQV_WARNINGS_AS_ERRORS=ON
cd "$top/build"
# Twice as many tests as cores: about half of the tests' time is waiting (servers that hold
# their answers on purpose, timers), not computing.
# The tests know the texts of the default language; those of another language set their
# own locale, which no LC_ALL or LC_MESSAGES of the caller may override.
unset LC_ALL LC_MESSAGES
export LANG=C.UTF-8
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$((2 * $(nproc)))" --timeout 600
