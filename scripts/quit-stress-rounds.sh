# The parts of a quit-stress round that every desktop's loop shares: entering the loop's session,
# waiting for the quit, judging what it left and checking the notes typed. Sourced by
# check-quit-stress.sh and check-quit-stress-wayland.sh, which set log, support, pid, kids, round,
# activity, how, failures and notes.

# Inside the loop's own session bus: its home, runtime folder and an unlocked keyring, waited for
# on the bus. Sets root and kestrova.
enter_stress_session() {
  root=$KESTROVA_STRESS_ROOT
  kestrova=$KESTROVA_STRESS_BINARY
  export HOME=$root/home XDG_RUNTIME_DIR=$root/run
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  printf 'kestrova-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
    sleep 0.05
  done
}

descendants() {
  local kid
  for kid in $(ps -o pid= --ppid "$1" 2>/dev/null); do echo "$kid"; descendants "$kid"; done
}
run() { taskset -c 0,1 "$kestrova" "$@" >/dev/null 2>&1; }

# Waits up to 30 s for the program to end after the quit asked at `start`; a quit that hangs is
# told with its threads' stacks and killed. Sets ended, took and status.
await_quit() {
  ended=0
  for _ in $(seq 600); do kill -0 $pid 2>/dev/null || { ended=1; break; }; sleep 0.05; done
  took=$((($(date +%s%N) - start) / 1000000))
  if [ $ended = 0 ]; then
    echo "round $round ($activity, $how): the quit hung; its threads:"
    gdb -p $pid -batch -ex "thread apply all bt 15" 2>/dev/null | grep -E "^#|^Thread" | head -150
    kill -KILL $pid
  elif [ $took -gt 2000 ]; then
    echo "round $round ($activity, $how): the quit took $took ms"
  fi
  wait $pid
  status=$?
}

# Judges the round by what the quit left: its status, processes still running, cores and the
# watchdog's lines; `$1` says what was on screen.
judge_round() {
  left=()
  for _ in $(seq 30); do
    left=()
    for kid in "${kids[@]}"; do
      [ -r "/proc/$kid/stat" ] && [ "$(awk '{print $3}' "/proc/$kid/stat" 2>/dev/null)" != Z ] && left+=("$kid:$(cat "/proc/$kid/comm" 2>/dev/null)")
    done
    [ ${#left[@]} = 0 ] && break
    sleep 0.1
  done
  cores=$(find "$root/cwd" "$HOME" -maxdepth 3 -name 'core*' -type f 2>/dev/null | tr '\n' ' ')
  watchdog=$(grep -c 'longer than' "$log")
  verdict=ok
  if [ $ended = 0 ] || [ $status != 0 ] || [ ${#left[@]} != 0 ] || [ -n "$cores" ] || [ "$watchdog" != 0 ]; then
    verdict=FAILED; failures=$((failures + 1))
  fi
  echo "round $round: $activity$1, quit by $how: status $status in $took ms, left [${left[*]}], cores [$cores] $verdict"
  for kid in "${left[@]}"; do kill -KILL "${kid%%:*}" 2>/dev/null; done
  [ -n "$cores" ] && { mkdir -p "$root/cores-$round"; mv $cores "$root/cores-$round/"; }
}

# Every note typed is in the notes folder; the loop's verdict.
check_notes() {
  missing=0
  for note in "${notes[@]}"; do
    grep -rqs "$note" "$support/Notes" || { echo "the note typed as $note is lost"; missing=$((missing + 1)); }
  done
  echo "$KESTROVA_STRESS_ROUNDS rounds: $failures failed, ${#notes[@]} notes typed, $missing lost"
  [ $failures = 0 ] && [ $missing = 0 ]
}
