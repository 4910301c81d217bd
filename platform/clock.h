#pragma once
// Time as the program reads it. Everything that asks "what time is it" takes a Clock so that
// tests can move time by hand (see testing/manual_clock.h).

#include <chrono>

namespace kv {

using WallTime = std::chrono::system_clock::time_point;
using MonotonicTime = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

// A clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME on Linux), where the
// monotonic one stops: a span read on it matches the calendar clock's across a suspend.
struct ContinuousClock {
    using duration = Duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock, duration>;
    static constexpr bool is_steady = true;
};
using ContinuousTime = ContinuousClock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    // Calendar time, for timestamps that are stored or shown.
    virtual WallTime now() const = 0;
    // Never goes backwards; for delays, time-outs and measuring.
    virtual MonotonicTime monotonicNow() const = 0;
    // Never goes backwards and counts the time the computer slept: for spans set against the
    // calendar clock (when an edit was made). A clock that knows no sleep counts as monotonic.
    virtual ContinuousTime continuousNow() const { return ContinuousTime(monotonicNow().time_since_epoch()); }
};

class SystemClock final : public Clock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
    ContinuousTime continuousNow() const override;
    static SystemClock& instance();
};

// Stored dates keep the reference date 2001-01-01T00:00:00Z of the file formats.
inline constexpr std::chrono::seconds kReferenceDateOffset{978307200};

double toReferenceSeconds(WallTime time);
WallTime fromReferenceSeconds(double seconds);

// Converts a count of seconds (as stored in settings and files) to a Duration, clamping
// values that are negative, not finite or too large for the representation.
Duration secondsToDuration(double seconds);

} // namespace kv
