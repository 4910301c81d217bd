#!/usr/bin/env bash
# Runs check_layers.sh over small trees and checks what it names: an include against the layers,
# app/ included from outside it (a benchmark too), one module of app/features/ including another
# (its own parts and kernel headers are fine), and an allow line that is no longer needed.
set -uo pipefail
check=$(cd "$(dirname "$0")" && pwd)/check_layers.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

tree() {
  rm -rf "$tmp/src"; mkdir -p "$tmp/src/cmake" "$tmp/src/core" "$tmp/src/notes" "$tmp/src/bench" \
    "$tmp/src/app/kernel" "$tmp/src/app/features"
  printf 'layer core core/\nlayer features *\nlayer app app/\n%s\n' "${1:-}" > "$tmp/src/cmake/layers.txt"
  : > "$tmp/src/core/json.h"; : > "$tmp/src/notes/note.h"; : > "$tmp/src/app/kernel/feature_module.h"
  for m in notes ai_chat dictation; do : > "$tmp/src/app/features/$m.h"; done
}
put() { mkdir -p "$(dirname "$tmp/src/$1")"; printf '#include "%s"\n' "$2" > "$tmp/src/$1"; }
expect() {  # expect <what> <status> <text the output must hold, or "">
  local out status
  out=$(bash "$check" "$tmp/src" 2>&1); status=$?
  if [ "$status" -ne "$2" ] || { [ -n "$3" ] && ! grep -qF -- "$3" <<<"$out"; }; then
    echo "FAIL: $1 (status $status)"; echo "$out"; failed=1
  fi
}

tree; put notes/note.cpp core/json.h; put app/features/notes.cpp notes/note.h
put app/features/ai_chat_mcp.cpp app/features/ai_chat.h; put app/features/dictation.cpp app/kernel/feature_module.h
put app/features/ai_chat_mcp.h app/features/ai_chat.h; put app/features/ai_chat.cpp app/features/ai_chat_mcp.h
expect "a tree in order, a module's own part and the kernel" 0 ""

tree; put core/json.cpp notes/note.h
expect "core including a feature" 1 "core/json.cpp:1: includes notes/note.h: core may not use features"

tree; put notes/note_store.cpp app/features/notes.h
expect "a feature including app/" 1 "nothing outside app/ may use app/"

tree; put bench/start_bench.cpp app/kernel/feature_module.h
expect "a benchmark including app/" 1 "bench/start_bench.cpp:1: includes app/kernel/feature_module.h: nothing outside app/"

tree; put app/features/ai_chat_mcp.cpp app/features/dictation.h
expect "one module's part including another module" 1 "the module ai_chat may not use the module dictation"

tree "allow app/features/ai_chat.cpp app/features/dictation.h"; put app/features/ai_chat.cpp app/features/dictation.h
expect "a module include that is allowed" 0 ""

tree "allow app/features/ai_chat.cpp app/features/dictation.h"
expect "an allow line no longer needed" 1 "is no longer needed"

exit $failed
