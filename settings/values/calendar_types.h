#pragma once
// How many days of events the calendar lists, as the application settings store it (the raw
// value is the number of days).

#include "platform/raw_enum.h"

#include <array>
#include <cstdint>
#include <utility>

namespace kv {

enum class MeetingSpan { today, todayAndTomorrow, nextSevenDays };

template <>
struct RawEnum<MeetingSpan> {
    using Raw = std::int64_t;
    static constexpr std::array cases{
        std::pair{MeetingSpan::today, Raw(1)},
        std::pair{MeetingSpan::todayAndTomorrow, Raw(2)},
        std::pair{MeetingSpan::nextSevenDays, Raw(7)},
    };
};

} // namespace kv
