#!/bin/sh
# Loops the check of a Return sent the moment the palette maps after a start (it should join the
# meeting the launcher leads with) on two processors kept busy by spinning shells, as a loaded
# laptop would be. Not part of the suite; on a lost Return the test prints who holds the
# keyboard, whether a letter typed next still arrives, and the program's thread stacks.
#   scripts/early_palette_return.sh [BUILD_DIR] [STARTS] [SPINNERS]
set -eu
build=${1:-build}
starts=${2:-20}
spinners=${3:-3}
pids=
cleanup() { for pid in $pids; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM
i=0
while [ "$i" -lt "$spinners" ]; do
    taskset -c 0,1 sh -c 'while :; do :; done' &
    pids="$pids $!"
    i=$((i + 1))
done
cd "$build/app"
EARLY_RETURN_STARTS=$starts taskset -c 0,1 ./app_desktop_tests --gtest_also_run_disabled_tests \
    --gtest_filter='KestrovaDesktopTest.DISABLED_AReturnTheMomentThePaletteMapsJoinsTheMeeting'
