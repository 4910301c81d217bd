#!/usr/bin/env bash
# Builds the Debian package from a finished build, checks it with lintian (no error, no warning),
# installs it with apt, checks that the installed program answers and starts, and purges it,
# leaving nothing under /usr and /etc.
# Usage: scripts/check-deb.sh [BUILD-FOLDER]      (as root, or a user with sudo)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${KESTROVA_BUILD_DIR:-$root/build}}
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if dpkg-query -W -f='${Status}' kestrova 2>/dev/null | grep -q 'install ok installed'; then
  echo "check-deb: a kestrova package is installed already; not touching it" >&2
  exit 1
fi
work=$(mktemp -d)
cleanup() {
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  if dpkg-query -W -f='${Status}' kestrova 2>/dev/null | grep -q 'install ok installed'; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq kestrova >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null 2>&1) || { echo "check-deb: cpack failed" >&2; exit 1; }
deb=$(ls "$work"/package/kestrova_*.deb)
echo "check-deb: built $(basename "$deb") ($(du -h "$deb" | cut -f1))"
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//' | head -n 100 > "$work/depends"
for wanted in libqt6widgets6 libqt6network6 libjavascriptcoregtk-4.1-0 libical3 libcld2-0 libarchive-tools python3; do
  grep -q "^$wanted" "$work/depends" || { echo "check-deb: Depends lacks $wanted" >&2; exit 1; }
done
# Debian's policy, as lintian reads it: every error and warning fails the check.
if ! command -v lintian >/dev/null 2>&1; then
  echo "check-deb: lintian is not installed (scripts/install-deps.sh test)" >&2
  exit 1
fi
lintian --no-tag-display-limit "$deb" > "$work/lintian" 2>&1 || true
if grep -Eq '^(E|W): ' "$work/lintian"; then
  echo "check-deb: lintian finds fault with the package:" >&2
  grep -E '^(E|W): ' "$work/lintian" >&2
  exit 1
fi
echo "check-deb: lintian: 0 errors, 0 warnings"
echo "check-deb: on a minimal Debian 12 the package brings $("$root/scripts/install-deps.sh" --minimal-base "$deb")"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
dpkg -L kestrova > "$work/files"

version=$(/usr/bin/kestrova --version)
case "$version" in "Kestrova "*) ;; *) echo "check-deb: --version printed '$version'" >&2; exit 1 ;; esac
/usr/bin/kestrova --help | grep -q "toggle" || { echo "check-deb: --help lacks the verbs" >&2; exit 1; }
status=0
/usr/bin/kestrova frobnicate 2>/dev/null || status=$?
[ "$status" -eq 2 ] || { echo "check-deb: an unknown verb exited $status, not 2" >&2; exit 1; }
for file in /usr/share/kestrova/RaycastRuntime.generated.js /usr/libexec/kestrova/treescan /usr/lib/kestrova/libkestrova-keychain.so /usr/lib/kestrova/libkestrova-network.so \
            /usr/share/icons/hicolor/scalable/apps/com.lornquist.kestrova.svg /usr/share/man/man1/kestrova.1.gz \
            /usr/share/doc/kestrova/copyright /usr/share/doc/kestrova/changelog.gz; do
  [ -e "$file" ] || { echo "check-deb: the package lacks $file" >&2; exit 1; }
done

# The installed program starts in a fresh home on a private X server and session bus, and ends
# when asked to.
home="$work/home"
mkdir -p "$home"
mkdir -m 0700 "$home/runtime"
exec 3> >(cat > "$work/display")
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n 1 "$work/display")"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
  XDG_RUNTIME_DIR="$home/runtime" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
  dbus-run-session -- sh -c '/usr/bin/kestrova > "$1" 2>&1 & pid=$!
    for _ in $(seq 300); do grep -q ready "$1" && break; sleep 0.1; done
    grep -q ready "$1" || { kill $pid; exit 1; }
    kill -TERM $pid; wait $pid' sh "$work/output" \
  || { echo "check-deb: the installed program did not start"; cat "$work/output"; exit 1; } >&2
echo "check-deb: /usr/bin/kestrova started and ended ($version)"

DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq kestrova >/dev/null
left=0
while IFS= read -r file; do
  case "$file" in /usr|/usr/bin|/usr/lib|/usr/libexec|/usr/share|/usr/share/*/|/.) continue ;; esac
  if [ -e "$file" ] && [ ! -d "$file" ]; then echo "check-deb: $file is left after purge" >&2; left=1; fi
done < "$work/files"
for folder in /usr/share/kestrova /usr/lib/kestrova /usr/libexec/kestrova /usr/share/doc/kestrova /etc/kestrova; do
  [ -e "$folder" ] && { echo "check-deb: $folder is left after purge" >&2; left=1; }
done
[ "$left" -eq 0 ] || exit 1
echo "check-deb: installed, ran and purged $(basename "$deb") with nothing left under /usr and /etc"
