#!/usr/bin/env bash
# Starts and quits the built program many times on a loaded two-processor machine: pinned to two
# processors with a busy loop on each, on a fresh home (past the first-run window, with notes, AI,
# snippets and extensions on and one extension installed), on an Xvfb display with openbox, a
# session bus and an unlocked GNOME Keyring of its own. Each round opens something users open
# (Settings, the AI chat window, Clipboard History, a note being typed, the palette being typed in,
# an extension command) and quits by SIGTERM, SIGHUP, SIGINT or "Quit Kestrova" typed into the
# palette, in turn. A round fails when the quit does not end with 0 within its bound, leaves a
# core, or leaves the settings process or a worker running; a hang prints its threads (gdb).
# At the end every typed note must be in the notes folder.
#
#   scripts/check-quit-stress.sh [ROUNDS]      (40 by default; KESTROVA_BUILD names the build folder)
stress_scripts=$(cd "$(dirname "$0")" && pwd)
set -uo pipefail

if [ "${KESTROVA_STRESS_INNER:-}" != 1 ]; then
  rounds=${1:-40}
  here=$(cd "$(dirname "$0")" && pwd)
  build=${KESTROVA_BUILD:-$here/../build}
  [ -x "$build/app/kestrova" ] || { echo "no program at $build/app/kestrova" >&2; exit 2; }
  for tool in Xvfb openbox dbus-run-session gnome-keyring-daemon xdotool xclip taskset gdb; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
  done
  display=""
  for _ in $(seq 50); do
    candidate=$((300 + RANDOM % 600))
    [ -e "/tmp/.X$candidate-lock" ] || [ -e "/tmp/.X11-unix/X$candidate" ] || { display=$candidate; break; }
  done
  [ -n "$display" ] || { echo "no free display number" >&2; exit 2; }
  root=$(mktemp -d /tmp/kestrova-quit-stress.XXXXXX)
  mkdir -p "$root/home" "$root/cwd"
  pids=()
  cleanup() { kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; }
  trap cleanup EXIT
  Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >"$root/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  DISPLAY=":$display" openbox --sm-disable >"$root/openbox.log" 2>&1 &
  pids+=($!)
  taskset -c 0 sh -c 'while :; do :; done' &
  pids+=($!)
  taskset -c 1 sh -c 'while :; do :; done' &
  pids+=($!)
  DISPLAY=":$display" KESTROVA_STRESS_INNER=1 KESTROVA_STRESS_ROOT="$root" KESTROVA_STRESS_ROUNDS="$rounds" \
    KESTROVA_STRESS_BINARY="$(cd "$build" && pwd)/app/kestrova" \
    KESTROVA_STRESS_FIXTURE="$(cd "$build" && pwd)/extensions/runtime/script/work/out/fixtures/copy.js" \
    dbus-run-session -- "$0" 2>"$root/session.log"
  status=$?
  echo "logs: $root"
  exit $status
fi

# Inside the test's own session bus.
. "$stress_scripts/quit-stress-rounds.sh"
enter_stress_session
export QT_QPA_PLATFORM=xcb XDG_CURRENT_DESKTOP=openbox DESKTOP_AUTOSTART_ID=test
support=$HOME/.local/share/com.lornquist.kestrova
mkdir -p "$support/extensions/fixture" "$HOME/.config/com.lornquist.kestrova"
: >"$support/onboarded"
cat >"$HOME/.config/com.lornquist.kestrova/com.lornquist.kestrova.json" <<'JSON'
{"format":1,"values":{"extensionsEnabled":{"bool":true},"notesEnabled":{"bool":true},"aiEnabled":{"bool":true},
 "snippetsEnabled":{"bool":true},"launcherShortcutSuggested":{"bool":true}}}
JSON
cat >"$support/extensions/fixture/package.json" <<'JSON'
{"name":"fixture","title":"Fixture","commands":[{"name":"copy","title":"Copy Text","mode":"no-view"}]}
JSON
cp "$KESTROVA_STRESS_FIXTURE" "$support/extensions/fixture/copy.js"
ulimit -c unlimited
cd "$root/cwd" || exit 2


activities=(settings chat clipboard note palette extension)
quits=(TERM HUP INT palette)
failures=0
notes=()
for round in $(seq 0 $((KESTROVA_STRESS_ROUNDS - 1))); do
  activity=${activities[$((round % 6))]}
  how=${quits[$(((round / 6 + round) % 4))]}
  log=$root/round-$round.log
  taskset -c 0,1 "$kestrova" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 300); do grep -q "ready" "$log" && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  case $activity in
    settings) run settings ai; sleep 2 ;;
    chat) run open kestrova://command/ai-chat-window; sleep 2; xdotool type --delay 20 "chat $round" ;;
    clipboard) echo "clip $round" | timeout 2 xclip -selection clipboard; run open kestrova://command/clipboard-history; sleep 1.5 ;;
    note) run open kestrova://command/create-note; sleep 2; xdotool type --delay 15 "noteround$round typed"; notes+=("noteround$round") ;;
    palette) run show; sleep 1; xdotool type --delay 20 "calc" ;;
    extension) run show; sleep 1; xdotool type --delay 30 "copy text"; sleep 1.5; xdotool key Return; sleep 2 ;;
  esac
  mapfile -t kids < <(descendants $pid)
  if [ "$how" = palette ]; then
    run show; sleep 1.2; xdotool key ctrl+a; xdotool type --delay 30 "quit kes"; sleep 1.2
    start=$(date +%s%N); xdotool key Return
  else
    start=$(date +%s%N); kill -"$how" $pid
  fi
  await_quit
  judge_round ""
done
check_notes
