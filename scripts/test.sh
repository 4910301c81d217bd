#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; ends with ctest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
start=$(date +%s)
"$root/scripts/build.sh"
built=$(date +%s)
echo "build took $((built - start)) s"
cd "$build"
ctest --output-on-failure --parallel "${KESTROVA_JOBS:-$(nproc)}" --timeout 600
echo "tests took $(( $(date +%s) - built )) s"
