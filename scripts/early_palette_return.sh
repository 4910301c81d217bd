#!/bin/sh
# Loops the check that a Return or a letter typed the instant the palette appears reaches it, and
# not the window the user was in, on two processors kept busy by spinning shells, as a loaded
# laptop would be. The palette is called the way SHOW names: `toggle` (the command a desktop's own
# shortcut runs), `again` (starting the program while it runs), `shortcut` (the program's own
# shortcut), or by default the suite's mix of the first two.
#   scripts/early_palette_return.sh [BUILD_DIR] [ROUNDS] [SPINNERS] [SHOW]
set -eu
build=${1:-build}
rounds=${2:-100}
spinners=${3:-2}
show=${4:-}
cd "$build/app"
EARLY_KEY_ROUNDS=$rounds EARLY_KEY_SPINNERS=$spinners EARLY_KEY_SHOW=$show ./app_desktop_tests \
    --gtest_filter='KestrovaDesktopTest.KeysTypedTheMomentThePaletteAppearsReachItAndNotTheWindowBehind'
