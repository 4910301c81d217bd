#!/usr/bin/env bash
# Installs every Debian package the project uses: the lists in scripts/packages.d/*.txt.
# Idempotent: installs only what is missing, and updates the package lists at most once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(awk 1 "$here"/packages.d/*.txt | sed -e 's/#.*//' | tr -s '[:space:]' '\n' | grep -v '^$' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  # Node.js may come from another source than Debian's packages (its own npm included);
  # Debian's npm package would conflict with it.
  case "$pkg" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#wanted[@]} packages present"
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The number-format tests read German and Indian English formats from the locale data.
if [ -f /etc/locale.gen ] && ! locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'; then
  $sudo sed -i -e 's/^# *\(de_DE.UTF-8\)/\1/' -e 's/^# *\(en_US.UTF-8\)/\1/' /etc/locale.gen
  $sudo locale-gen >/dev/null
fi
