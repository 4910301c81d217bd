#pragma once
// Plugs the date, time-zone and calendar-fact recognisers into the evaluation road. The clock
// and the calendar are read once per question through the two functions given, so tests and
// the benchmark pin them.

#include "calculator/calc_calendar.h"
#include "calculator/evaluate_query.h"

#include <functional>

namespace kv::calc {

struct CalcDateEnvironment {
    std::function<double()> now;                // seconds since 1970
    std::function<CalcCalendar()> calendar;     // the user's calendar
};

// The system clock and the user's zone and locale.
CalcDateEnvironment systemDateEnvironment();
CalcDateRecognisers makeDateRecognisers(CalcDateEnvironment environment);

} // namespace kv::calc
