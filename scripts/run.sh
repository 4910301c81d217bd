#!/usr/bin/env bash
# Installs what is missing, builds and starts Kestrova. Ctrl+C ends it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
KESTROVA_BENCH=OFF "$root/scripts/build.sh"
exec "${KESTROVA_BUILD_DIR:-$root/build}/app/kestrova" "$@"
