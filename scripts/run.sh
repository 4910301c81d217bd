#!/usr/bin/env bash
# Installs what is missing, builds and starts Kestrova. Ctrl+C ends it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Only what running and building need: no test peers, no services.
"$root/scripts/install-deps.sh" run build
KESTROVA_BENCH=OFF KESTROVA_TESTS=OFF "$root/scripts/build.sh"
exec "${KESTROVA_BUILD_DIR:-$root/build}/app/kestrova" "$@"
