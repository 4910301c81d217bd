# Sourced by the start benchmarks (start-profile.sh, start-timeline.sh).

# make_home HOME FORM: a home as a user's after the first run (onboarded, FORM "compact" or
# "expanded") or before it ("fresh"), with sixty applications.
make_home() {
  local home=$1 form=$2 compact=true
  rm -rf "$home"
  mkdir -p "$home/.local/share/applications" "$home/runtime"
  chmod 700 "$home/runtime"
  if [ "$form" != fresh ]; then
    [ "$form" = compact ] || compact=false
    mkdir -p "$home/.local/share/com.lornquist.kestrova" "$home/.config/com.lornquist.kestrova"
    touch "$home/.local/share/com.lornquist.kestrova/onboarded"
    printf '{"format": 1, "values": {"compactMode": {"bool": %s}, "launcherShortcutSuggested": {"bool": true}}}\n' \
      "$compact" >"$home/.config/com.lornquist.kestrova/com.lornquist.kestrova.json"
  fi
  for i in $(seq 60); do
    printf '[Desktop Entry]\nType=Application\nName=Application %s\nExec=true\nIcon=application-%s\n' "$i" "$i" \
      >"$home/.local/share/applications/application-$i.desktop"
  done
}
