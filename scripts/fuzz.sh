#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs one of them.
#   scripts/fuzz.sh                      # builds every fuzz target and lists them
#   scripts/fuzz.sh frame_reader 600     # runs fuzz_frame_reader for 600 s over its corpus
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_FUZZ_DIR:-$root/build-fuzz}
need=()
for pkg in clang-16 libfuzzer-16-dev libclang-rt-16-dev; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi
CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTROVA_FUZZ=ON -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF ${KESTROVA_ONLY:+-DKESTROVA_ONLY="$KESTROVA_ONLY"}
targets=$(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[a-z0-9_]*\): .*/\1/p' | grep -v '_corpus$' | sort -u)
if [ $# -eq 0 ]; then
  cmake --build "$build" --parallel "${KESTROVA_JOBS:-$(nproc)}" --target $targets
  echo "fuzz targets: $(echo $targets)"
  exit 0
fi
name=$1; seconds=${2:-60}
cmake --build "$build" --parallel "${KESTROVA_JOBS:-$(nproc)}" --target "fuzz_$name"
corpus=$(find "$root" -path "*/fuzz/$name" -type d -not -path "*/build*" | head -n 1)
work=$(mktemp -d)
[ -n "$corpus" ] && cp -r "$corpus"/. "$work"/
exe=$(find "$build" -name "fuzz_$name" -type f -executable | head -n 1)
"$exe" -max_total_time="$seconds" -timeout=10 "$work"
