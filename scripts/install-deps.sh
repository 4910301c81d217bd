#!/usr/bin/env bash
# Installs the Debian packages the project uses, by purpose: scripts/packages.d/run (what the
# program needs to run), build (what building it needs), translations (Qt Linguist, for whoever
# updates the interface catalogues) and test (what only the tests and the benchmarks need; some
# of those start services). With no group, all four.
# Idempotent: installs only what is missing, and updates the package lists at most once. Before
# installing it prints how many packages that brings and the disk space they take.
#
# Usage: scripts/install-deps.sh [run] [build] [translations] [test]
#        scripts/install-deps.sh --minimal-base [GROUP...] [PACKAGE.deb...]
#   --minimal-base installs nothing: it prints what the groups (or a package file) would install
#   on a fresh Debian 12 of the required and important packages, as "N packages, M MB" (from the
#   package lists).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
minimal=0
if [ "${1:-}" = "--minimal-base" ]; then minimal=1; shift; fi
groups=()
debs=()
for argument in "$@"; do
  case "$argument" in
    *.deb) [ "$minimal" -eq 1 ] || { echo "install-deps: a package file goes with --minimal-base" >&2; exit 2; }
           debs+=("$(realpath "$argument")") ;;
    *) groups+=("$argument") ;;
  esac
done
[ ${#groups[@]} -eq 0 ] && [ ${#debs[@]} -eq 0 ] && groups=(run build translations test)
lists=()
for group in "${groups[@]}"; do
  case "$group" in
    run|build|translations|test) lists+=("$here"/packages.d/"$group"/*.txt) ;;
    *) echo "install-deps: unknown group '$group' (run, build, translations, test)" >&2; exit 2 ;;
  esac
done
wanted=()
if [ ${#lists[@]} -gt 0 ]; then
  mapfile -t wanted < <(awk 1 "${lists[@]}" | sed -e 's/#.*//' | tr -s '[:space:]' '\n' | grep -v '^$' | sort -u)
fi

# Reads `apt-get -s install` output on standard input; prints "N packages, M MB" for what it
# would install (megabytes of 10^6 bytes, as apt counts disk space; Installed-Size is in KiB).
summarize() {
  local versions
  mapfile -t versions < <(awk '/^Inst /{v=$3; sub(/^\(/, "", v); print $2 "=" v}')
  if [ ${#versions[@]} -eq 0 ]; then echo "0 packages, 0 MB"; return; fi
  apt-cache show --no-all-versions "${versions[@]}" 2>/dev/null \
    | awk -v n=${#versions[@]} '/^Installed-Size:/{k += $2} END {printf "%d packages, %.0f MB\n", n, k * 1024 / 1e6}'
}

if [ "$minimal" -eq 1 ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  arch=$(dpkg --print-architecture)
  # The base system: every package of priority required or important, with what they depend on,
  # as apt would install them onto nothing; its dpkg status is then the one the groups meet.
  apt-cache dumpavail | awk -v arch="$arch" 'BEGIN { RS = ""; FS = "\n" }
    { p = a = pr = ""
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^Package: /) p = substr($i, 10)
        if ($i ~ /^Architecture: /) a = substr($i, 15)
        if ($i ~ /^Priority: /) pr = substr($i, 11)
      }
      if ((pr == "required" || pr == "important") && (a == arch || a == "all")) print p }' \
    | sort -u > "$work/base"
  [ -s "$work/base" ] || { echo "install-deps: no package lists (run apt-get update first)" >&2; exit 1; }
  : > "$work/empty"
  simulate=(apt-get -s -o Debug::NoLocking=1 -o Dir::State::extended_states="$work/none" install --no-install-recommends)
  mapfile -t base < "$work/base"
  "${simulate[@]}" -o Dir::State::status="$work/empty" "${base[@]}" > "$work/base.sim" 2>&1 \
    || { cat "$work/base.sim" >&2; exit 1; }
  mapfile -t base_versions < <(awk '/^Inst /{v=$3; sub(/^\(/, "", v); print $2 "=" v}' "$work/base.sim")
  apt-cache show --no-all-versions "${base_versions[@]}" 2>/dev/null \
    | awk 'BEGIN { RS = ""; ORS = "\n\n" } { print "Status: install ok installed\n" $0 }' > "$work/status"
  "${simulate[@]}" -o Dir::State::status="$work/status" "${wanted[@]}" "${debs[@]}" > "$work/groups.sim" 2>&1 \
    || { cat "$work/groups.sim" >&2; exit 1; }
  summarize < "$work/groups.sim"
  exit 0
fi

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
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#wanted[@]} packages present (${groups[*]})"
else
  $sudo apt-get update -qq
  echo "install-deps: ${missing[*]}"
  echo "install-deps: installing $(apt-get -s install --no-install-recommends "${missing[@]}" 2>/dev/null | summarize) (${groups[*]})"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The number-format tests read German and Indian English formats from the locale data; only
# they need those locales made, so only the test group touches the system's locale list.
if [[ " ${groups[*]} " == *" test "* ]] && [ -f /etc/locale.gen ] \
   && ! locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'; then
  $sudo sed -i -e 's/^# *\(de_DE.UTF-8\)/\1/' -e 's/^# *\(en_US.UTF-8\)/\1/' /etc/locale.gen
  $sudo locale-gen >/dev/null
fi
