#!/usr/bin/env bash
# Remakes the files that the build takes from the tree but makes from other sources, and writes
# them into the tree: the extension runtime's script bundle (RaycastRuntime.generated.js, from
# the npm packages its package-lock.json pins), the emoji catalogue (emoji_catalog.inc, from the
# pinned emojibase-data) and the compiled interface catalogues (.qm, from the .ts files).
# Needs what the tests need: Node, npm and the npm registry, and Qt Linguist
# (scripts/install-deps.sh build test translations). Commit what it changes; the tests
# "generated.*" fail while a copy in the tree differs from what the build makes.
#
# Usage: scripts/generate.sh          (uses build/, or $KESTROVA_BUILD_DIR, configured with tests)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DKESTROVA_TESTS=ON >/dev/null
elif ! grep -q '^KESTROVA_TESTS:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "generate: $build is configured without the tests, which make these files; use another KESTROVA_BUILD_DIR" >&2
  exit 1
fi
cmake --build "$build" --target refresh_generated_files
git -C "$root" status --short -- extensions/runtime/script/RaycastRuntime.generated.js \
  emoji/catalog/emoji_catalog.inc 'settings/translations/*.qm'
