#!/usr/bin/env bash
# Checks that what scripts/run.sh installs (packages.d/run and packages.d/build, with everything
# they depend on) starts no system service, listens on no port and adds no timer on a fresh
# Debian machine: no package of that closure beyond Debian's base system (priority required,
# important or standard, which a fresh machine has already) ships a system unit, an init script
# or a cron job. Reads the installed packages' file lists, so run it where they are installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
groups=${KESTROVA_CHECK_GROUPS:-run build}
lists=()
for group in $groups; do lists+=("$here"/packages.d/"$group"/*.txt); done
mapfile -t wanted < <(awk 1 "${lists[@]}" \
  | sed -e 's/#.*//' | tr -s '[:space:]' '\n' | grep -v '^$' | sort -u)
# Node.js may come from elsewhere than Debian's packages; then it brings no Debian dependencies.
present=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' && present+=("$pkg")
done
mapfile -t closure < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
  --no-breaks --no-replaces --no-enhances "${present[@]}" 2>/dev/null | grep -v '^ ' | grep -v '^<' | sort -u)
bad=0
checked=0
for pkg in "${closure[@]}"; do
  status=$(dpkg-query -W -f='${Status} ${Priority}' "$pkg" 2>/dev/null || true)
  case "$status" in *"install ok installed"*) ;; *) continue ;; esac
  case "$status" in *" required"|*" important"|*" standard") continue ;; esac
  # x11-common's init script only makes /tmp/.X11-unix; every X desktop has it.
  [ "$pkg" = x11-common ] && continue
  checked=$((checked + 1))
  while IFS= read -r file; do
    case "$file" in
      /lib/systemd/system/*.service|/lib/systemd/system/*.socket|/lib/systemd/system/*.timer|\
      /usr/lib/systemd/system/*.service|/usr/lib/systemd/system/*.socket|/usr/lib/systemd/system/*.timer|\
      /etc/init.d/*|/etc/cron.d/*|/etc/cron.daily/*|/etc/cron.hourly/*|/etc/cron.weekly/*|/etc/cron.monthly/*)
        [ -e "$file" ] || continue
        # A unit nothing enables (no [Install] section) starts only when something asks for it.
        case "$file" in
          *.service|*.socket|*.timer) grep -q '^\[Install\]' "$file" || continue ;;
        esac
        echo "check-run-services: $pkg ships $file" >&2
        bad=1 ;;
    esac
  done < <(dpkg -L "$pkg" 2>/dev/null)
done
if [ "$bad" -ne 0 ]; then
  echo "check-run-services: scripts/run.sh would install a service, port or timer" >&2
  exit 1
fi
echo "check-run-services: ${#closure[@]} packages in what run.sh installs, $checked beyond the base system, none starts a service"
