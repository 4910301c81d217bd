#!/usr/bin/env bash
# Installs the built Kestrova for this user (nothing outside PREFIX, no password asked):
#   PREFIX/lib/kestrova-<version>/   the program (bin/, libexec/, lib/, share/)
#   PREFIX/lib/kestrova              a link to the folder in use; updates swap it at quit
#   PREFIX/bin/kestrova              a link to lib/kestrova/bin/kestrova
#   PREFIX/share/applications/com.lornquist.kestrova.desktop
# share/kestrova/app.json in the program's folder names the identifier, the version, the public
# key update archives must be signed with and the release list's address; only such an
# installation updates itself.
#
# Usage: scripts/install.sh [PREFIX]      (default ~/.local)
# From the environment, else the build's options: KESTROVA_INSTALL_VERSION (the project's
# version), KESTROVA_UPDATE_PUBLIC_KEY (Base64 of the raw 32-byte Ed25519 key), KESTROVA_UPDATE_FEED.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
prefix=${1:-$HOME/.local}
case "$prefix" in /*) ;; *) prefix=$(pwd)/$prefix ;; esac

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null | head -n 1; }
version=${KESTROVA_INSTALL_VERSION:-$(cache_value CMAKE_PROJECT_VERSION)}
key=${KESTROVA_UPDATE_PUBLIC_KEY:-$(cache_value KESTROVA_UPDATE_PUBLIC_KEY)}
feed=${KESTROVA_UPDATE_FEED:-$(cache_value KESTROVA_UPDATE_FEED)}
feed=${feed:-https://api.github.com/repos/lornquist/kestrova/releases?per_page=20}
if ! [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+(-beta\.[0-9]+)?$ ]]; then
  echo "install.sh: not a version: '$version'" >&2
  exit 2
fi

folder="$prefix/lib/kestrova-$version"
mkdir -p "$prefix/lib" "$prefix/bin" "$prefix/share/applications"
cmake --install "$build" --prefix "$folder" --strip >/dev/null

json_string() { python3 -c 'import json, sys; print(json.dumps(sys.argv[1]))' "$1"; }
mkdir -p "$folder/share/kestrova"
cat > "$folder/share/kestrova/app.json" <<JSON
{"identifier":"com.lornquist.kestrova","version":$(json_string "$version"),"KestrovaUpdatePublicKey":$(json_string "$key"),"feed":$(json_string "$feed")}
JSON

# The link moves in one rename, so a running copy never sees it missing.
ln -sfn "kestrova-$version" "$prefix/lib/.kestrova.link-$$"
mv -T "$prefix/lib/.kestrova.link-$$" "$prefix/lib/kestrova"
ln -sfn "../lib/kestrova/bin/kestrova" "$prefix/bin/kestrova"
sed "s|^Exec=kestrova|Exec=$prefix/bin/kestrova|" "$root/app/resources/com.lornquist.kestrova.desktop" \
  > "$prefix/share/applications/com.lornquist.kestrova.desktop"
echo "Installed Kestrova $version in $folder"
