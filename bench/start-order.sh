#!/usr/bin/env bash
# Writes app/kestrova_start_order.txt: the program's own functions that a start runs (a cold start
# that shows the palette, ten seconds at rest, the palette hidden and shown again), as callgrind
# sees them while bench_idle drives the program. The link of `kestrova` puts these functions side
# by side at the front of its code, so that a start maps a couple of megabytes of it instead of
# most of its pages. The functions run up to the moment bench_idle reads the memory come first,
# those of the hiding and showing after it: pages of the first kind are all touched by then, and
# kept apart from them the second kind stays unmapped until the palette is first hidden. Run it again after large changes to what the start does; a name that no
# longer exists is skipped by the link, and a function missing from the list only costs a page.
#
#   bench/start-order.sh        needs valgrind; builds kestrova and bench_idle in
#                               $KESTROVA_BUILD_DIR (build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
command -v valgrind >/dev/null || { echo "start-order.sh needs valgrind" >&2; exit 1; }
cmake --build "$build" --parallel "${KESTROVA_JOBS:-3}" --target kestrova bench_idle >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bus=()
if command -v dbus-run-session >/dev/null; then bus=(dbus-run-session --); fi
# At the measuring moment callgrind dumps what it has counted so far (callgrind.PID.1); the rest
# goes to callgrind.PID when the program exits.
KV_BENCH_IDLE_SECONDS=1 \
KV_BENCH_IDLE_WRAPPER="valgrind --tool=callgrind --demangle=no --compress-strings=no --compress-pos=no --dump-instr=no --callgrind-out-file=$work/callgrind.%p" \
KV_BENCH_IDLE_AT_MEASURE="callgrind_control --dump" \
  "${bus[@]}" "$build/bench/bench_idle" >"$work/idle.log" 2>&1 || { cat "$work/idle.log" >&2; exit 1; }
mapfile -t parts < <(ls "$work"/callgrind.*.* 2>/dev/null | sort -V)
mapfile -t finals < <(ls "$work"/callgrind.* | grep -Ev 'callgrind\.[0-9]+\.[0-9]+$')
[ ${#parts[@]} -gt 0 ] || { echo "callgrind wrote no profile at the measuring moment" >&2; exit 1; }
[ -s "${finals[0]}" ] || { echo "callgrind wrote no profile" >&2; exit 1; }
# Function names of the program's own object, once each, without callgrind's recursion marks ('2).
names() {
  awk 'FNR == 1 { own = 0 }
       /^ob=/ { own = ($0 ~ /\/app\/kestrova$/) }
       /^fn=/ && own { f = substr($0, 4); sub(/'"'"'[0-9]+$/, "", f)
                       if (f !~ /^0x/ && f !~ /^\(/ && !(f in seen)) { seen[f] = 1; print f } }' "$@"
}
names "${parts[@]}" "${finals[@]}" > "$root/app/kestrova_start_order.txt"
echo "$(wc -l < "$root/app/kestrova_start_order.txt") functions in app/kestrova_start_order.txt, $(names "${parts[@]}" | wc -l) of them run by the measuring moment" >&2
