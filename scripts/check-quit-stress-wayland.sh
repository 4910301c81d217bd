#!/usr/bin/env bash
# The quit loop of check-quit-stress.sh under a headless sway, the program a Wayland client:
# pinned to two processors with a busy loop on each, on a fresh home (notes, AI, snippets and
# extensions on, one extension installed), with a session bus and an unlocked GNOME Keyring of
# its own. Each round opens something users open (Settings, the AI chat window, a note being
# typed, an extension command run from the palette, an extension link's question, the palette
# being typed in) and quits by SIGTERM, SIGHUP, SIGINT or "Quit Kestrova" typed into the palette,
# in turn. A round fails when the quit does not end with 0 within its bound, leaves a core, or
# leaves the settings process or a worker running; a hang prints its threads (gdb), a quit over
# 2 s says so. At the end every typed note must be in the notes folder. Keys go through sway's
# virtual keyboard (ninja kestrova_wayland_keys builds the tool). sway refuses to run as root:
# under root it runs as nobody. KESTROVA_STRESS_DESKTOP=gnome runs the same loop under a headless
# GNOME Shell, its keys typed through a remote-desktop session of Mutter's held for the whole run.
#
#   scripts/check-quit-stress-wayland.sh [ROUNDS]      (24 by default; KESTROVA_BUILD names the build folder)
stress_scripts=$(cd "$(dirname "$0")" && pwd)
set -uo pipefail

if [ "${KESTROVA_STRESS_INNER:-}" != 1 ]; then
  rounds=${1:-24}
  here=$(cd "$(dirname "$0")" && pwd)
  build=$(cd "${KESTROVA_BUILD:-$here/../build}" && pwd)
  [ -x "$build/app/kestrova" ] || { echo "no program at $build/app/kestrova" >&2; exit 2; }
  [ -x "$build/testing/kestrova_wayland_keys" ] || { echo "no $build/testing/kestrova_wayland_keys: ninja -C $build kestrova_wayland_keys" >&2; exit 2; }
  desktop=${KESTROVA_STRESS_DESKTOP:-sway}
  tools=(dbus-run-session gnome-keyring-daemon taskset gdb)
  if [ "$desktop" = gnome ]; then tools+=(gnome-shell gdbus dbus-daemon); else tools+=(sway swaymsg setpriv); fi
  for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
  done
  root=$(mktemp -d /tmp/kestrova-quit-stress-wayland.XXXXXX)
  chmod 755 "$root"
  mkdir -p "$root/home" "$root/cwd" "$root/sway"
  chmod 700 "$root/sway"
  echo "xwayland disable" >"$root/sway/config"
  run_sway=(sway -c "$root/sway/config")
  if [ "$(id -u)" = 0 ]; then
    chown -R 65534:65534 "$root/sway"
    run_sway=(setpriv --reuid=65534 --regid=65534 --clear-groups "${run_sway[@]}")
  fi
  pids=()
  cleanup() { kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; }
  trap cleanup EXIT
  if [ "$desktop" = sway ]; then
    env -u DISPLAY -u WAYLAND_DISPLAY -u SWAYSOCK XDG_RUNTIME_DIR="$root/sway" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
      WLR_RENDERER=pixman "${run_sway[@]}" >"$root/sway.log" 2>&1 &
    pids+=($!)
    socket="" ipc=""
    for _ in $(seq 100); do
      socket=$(ls "$root"/sway/wayland-? 2>/dev/null | head -1)
      ipc=$(ls "$root"/sway/sway-ipc.*.sock 2>/dev/null | head -1)
      [ -n "$socket" ] && [ -n "$ipc" ] && break
      sleep 0.1
    done
    [ -n "$socket" ] && [ -n "$ipc" ] || { echo "sway did not come up: $root/sway.log" >&2; exit 2; }
  else
    socket=$root/gnome/wayland-kv ipc=""
  fi
  taskset -c 0 sh -c 'while :; do :; done' &
  pids+=($!)
  taskset -c 1 sh -c 'while :; do :; done' &
  pids+=($!)
  HOME=$root/home KESTROVA_STRESS_INNER=1 KESTROVA_STRESS_DESKTOP="$desktop" KESTROVA_STRESS_ROOT="$root" KESTROVA_STRESS_ROUNDS="$rounds" \
    KESTROVA_STRESS_SOCKET="$socket" SWAYSOCK="$ipc" KESTROVA_STRESS_BINARY="$build/app/kestrova" \
    KESTROVA_STRESS_KEYS="$build/testing/kestrova_wayland_keys" \
    KESTROVA_STRESS_FIXTURE="$build/extensions/runtime/script/work/out/fixtures/copy.js" \
    dbus-run-session -- "$0" 2>"$root/session.log"
  status=$?
  echo "logs: $root"
  exit $status
fi

# Inside the test's own session bus.
. "$stress_scripts/quit-stress-rounds.sh"
enter_stress_session
unset DISPLAY
desktop=sway
if [ "$KESTROVA_STRESS_DESKTOP" = gnome ]; then
  desktop=GNOME
  # GNOME Shell on its own bus stand-in for the system bus (it asks logind there), in a home of its own.
  shell_home=$root/gnome
  mkdir -p "$shell_home/config" && chmod 700 "$shell_home"
  dbus-daemon --session --nofork --print-address >"$root/system-bus.address" 2>/dev/null &
  system_bus=$!
  for _ in $(seq 50); do [ -s "$root/system-bus.address" ] && break; sleep 0.1; done
  env -u WAYLAND_DISPLAY -u SWAYSOCK HOME="$shell_home" XDG_RUNTIME_DIR="$shell_home" XDG_CONFIG_HOME="$shell_home/config" \
    XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME DBUS_SYSTEM_BUS_ADDRESS="$(head -1 "$root/system-bus.address")" \
    XDG_DATA_DIRS=/usr/local/share:/usr/share XDG_CONFIG_DIRS=/etc/xdg \
    gnome-shell --headless --wayland --wayland-display=wayland-kv --virtual-monitor 1600x1000 >"$root/gnome-shell.log" 2>&1 &
  shell=$!
  trap 'exec 3>&- 4<&-; kill $shell $system_bus 2>/dev/null; wait 2>/dev/null' EXIT
  for _ in $(seq 300); do [ -S "$KESTROVA_STRESS_SOCKET" ] && break; sleep 0.1; done
  [ -S "$KESTROVA_STRESS_SOCKET" ] || { echo "GNOME Shell did not come up: $root/gnome-shell.log"; exit 2; }
  for _ in $(seq 300); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
      string:org.gnome.Mutter.RemoteDesktop 2>/dev/null | grep -q 'boolean true' && break
    sleep 0.1
  done
  # It opens on its overview, as at a login, which keeps the keyboard from every window.
  for _ in $(seq 60); do
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method org.freedesktop.DBus.Properties.Get \
      org.gnome.Shell OverviewActive 2>/dev/null | grep -q true || break
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method org.freedesktop.DBus.Properties.Set \
      org.gnome.Shell OverviewActive "<false>" >/dev/null 2>&1
    sleep 0.5
  done
  # The seat's keyboard, for as long as the run lasts; each line typed is answered.
  mkfifo "$root/keys.in" "$root/keys.out"
  "$KESTROVA_STRESS_KEYS" --mutter <"$root/keys.in" >"$root/keys.out" 2>"$root/keys.log" &
  exec 3>"$root/keys.in" 4<"$root/keys.out"
fi
export QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=$KESTROVA_STRESS_SOCKET XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=$desktop \
  DESKTOP_AUTOSTART_ID=test
support=$HOME/.local/share/com.lornquist.kestrova
mkdir -p "$support/extensions/fixture" "$HOME/.config/com.lornquist.kestrova"
: >"$support/onboarded"
cat >"$HOME/.config/com.lornquist.kestrova/com.lornquist.kestrova.json" <<'JSON'
{"format":1,"values":{"extensionsEnabled":{"bool":true},"notesEnabled":{"bool":true},"aiEnabled":{"bool":true},
 "snippetsEnabled":{"bool":true},"launcherShortcutSuggested":{"bool":true}}}
JSON
cat >"$support/extensions/fixture/package.json" <<'JSON'
{"name":"fixture","title":"Fixture","author":"tester","commands":[{"name":"copy","title":"Copy Text","mode":"no-view"}]}
JSON
cp "$KESTROVA_STRESS_FIXTURE" "$support/extensions/fixture/copy.js"
ulimit -c unlimited
cd "$root/cwd" || exit 2

if [ "$desktop" = GNOME ]; then
  keys() {
    local line answer
    for line in "delay 25" "$@"; do printf '%s\n' "$line" >&3; read -r -t 60 answer <&4; done
  }
  shown() { echo -; }
else
  keys() { printf '%s\n' "delay 25" "$@" | "$KESTROVA_STRESS_KEYS" "$KESTROVA_STRESS_SOCKET" >/dev/null 2>&1; }
fi
# The windows on screen, by title.
[ "$desktop" = GNOME ] || shown() { swaymsg -t get_tree 2>/dev/null | grep -o '"name": "[^"]*"' | cut -d'"' -f4 | grep -vxE 'root|HEADLESS-[0-9]+|[0-9]+|__i3|__i3_scratch' | cut -c1-40 | tr '\n' '|'; }

activities=(settings chat note extension question palette)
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
    settings) run settings ai; sleep 2.5 ;;
    chat) run open kestrova://command/ai-chat-window; sleep 2.5; keys "t chat $round" ;;
    note) run open kestrova://command/create-note; sleep 2.5; keys "t noteround$round typed"; notes+=("noteround$round") ;;
    extension) run show; sleep 1.2; keys "t copy text" "sleep 1200" "ret"; sleep 2 ;;
    question) run open kestrova://extensions/tester/fixture/copy & sleep 2.5 ;;
    palette) run show; sleep 1.2; keys "t calc" ;;
  esac
  mapfile -t kids < <(descendants $pid)
  windows=$(shown)
  if [ "$how" = palette ]; then
    [ "$activity" = question ] && keys "esc" "sleep 600"
    run show; sleep 1.2; keys "t quit kes" "sleep 1200"
    start=$(date +%s%N); keys "ret"
  else
    start=$(date +%s%N); kill -"$how" $pid
  fi
  await_quit
  judge_round " [$windows]"
done
check_notes
