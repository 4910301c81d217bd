#pragma once
// Date questions typed in plain words: moments, timestamps, date arithmetic, spans, the day
// words and the calendar facts (week of the year, days left in the month). Every answer is
// computed in the calendar the caller passes, at the instant it passes as now.

#include "calculator/calc_types.h"
#include "calculator/date_phrases.h"

#include <optional>
#include <string_view>

namespace kv::calc {

std::optional<CalcResult> recogniseDateQuestion(std::string_view query, double now, const CalcCalendar& cal);
std::optional<CalcResult> timestampAnswer(std::string_view text, std::string_view expression, double now, const CalcCalendar& cal);
std::optional<CalcResult> momentAnswer(std::string_view text, std::string_view expression, double now, const CalcCalendar& cal);
std::optional<CalcResult> recogniseDayWord(std::string_view query, double now, const CalcCalendar& cal);

std::optional<CalcDateTime::Moment> applyOffsets(CalcDateTime::Moment m, char sign, std::string_view text, const CalcCalendar& cal);
std::optional<double> addBusinessDays(long long count, double instant, const CalcCalendar& cal);
std::optional<CalcResult> dateArithmeticAnswer(std::string_view text, std::string_view expression, double now, const CalcCalendar& cal);
std::optional<CalcResult> relativeOffsetAnswer(std::string_view text, std::string_view expression, double now, const CalcCalendar& cal);

std::optional<CalcResult> spanAnswer(std::string_view text, std::string_view expression, double now, const CalcCalendar& cal);
std::optional<CalcResult> untilSinceAnswer(std::string_view text, std::string_view connector, bool lookingBack,
    std::string_view expression, double now, const CalcCalendar& cal);
std::optional<CalcDateTime::Moment> parseNumericMonthDay(std::string_view text, double now, const CalcCalendar& cal, MomentBias bias);
std::optional<CalcResult> midpointAnswer(const CalcDateTime::Moment& a, const CalcDateTime::Moment& b,
    std::string_view expression, double now, const CalcCalendar& cal);
std::optional<CalcResult> inPeriodAnswer(std::string_view text, std::string_view expression, double now, const CalcCalendar& cal);

// Week of the year, day of the year, age, counts of units in a period, week ranges.
std::optional<CalcResult> answerCalendarPhrase(std::string_view query, double now, const CalcCalendar& cal);

} // namespace kv::calc
