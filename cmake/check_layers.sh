#!/usr/bin/env bash
# Checks every quoted include of the program's sources against the layers in cmake/layers.txt
# and names each one that runs against them, and holds the two rules of app/: nothing outside
# app/ includes it (tests and benchmarks too: app/ is the program, not a library), and a module
# of app/features/ includes no other module (a file belongs to the module whose header's name is
# the shortest start of its own, so ai_chat_mcp.cpp and ai_chat_mcp.h are ai_chat's). Usage:
# check_layers.sh <source dir> [build dir]
set -euo pipefail
src=$(cd "$1" && pwd)
build=${2:-}
cd "$src"
prune=(-path ./.git -o -name node_modules)
if [ -n "$build" ] && [ -d "$build" ]; then
  build=$(cd "$build" && pwd)
  case "$build" in "$src"/*) prune+=(-o -path "./${build#"$src"/}") ;; esac
fi
find . \( "${prune[@]}" \) -prune -o -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \) -print \
  | sed 's#^\./##' | LC_ALL=C sort \
  | xargs grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
  | awk -F: -v rules="$src/cmake/layers.txt" -v tops="$(find . -mindepth 1 -maxdepth 1 -type d -printf '%f ')" \
      -v modules="$(find app/features -maxdepth 1 -name '*.h' -printf '%f ' 2>/dev/null)" '
BEGIN {
  split(tops, t, " "); for (i in t) folder[t[i]] = 1;
  split(modules, m, " "); for (i in m) { sub(/\.h$/, "", m[i]); if (m[i] != "") module[m[i]] = 1; }
  n = 0; na = 0;
  while ((getline line < rules) > 0) {
    sub(/#.*/, "", line);
    k = split(line, w, /[[:space:]]+/);
    if (k > 0 && w[1] == "") { for (i = 1; i < k; i++) w[i] = w[i + 1]; k--; }
    if (k == 0) continue;
    if (w[1] == "layer" && k == 3) { n++; name[n] = w[2]; prefix[n] = w[3]; }
    else if (w[1] == "allow" && k == 3) { na++; afrom[na] = w[2]; ato[na] = w[3]; used[na] = 0; }
    else { printf "%s: cannot read \"%s\"\n", rules, line; bad = 1; }
  }
  if (n == 0) { print rules ": no layers"; bad = 1; }
}
function rank(p,   i, other) {
  other = 0;
  for (i = 1; i <= n; i++) {
    if (prefix[i] == "*") other = i;
    else if (index(p, prefix[i]) == 1) return i;
  }
  return other;
}
function module_of(p,   name, best, s) {
  name = p; sub(/^app\/features\//, "", name); sub(/\.[^.]*$/, "", name);
  best = "";
  for (s in module)
    if ((name == s || index(name, s "_") == 1) && (best == "" || length(s) < length(best))) best = s;
  return best == "" ? name : best;
}
function allowed(f, inc,   i) {
  for (i = 1; i <= na; i++)
    if (index(f, afrom[i]) == 1 && index(inc, ato[i]) == 1) { used[i] = 1; return 1; }
  return 0;
}
function exempt(p) {
  return p ~ /^(testing|bench)\// || p ~ /\/testing\// || p ~ /\/fuzz\// \
      || p ~ /_(test|tests|benchmark|bench|fuzz|fixture|fixtures)\.(cpp|h)$/ || p ~ /(^|\/)fake_[^\/]*$/;
}
{
  file = $1; text = $0; sub(/^[^:]*:[^:]*:/, "", text);
  match(text, /"[^"]+"/); inc = substr(text, RSTART + 1, RLENGTH - 2);
  if (inc !~ /\//) next;          # beside the including file
  top = inc; sub(/\/.*/, "", top);
  if (!(top in folder)) next;     # a generated or system header
  if (top == "app" && index(file, "app/") != 1) {
    printf "%s:%s: includes %s: nothing outside app/ may use app/\n", file, $2, inc;
    bad = 1; next;
  }
  if (exempt(file)) next;
  if (index(file, "app/features/") == 1 && index(inc, "app/features/") == 1 && inc !~ /^app\/features\/.*\// \
      && module_of(file) != module_of(inc)) {
    if (allowed(file, inc)) next;
    printf "%s:%s: includes %s: the module %s may not use the module %s\n", file, $2, inc, module_of(file), module_of(inc);
    bad = 1; next;
  }
  from = rank(file); to = rank(inc);
  if (to <= from) next;
  if (allowed(file, inc)) next;
  printf "%s:%s: includes %s: %s may not use %s\n", file, $2, inc, name[from], name[to];
  bad = 1;
}
END {
  for (i = 1; i <= na; i++)
    if (!used[i]) { printf "%s: \"allow %s %s\" is no longer needed\n", rules, afrom[i], ato[i]; bad = 1; }
  exit bad;
}'
