#!/usr/bin/env bash
# Checks every quoted include of the program's sources against the layers in cmake/layers.txt
# and names each one that runs against them. Usage: check_layers.sh <source dir> [build dir]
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
  | awk -F: -v rules="$src/cmake/layers.txt" -v tops="$(find . -mindepth 1 -maxdepth 1 -type d -printf '%f ')" '
BEGIN {
  split(tops, t, " "); for (i in t) folder[t[i]] = 1;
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
function exempt(p) {
  return p ~ /^(testing|bench)\// || p ~ /\/testing\// || p ~ /\/fuzz\// \
      || p ~ /_(test|tests|benchmark|bench|fuzz|fixture|fixtures)\.(cpp|h)$/ || p ~ /(^|\/)fake_[^\/]*$/;
}
{
  file = $1; text = $0; sub(/^[^:]*:[^:]*:/, "", text);
  match(text, /"[^"]+"/); inc = substr(text, RSTART + 1, RLENGTH - 2);
  if (inc !~ /\//) next;          # beside the including file
  if (exempt(file)) next;
  top = inc; sub(/\/.*/, "", top);
  if (!(top in folder)) next;     # a generated or system header
  from = rank(file); to = rank(inc);
  if (to <= from) next;
  for (i = 1; i <= na; i++)
    if (index(file, afrom[i]) == 1 && index(inc, ato[i]) == 1) { used[i] = 1; next; }
  printf "%s:%s: includes %s: %s may not use %s\n", file, $2, inc, name[from], name[to];
  bad = 1;
}
END {
  for (i = 1; i <= na; i++)
    if (!used[i]) { printf "%s: \"allow %s %s\" is no longer needed\n", rules, afrom[i], ato[i]; bad = 1; }
  exit bad;
}'
