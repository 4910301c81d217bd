#!/usr/bin/env bash
# Installs the Debian packages the project uses, by purpose: scripts/packages.d/run (what the
# program needs to run), build (what building it needs) and test (what only the tests and the
# benchmarks need; some of those start services). With no argument, all three.
# Idempotent: installs only what is missing, and updates the package lists at most once.
#
# Usage: scripts/install-deps.sh [run] [build] [test]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(run build test)
lists=()
for group in "${groups[@]}"; do
  case "$group" in
    run|build|test) lists+=("$here"/packages.d/"$group"/*.txt) ;;
    *) echo "install-deps: unknown group '$group' (run, build, test)" >&2; exit 2 ;;
  esac
done
mapfile -t wanted < <(awk 1 "${lists[@]}" | sed -e 's/#.*//' | tr -s '[:space:]' '\n' | grep -v '^$' | sort -u)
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
  echo "install-deps: all ${#wanted[@]} packages present (${groups[*]})"
else
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "install-deps: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The number formats read German and Indian English formats from the locale data.
if [ -f /etc/locale.gen ] && ! locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo sed -i -e 's/^# *\(de_DE.UTF-8\)/\1/' -e 's/^# *\(en_US.UTF-8\)/\1/' /etc/locale.gen
  $sudo locale-gen >/dev/null
fi
