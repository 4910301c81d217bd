#pragma once
// Every date or time an answer writes goes through one process-wide cache of ICU formatters,
// one per layout, zone, locale, hour cycle and calendar kind. Patterns are UTS #35 date
// field patterns ("EEEE, d MMMM"); templates are skeletons ("jmm") from which the locale's
// own pattern is derived.

#include "calculator/calc_calendar.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::calc {

struct CalcDateLayout {
    enum class Kind { pattern, templ };
    Kind kind = Kind::pattern;
    std::string text;

    static CalcDateLayout pattern(std::string_view t) { return {Kind::pattern, std::string(t)}; }
    static CalcDateLayout skeleton(std::string_view t) { return {Kind::templ, std::string(t)}; }
    bool operator==(const CalcDateLayout&) const = default;
    auto operator<=>(const CalcDateLayout&) const = default;
};

namespace CalcDateFormatters {

inline constexpr std::size_t capacity = 64;

// The instant written in `zoneId` (the calendar's own zone when empty) with the calendar's
// locale (en_US when it has none).
std::string string(double instant, const CalcCalendar& calendar, const CalcDateLayout& layout, std::string_view zoneId = {});

// For tests and the benchmark: formatters held, formatters created since start, and emptying.
std::size_t cachedCount();
std::size_t createdCount();
void clearCache();

} // namespace CalcDateFormatters

} // namespace kv::calc
