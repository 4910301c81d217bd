#!/usr/bin/env bash
# Builds every benchmark, runs each one in turn and prints one Markdown table of their figures:
# what, ours, peer, ratio (ours ÷ peer), target, met. Each benchmark prints its rows as lines
# starting with "@row" (testing/bench_support.h); a benchmark that prints none, or fails, gets a
# row that says so and where its output is. The table also goes to build/bench/results.md.
#
#   bench/run-all.sh [NAME-REGEX]     only the benchmarks whose name (bench_…) matches
#
# Environment: KESTROVA_BUILD_DIR (build/), KESTROVA_JOBS (3), KV_BENCH_BUILD_KESTROVA=1 to build
# the program for the benchmarks that start it (they run anyway once it is built),
# KV_BENCH_TIMEOUT seconds per benchmark (1800), KV_BENCH_FILES files in the file-index tree (200000 here; the benchmark's own
# default is 1,000,000). The X11 benchmarks start their own Xvfb; every benchmark runs inside a
# private session bus when dbus-run-session is installed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
filter=${1:-.}
timeout_s=${KV_BENCH_TIMEOUT:-1800}
export KV_BENCH_FILES=${KV_BENCH_FILES:-200000}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_BENCH=ON >/dev/null || exit 1
fi
mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(bench_[A-Za-z0-9_]*\): .*/\1/p' | grep -v '_autogen' | sort -u | grep -E -- "$filter")
if [ ${#targets[@]} -eq 0 ]; then
  echo "no benchmark matches '$filter' (is KESTROVA_BENCH on?)" >&2
  exit 1
fi

# Benchmarks that start the real program need the kestrova binary, the longest build of all. They
# run when it has been built (or KV_BENCH_BUILD_KESTROVA=1 asks to build it); otherwise each gets
# a row that says what to do.
needs_binary() {
  ninja -C "$build" -t query "bench/$1" | sed -n '/^  input:/,/^  outputs:/p' | grep -Eq '(^|[[:space:]])app/kestrova$'
}
skipped=()
if [ ! -x "$build/app/kestrova" ] && [ "${KV_BENCH_BUILD_KESTROVA:-0}" != 1 ]; then
  kept=()
  for target in "${targets[@]}"; do
    if needs_binary "$target"; then skipped+=("$target"); else kept+=("$target"); fi
  done
  targets=("${kept[@]}")
fi
echo "building ${#targets[@]} benchmarks…" >&2
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$build" --parallel "${KESTROVA_JOBS:-3}" --target "${targets[@]}" >&2 || exit 1
fi

logs="$build/bench/logs"
mkdir -p "$logs"
bus=()
if command -v dbus-run-session >/dev/null; then bus=(dbus-run-session --); fi

rows=()
for target in "${targets[@]}"; do
  binary="$build/bench/$target"
  log="$logs/$target.log"
  echo "running $target…" >&2
  start=$(date +%s)
  (cd "$build/bench" && timeout --kill-after=30 "$timeout_s" "${bus[@]}" "$binary") >"$log" 2>&1
  status=$?
  echo "  $target: exit $status after $(( $(date +%s) - start )) s, output in $log" >&2
  # Google Benchmark colours its console output; its escapes may precede a row.
  mapfile -t found < <(sed -e 's/\x1b\[[0-9;]*m//g' "$log" | sed -n 's/^@row \(| .*\)$/\1/p')
  if [ ${#found[@]} -gt 0 ]; then
    rows+=("${found[@]}")
  fi
  if [ $status -ne 0 ]; then
    rows+=("| $target | exited with status $status (see $log) | — | — | — | **no** |")
  elif [ ${#found[@]} -eq 0 ]; then
    rows+=("| $target | prints no table rows yet (see $log) | — | — | — | — |")
  fi
done

for target in "${skipped[@]}"; do
  rows+=("| $target | not run: needs the kestrova binary (ninja -C $build kestrova, or KV_BENCH_BUILD_KESTROVA=1) | — | — | — | — |")
done

{
  echo "Benchmarks on $(hostname), $(date -u '+%Y-%m-%d %H:%M UTC'); load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
  echo
  echo "| what | ours | peer | ratio | target | met |"
  echo "|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
} | tee "$build/bench/results.md"
