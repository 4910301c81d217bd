#pragma once
// Waiting on the clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME), so a
// time-out armed before a suspend still fires on time after it. Blocks the calling thread.

#include "platform/clock.h"

namespace kv {

class WakeSignal;

// True when `duration` has passed on the boot-time clock; false when `wake` fired first (or the
// wait could not be armed and `wake` then fired).
bool waitOnBoottime(Duration duration, const WakeSignal& wake);

// The time on the clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME), for
// waits the computer's sleep must not stretch.
Duration continuousClockNow();

} // namespace kv
