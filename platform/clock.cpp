/*
 * Converts between calendar times, seconds counted from 2001 and nanosecond durations, and reads
 * the boot-time clock; stored dates pass through the same clamp as plain durations.
 */
#include "platform/clock.h"

#include "platform/boottime_wait.h"

#include <cmath>
#include <limits>

namespace kv {

SystemClock& SystemClock::instance()
{
    static SystemClock clock;
    return clock;
}

ContinuousTime SystemClock::continuousNow() const
{
    return ContinuousTime(continuousClockNow());
}

double toReferenceSeconds(WallTime time)
{
    const auto sinceEpoch = std::chrono::duration<double>(time.time_since_epoch());
    // Dates before 2001 come out negative: the Unix epoch gives -978307200.
    return sinceEpoch.count() - static_cast<double>(kReferenceDateOffset.count());
}

WallTime fromReferenceSeconds(double seconds)
{
    const double unix = seconds + static_cast<double>(kReferenceDateOffset.count());
    return WallTime{} + std::chrono::duration_cast<WallTime::duration>(secondsToDuration(unix));
}

Duration secondsToDuration(double seconds)
{
    // NaN fails the comparison below and becomes zero.
    if (!std::isfinite(seconds))
        return seconds > 0 ? Duration::max() : Duration::zero();
    // About 9.22e9 seconds (292 years); llround's result is unspecified beyond its range, so both
    // bounds are tested first.
    const double limit = static_cast<double>(Duration::max().count()) / 1e9;
    if (seconds >= limit)
        return Duration::max();
    if (seconds <= -limit)
        return Duration::min();
    return Duration(static_cast<Duration::rep>(std::llround(seconds * 1e9)));
}

} // namespace kv
