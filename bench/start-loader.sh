#!/usr/bin/env bash
# Times the first stage of a cold start, exec → main (the dynamic loader: mapping the libraries,
# the program's relocations and symbol look-ups, the static constructors), for our program, a
# second build of it and the bare Qt window of the start benchmark (bench/toolkit_floor_window),
# started in turns RUNS times each under a uprobe on each one's main, and prints the median and
# quartiles of each with the program's dynamic relocations and exported symbols, which that stage
# reads. A link change (binding, visibility, section order) moves this stage by a few tenths of a
# millisecond, below what bench_kestrova_start tells apart from its noise: measured here alone,
# two builds compare in one sitting of a minute.
#
#   bench/start-loader.sh [BINARY [BASELINE]]   ours (build/app/kestrova by default) and a
#                                               second build of the program to set it against
#
# Needs root (uprobes) and perf; KESTROVA_BUILD_DIR (build/); KV_LOADER_RUNS (25);
# KV_LOADER_CPUS (the processors the starts run on: 11-14). Each start goes on to an offscreen
# bare window (KESTROVA_BARE_WINDOW for ours), which is ended after a second: what follows main
# is no part of the figure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
ours=${1:-$build/app/kestrova}
baseline=${2:-}
floor=$build/bench/toolkit_floor_window
runs=${KV_LOADER_RUNS:-25}
cpus=${KV_LOADER_CPUS:-11-14}
for tool in perf readelf python3; do
  command -v "$tool" >/dev/null || { echo "start-loader.sh needs $tool" >&2; exit 1; }
done
for binary in "$ours" "$floor" ${baseline:+"$baseline"}; do
  [ -x "$binary" ] || { echo "no program at $binary (build kestrova and toolkit_floor_window)" >&2; exit 1; }
done

work=$(mktemp -d)
group=kvld$$
cleanup() {
  perf probe -q -d "$group:*" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

sides=("floor:$floor" "ours:$ours")
[ -n "$baseline" ] && sides+=("baseline:$baseline")
for side in "${sides[@]}"; do
  name=${side%%:*}
  perf probe -q --no-demangle -x "${side#*:}" --add "$group:main_$name=main" || { echo "no probe on main in ${side#*:}" >&2; exit 1; }
done

# One start: the time from the exec of the program to its main, in ms.
exec_to_main() { # name binary
  local name=$1 binary=$2 out="$work/start.data"
  local arguments=()
  [ "$name" = floor ] && arguments=(compact)
  KESTROVA_BARE_WINDOW=compact QT_QPA_PLATFORM=offscreen \
    perf record -q -o "$out" -e "$group:main_$name" -e sched:sched_process_exec -- \
      taskset -c "$cpus" timeout -s KILL 1 "$binary" "${arguments[@]}" >/dev/null 2>&1
  perf script -i "$out" -F time,event,trace 2>/dev/null | awk -v path="$binary" '
    /sched_process_exec/ && index($0, "filename=" path " ") { exec = $1 + 0 }
    /main_/ { main = $1 + 0 }
    END { if (exec && main) printf "%.3f\n", (main - exec) * 1000 }'
}

for _ in $(seq "$runs"); do
  for side in "${sides[@]}"; do
    name=${side%%:*}
    ms=$(exec_to_main "$name" "${side#*:}")
    [ -n "$ms" ] && echo "$name $ms" >>"$work/times"
  done
done

describe() { # binary
  local relocations exported
  relocations=$(readelf -r -W "$1" | awk '/R_X86_64_/ { n[$3]++ } END { for (t in n) printf "%s %d, ", t, n[t] }')
  exported=$(readelf --dyn-syms -W "$1" | awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK")' | wc -l)
  echo "${relocations}${exported} symbols exported"
}

echo "| program | exec → main, median | quartiles | starts | its dynamic relocations (packed relative ones not listed) |"
echo "|---|---|---|---|---|"
for side in "${sides[@]}"; do
  name=${side%%:*}
  python3 - "$work/times" "$name" "$(describe "${side#*:}")" <<'EOF'
import statistics, sys
path, name, relocations = sys.argv[1:4]
times = [float(t) for n, t in (line.split() for line in open(path)) if n == name]
if len(times) < 2:
    print(f"| {name} | — | — | {len(times)} | {relocations} |")
else:
    q1, _, q3 = statistics.quantiles(times, n=4)
    print(f"| {name} | {statistics.median(times):.2f} ms | {q1:.2f}–{q3:.2f} ms | {len(times)} | {relocations} |")
EOF
done
