#!/usr/bin/env bash
# Configures and builds into build/ (the program and its resources land in build/bin). It
# installs nothing: when a Debian package of scripts/packages.txt is missing it names it and
# stops (scripts/setup.sh installs them). Extra arguments go to cmake, for example
#   scripts/build.sh -DBUILD_TESTING=ON -DQV_BUILD_BENCHMARKS=ON
# QV_BUILD_TARGETS="quorvane tileserver" builds only those targets.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
missing=$("$top/scripts/setup.sh" --list-missing)
if [ -n "$missing" ]; then
  echo "Missing Debian packages: $missing" >&2
  echo "Install them with: $top/scripts/setup.sh" >&2
  exit 1
fi
# Ninja when installed (it starts compiling sooner and keeps both cores busy); a folder
# configured before keeps its generator.
generator=()
if [ ! -e "$top/build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake -S "$top" -B "$top/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
targets=()
for t in ${QV_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$top/build" -j "$(nproc)" "${targets[@]}"
