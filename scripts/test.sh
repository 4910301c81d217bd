#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; ends with ctest's summary.
# Each phase prints its wall and CPU time (its own and its children's) when it ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}

# CPU seconds of the finished children of the shell $1, from /proc (user + system, in clock ticks).
children_cpu() {
  local stat fields
  stat=$(cat "/proc/$1/stat")
  read -ra fields <<< "${stat##*) }"
  # After the name: state is field 3, so cutime (16) and cstime (17) are at 13 and 14.
  echo $(( fields[13] + fields[14] ))
}
phase() {
  local name=$1 start cpu rc=0 me=$BASHPID
  shift
  start=$(date +%s.%N)
  cpu=$(children_cpu "$me")
  "$@" || rc=$?
  local ticks
  ticks=$(getconf CLK_TCK)
  awk -v n="$name" -v s="$start" -v e="$(date +%s.%N)" -v c0="$cpu" -v c1="$(children_cpu "$me")" -v t="$ticks" \
    'BEGIN { printf "phase %s: %.0f s wall, %.0f s CPU\n", n, e - s, (c1 - c0) / t }'
  return $rc
}

phase install "$root/scripts/install-deps.sh"
# CI builds no benchmarks (bench/run-all.sh builds and runs them); one source of each is still
# compiled, so a change that breaks one shows.
if [ "${CI:-}" = "true" ]; then
  export KESTROVA_BENCH=${KESTROVA_BENCH:-OFF}
  phase build "$root/scripts/build.sh" -DKESTROVA_BENCH_CHECK=ON
else
  phase build "$root/scripts/build.sh"
fi
cd "$build"
rc=0
intermittent=0
# Tests mostly wait (for a window to map, a child to answer, a deadline) rather than compute:
# one test per core leaves the cores idle for more than half of the phase, so twice as many run
# at once.
test_jobs=${KESTROVA_TEST_JOBS:-$(( 2 * ${KESTROVA_JOBS:-$(nproc)} ))}
# A clean tree has no test times of its own yet: seed CTest's from a whole run
# (testing/ctest_costs.txt, the tests of three seconds or more), so that a long one does not start
# last and run on alone. Tests missing from it start after those listed; the run then writes
# what it measured.
costs=$build/Testing/Temporary/CTestCostData.txt
if [ ! -e "$costs" ]; then
  mkdir -p "${costs%/*}"
  cp "$root/testing/ctest_costs.txt" "$costs"
fi
phase tests ctest --output-on-failure --parallel "$test_jobs" --timeout 600 2>&1 | tee "$build/ctest-output.txt" || rc=$?
# A test that failed once is run again, alone, with the cores to itself. One that passes then
# is named as intermittent in the last lines, so a fault of timing under load stays in sight
# without keeping the whole tree from landing; one that fails again fails the run.
# A test that crashed (ctest's "***Exception": a segmentation fault, an abort, any signal) fails
# the run even when its rerun passes: a crash is a fault whatever the load, and the rerun only
# shows that it does not come every time. So does a test failed by a crash of the program it
# ran (its output, after its result line, says "the program ended by signal 11 ..."): the test
# process itself ends normally, but the program a user runs crashed.
crashed=$(awk '
  /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / {
    name = $0
    sub(/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /, "", name)
    sub(/ .*/, "", name)
    if (/\*\*\*Exception/) { print name; name = "" }
    next
  }
  /^ +Start +[0-9]+: / { name = ""; next }
  name != "" && /the program ended by signal (4|6|7|8|11) / { print name; name = "" }
' "$build/ctest-output.txt")
crashes=$(grep -c . <<< "$crashed" || true)
if [ $rc -ne 0 ] && [ -s "$build/Testing/Temporary/LastTestsFailed.log" ]; then
  first=$(cut -d: -f2- "$build/Testing/Temporary/LastTestsFailed.log" | grep -vxF -e "$crashed" || true)
  if phase rerun ctest --output-on-failure --rerun-failed --timeout 600 2>&1 | tee "$build/ctest-rerun.txt"; then
    rc=0
    intermittent=$(grep -c . <<< "$first" || true)
    [ "$intermittent" -eq 0 ] || echo "intermittent: failed under load, passed alone: $(tr '\n' ' ' <<< "$first")"
  fi
fi
if [ "$crashes" -gt 0 ]; then
  rc=1
  echo "crashed, which fails the run even where the rerun passed: $(tr '\n' ' ' <<< "$crashed")"
fi
# CI also builds the Debian package, installs it, runs it and purges it.
if [ "${CI:-}" = "true" ] || [ "${KESTROVA_CHECK_PACKAGE:-}" = "1" ]; then
  phase package "$root/scripts/check-deb.sh" "$build" || rc=1
fi
# ctest's summary, once more as the last line, after the phase times.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$build/ctest-output.txt" | tail -n 1 || true)
if [[ "$summary" =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
  failed=${BASH_REMATCH[1]}
  if [ "$intermittent" -gt 0 ]; then
    echo "tests: $(( BASH_REMATCH[2] - failed )) passed, $intermittent more passed only when run again alone, $(( failed - intermittent )) failed"
  else
    echo "tests: $(( BASH_REMATCH[2] - failed )) passed, $failed failed"
  fi
fi
exit $rc
