#!/usr/bin/env bash
# Configures and builds into build/ (or $KESTROVA_BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
unity=OFF
if [ "${CI:-}" = "true" ]; then unity=ON; fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_UNITY_BUILD="$unity" -DKESTROVA_BENCH="${KESTROVA_BENCH:-ON}" "$@"
cmake --build "$build" --parallel "${KESTROVA_JOBS:-$(nproc)}"
