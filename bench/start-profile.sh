#!/usr/bin/env bash
# Counts the instructions a cold start runs on its main thread until its first frame is flushed
# (the end of the first QWidgetRepaintManager::paintAndFlush), each start under callgrind in a
# private Xvfb and a fresh home (onboarded, sixty applications), and prints one row per program:
# the whole count and its parts (the loader's relocations and symbol look-ups, the application
# object, the core's start, the palette shown within it, the first frame's painting), with ours
# against a baseline build when one is given. The bare Qt window of the same form
# (bench/toolkit_floor_window) is counted beside them as a reference, not as a peer: it builds its
# font database and its X11 connection on its main thread, which our start hands to others.
#
# Counts instead of times: two builds compare without the noise of a loaded machine
# (bench_kestrova_start times the real event, and its sittings read a few percent apart even for
# one build). They count work, not the waits on the X server or the disk.
#
#   bench/start-profile.sh [BINARY [BASELINE]]   ours (build/app/kestrova by default) and a
#                                                second build of the program to set it against
#
# Needs valgrind and Xvfb; KESTROVA_BUILD_DIR (build/); KV_PROFILE_FORMS ("compact expanded"; "fresh"
# starts a fresh install, whose first frame is the first-run window's, against the floor's framed
# window); KV_PROFILE_WARM=1 starts each build once in its home before the start counted.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/bench-home.sh"
build=${KESTROVA_BUILD_DIR:-$root/build}
ours=${1:-$build/app/kestrova}
baseline=${2:-}
floor=$build/bench/toolkit_floor_window
forms=${KV_PROFILE_FORMS:-compact expanded}
for tool in valgrind callgrind_annotate Xvfb; do
  command -v "$tool" >/dev/null || { echo "start-profile.sh needs $tool" >&2; exit 1; }
done
for binary in "$ours" "$floor" ${baseline:+"$baseline"}; do
  [ -x "$binary" ] || { echo "no program at $binary (build kestrova and toolkit_floor_window)" >&2; exit 1; }
done

work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: the first free number from 90 on.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
server=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }

# One start under callgrind until its first frame; prints the main thread's profile file.
profile() {
  local binary=$1 form=$2 name=$3
  local home="$work/home-$name-$form" out="$work/$name-$form.cg"
  make_home "$home" "$form"
  local arguments=()
  if [ "$binary" = "$floor" ]; then
    arguments=("$form")
    [ "$form" = fresh ] && arguments=(framed)
  fi
  # KV_PROFILE_WARM=1: a start as a user's later one, whose stores find the files an earlier start
  # made (the quicklinks' database is opened, not only planned); not for a fresh install.
  if [ "${KV_PROFILE_WARM:-}" = 1 ] && [ "$form" != fresh ] && [ "$binary" != "$floor" ]; then
    DISPLAY=":$display" HOME="$home" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb \
      timeout -s TERM 3 "$binary" >/dev/null 2>&1
  fi
  DISPLAY=":$display" HOME="$home" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb \
    valgrind --tool=callgrind --separate-threads=yes --dump-instr=no \
      "--dump-after=QWidgetRepaintManager::paintAndFlush*" --callgrind-out-file="$out" \
      "$binary" "${arguments[@]}" >"$work/$name-$form.log" 2>&1 &
  local run=$!
  # The dump at the first frame is written as part 1 of each thread; the main thread is the first.
  for _ in $(seq 1200); do
    [ -s "$out.1-01" ] && grep -q '^totals:' "$out.1-01" && break
    kill -0 "$run" 2>/dev/null || break
    sleep 0.1
  done
  # A job a script starts in the background ignores SIGINT; the program ends at SIGTERM, and
  # what callgrind writes then is not read.
  kill -TERM "$run" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$run" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$run" 2>/dev/null
  wait "$run" 2>/dev/null
  [ -s "$out.1-01" ] || { echo "no first frame from $binary ($form): see $work/$name-$form.log" >&2; return 1; }
  echo "$out.1-01"
}

# Inclusive instructions of the functions matching each pattern, in the file's totals' order.
inclusive() {
  local file=$1; shift
  local listing
  listing=$(callgrind_annotate --inclusive=yes --threshold=100 "$file" 2>/dev/null)
  echo "$listing" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print "total", $1; exit }'
  for pattern in "$@"; do
    echo "$listing" | awk -v p="$pattern" '$1 ~ /^[0-9,]+$/ && index($0, p) { gsub(",", "", $1); print p, $1; exit }'
  done
}

figure() { awk -v k="$2" '$1 == k { print $2; found = 1 } END { if (!found) print 0 }' "$1"; }
millions() { awk -v n="$1" 'BEGIN { printf "%.1f M", n / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f×", a / b; else print "—" }'; }

# The floor does on its main thread what our start hands to other threads (the font database,
# the X11 connection of its own), so its count is a reference, not a peer: the ratio compares
# our program with the baseline build given.
echo "| form | program | main thread to first frame | loader | application object | core start | palette shown | first frame painted | against the baseline |"
echo "|---|---|---|---|---|---|---|---|---|"
row() {
  local form=$1 name=$2 file=$3 against=$4
  local total
  total=$(figure "$file" total)
  local cells=()
  for key in dl_main "QApplication::QApplication(int" "kv::AppCore::start(bool)" "kv::PaletteWindowController::show()" \
             "QWidgetRepaintManager::paintAndFlush()"; do
    local value
    value=$(figure "$file" "$key")
    if [ "$value" = 0 ]; then cells+=("—"); else cells+=("$(millions "$value")"); fi
  done
  local compared="—"
  [ -n "$against" ] && compared=$(ratio "$total" "$against")
  echo "| $form | $name | $(millions "$total") | ${cells[0]} | ${cells[1]} | ${cells[2]} | ${cells[3]} | ${cells[4]} | $compared |"
}
for form in $forms; do
  for side in "floor:$floor" "ours:$ours" ${baseline:+"baseline:$baseline"}; do
    name=${side%%:*} binary=${side#*:}
    file=$(profile "$binary" "$form" "$name") || exit 1
    inclusive "$file" dl_main "QApplication::QApplication(int" "kv::AppCore::start(bool)" \
      "kv::PaletteWindowController::show()" "QWidgetRepaintManager::paintAndFlush()" >"$work/$name-$form.txt"
  done
  base_total=""
  [ -n "$baseline" ] && base_total=$(figure "$work/baseline-$form.txt" total)
  row "$form" "toolkit floor" "$work/floor-$form.txt" ""
  row "$form" ours "$work/ours-$form.txt" "$base_total"
  [ -n "$baseline" ] && row "$form" baseline "$work/baseline-$form.txt" ""
done
