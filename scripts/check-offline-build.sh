#!/usr/bin/env bash
# Checks that the build of scripts/run.sh (no tests, no benchmarks) needs no network, no Node or
# npm and no Qt Linguist: it configures such a build in a fresh folder with no network (in a
# network namespace of its own, where the system allows one) and with Qt Linguist hidden, then
# reads every command of the build graph and fails on one that runs node, npm, npx, lupdate,
# lrelease or a download; last it runs the steps that stand in for the generated files.
# Usage: scripts/check-offline-build.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
build=$work/build
trap 'rm -rf "$work"' EXIT
offline=()
if unshare -n true 2>/dev/null; then
  offline=(unshare -n)
elif unshare -rn true 2>/dev/null; then
  offline=(unshare -rn)
else
  echo "check-offline-build: no network namespace here; configuring with the network present" >&2
fi
"${offline[@]}" cmake -S "$root" -B "$build" -G Ninja -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6LinguistTools=ON > "$work/configure.log" 2>&1 \
  || { cat "$work/configure.log" >&2; echo "check-offline-build: the configure failed" >&2; exit 1; }
bad=0
for variable in NODE_PROGRAM NPM_PROGRAM; do
  if grep -q "^$variable:" "$build/CMakeCache.txt"; then
    echo "check-offline-build: the configure looked for ${variable%_PROGRAM}" >&2
    bad=1
  fi
done
ninja -C "$build" -t commands > "$work/commands"
if grep -En '(^|[ /;&|])(node|nodejs|npm|npx|lupdate|lrelease|curl|wget)( |$)|git (clone|fetch)' "$work/commands" > "$work/offending"; then
  echo "check-offline-build: the build runs:" >&2
  cut -c1-300 "$work/offending" >&2
  bad=1
fi
[ "$bad" -eq 0 ] || exit 1
"${offline[@]}" ninja -C "$build" extension_runtime_script > "$work/build.log" 2>&1 \
  || { cat "$work/build.log" >&2; exit 1; }
cmp -s "$build/share/kestrova/RaycastRuntime.generated.js" "$root/extensions/runtime/script/RaycastRuntime.generated.js" \
  || { echo "check-offline-build: the build's runtime script is not the one in the tree" >&2; exit 1; }
echo "check-offline-build: $(wc -l < "$work/commands") build commands, none needs the network, Node, npm or Qt Linguist"
