#!/usr/bin/env bash
# Builds the libFuzzer targets (AddressSanitizer and UndefinedBehaviorSanitizer) with clang into
# build-fuzz/ and runs them.
#   scripts/fuzz.sh                      # builds every fuzz target and lists them
#   scripts/fuzz.sh frame_reader 600     # runs fuzz_frame_reader for 600 s over its corpus
#   scripts/fuzz.sh --all 120            # runs every target in turn, 120 s each
#   scripts/fuzz.sh --corpus frame_reader # prints the folder of the target's seeds
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_FUZZ_DIR:-$root/build-fuzz}
jobs=${KESTROVA_JOBS:-$(nproc)}

# The seeds of a target: the folder its CMake declaration names (written at configure time as
# fuzz_<name>.corpus), else a folder fuzz/<name> in the tree.
corpus_of() {
  local name=$1 declared
  # Tests running beside it create and remove files in the build tree while find walks it: a
  # folder gone under it is no reason to fail.
  declared=$(find "$build" -name "fuzz_$name.corpus" -type f 2>/dev/null | head -n 1 || true)
  if [ -n "$declared" ]; then
    head -n 1 "$declared"
  else
    find "$root" -path "*/fuzz/$name" -type d -not -path "$root/build*" | head -n 1
  fi
}
if [ "${1:-}" = "--corpus" ]; then
  corpus_of "$2"
  exit 0
fi
need=()
for pkg in clang-16 libfuzzer-16-dev libclang-rt-16-dev; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi
CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTROVA_FUZZ=ON -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF ${KESTROVA_ONLY:+-DKESTROVA_ONLY="$KESTROVA_ONLY"} >/dev/null
mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[a-z0-9_]*\): .*/\1/p' \
  | grep -v -e '_corpus$' -e '_autogen' | sort -u)

# A crashing input is kept in build-fuzz/artifacts/<name>/ (libFuzzer would otherwise write it
# into whatever folder the script was started from).
run_one() {
  local name=$1 seconds=$2 corpus work exe artifacts status=0
  corpus=$(corpus_of "$name")
  work=$(mktemp -d)
  [ -n "$corpus" ] && cp -r "$corpus"/. "$work"/
  exe=$(find "$build" -name "fuzz_$name" -type f -executable | head -n 1)
  artifacts="$build/artifacts/$name"
  mkdir -p "$artifacts"
  echo "== fuzz_$name for $seconds s"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$exe" -max_total_time="$seconds" -timeout=10 \
    -artifact_prefix="$artifacts/" "$work" || status=$?
  rm -rf "$work"
  return $status
}

if [ $# -eq 0 ]; then
  cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
  echo "fuzz targets: ${targets[*]}"
  exit 0
fi
if [ "$1" = "--all" ]; then
  seconds=${2:-60}
  cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
  # One target's crash does not keep the others from running; the summary names every failure.
  failed=()
  for target in "${targets[@]}"; do run_one "${target#fuzz_}" "$seconds" || failed+=("$target"); done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "failed: ${failed[*]} (inputs in $build/artifacts/)" >&2
    exit 1
  fi
  echo "all ${#targets[@]} fuzz targets ran $seconds s without a failure"
  exit 0
fi
name=$1
cmake --build "$build" --parallel "$jobs" --target "fuzz_$name"
run_one "$name" "${2:-60}"
