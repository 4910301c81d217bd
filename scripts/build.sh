#!/usr/bin/env bash
# Configures and builds into build/ (or $KESTROVA_BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
unity=OFF
flags="-O2 -g -DNDEBUG"
# CI builds once from a clean clone and reads no core dumps: unity files, and no
# debug info, which is most of the build's gigabytes on disk and of its link time.
if [ "${CI:-}" = "true" ]; then unity=ON; flags="-O2 -DNDEBUG"; fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_UNITY_BUILD="$unity" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DKESTROVA_BENCH="${KESTROVA_BENCH:-ON}" -DKESTROVA_TESTS="${KESTROVA_TESTS:-ON}" "$@"
cmake --build "$build" --parallel "${KESTROVA_JOBS:-$(nproc)}"
