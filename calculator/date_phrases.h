#pragma once
// The pieces of date phrases: moments, the word tables, the phrase tokens and the parsers of
// one, two and three tokens, clock times, holidays, durations, period boundaries, ranges,
// workday counts, the cue scan of a query and the moment parser that puts them together.
// Texts reaching these functions are already lower-cased; nothing here reads the clock:
// `now` and the calendar come from the caller.

#include "calculator/calc_calendar.h"
#include "calculator/calc_types.h"
#include "calculator/holidays.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::calc {

namespace CalcDateTime {

struct Moment {
    double date = 0; // the start of the day when there is no time
    bool hasTime = false;
};

enum class DurKind { subSecond, day, week };

struct DurUnit {
    double seconds = 0;
    std::string singular;
    std::string plural;
    DurKind kind = DurKind::subSecond;
};

struct DurationPhrase {
    long long count = 0;
    CalcComponent component = CalcComponent::day; // second, day, month or year
    bool subDay = false;
    bool businessDays = false;
};

struct Boundary {
    bool atEnd = false;
    int offset = 0;
    CalcComponent period = CalcComponent::month;
};

} // namespace CalcDateTime

enum class MomentBias { upcoming = 0, past = 1, asWritten = 2 };

struct DateRange {
    std::string start;
    std::string end;
    bool inclusive = false;
};

struct DateOffsetSplit {
    std::string base;
    std::optional<char> sign; // '+' or '-'
    std::string rest;
};

struct ClockReading {
    long long hour = 0;
    long long minute = 0;
};

// Cues of a query, one bit each.
namespace DateCue {
inline constexpr std::uint32_t digit = 0x1, until = 0x2, since = 0x4, sign = 0x8, offset = 0x10, in = 0x20, at = 0x40,
                               relative = 0x80, format = 0x100, dateLike = 0x200, dotted = 0x400, range = 0x800,
                               normalise = 0x1000;
}

// Word tables.
std::optional<int> monthNumber(std::string_view word);
std::optional<int> weekdayNumber(std::string_view word);
bool isWorkdayWord(std::string_view word);

// Phrase tokens and their readers.
std::vector<std::string> phraseTokens(std::string_view text);
std::optional<CalcDateTime::Moment> parseOneToken(std::string_view token, double now, const CalcCalendar& cal, MomentBias bias);
std::optional<CalcDateTime::Moment> parseTwoTokens(std::string_view a, std::string_view b, double now, const CalcCalendar& cal, MomentBias bias);
std::optional<CalcDateTime::Moment> parseThreeTokens(std::string_view a, std::string_view b, std::string_view c, const CalcCalendar& cal);
std::optional<CalcDateTime::Moment> parseNumericToken(std::string_view token, double now, const CalcCalendar& cal, MomentBias bias);
std::optional<double> makeMonthDay(long long year, long long month, long long day, const CalcCalendar& cal);
std::optional<ClockReading> parseClock(std::string_view text);
std::optional<ClockReading> parseTimeOfDay(std::string_view text);
std::optional<long long> parseNumberToken(std::string_view token);
std::optional<long long> parseDecimalInteger(std::string_view text);

// Holidays.
bool isHolidayName(std::string_view text);
std::optional<double> holidayDate(int year, const CalcCalendar& cal, const CalcHolidays::Holiday& rule);
std::optional<CalcDateTime::Moment> holidayMoment(std::string_view name, double now, const CalcCalendar& cal, MomentBias bias);
std::optional<std::pair<std::string, int>> parseHolidayYear(std::string_view text);

// Shape tests.
bool isDateTokens(const std::vector<std::string>& tokens);
bool isCalendarDate(std::string_view text);
bool isTimeOnlyPhrase(std::string_view text);

// Durations.
std::optional<CalcDateTime::DurUnit> parseDurUnit(std::string_view text);
std::optional<std::vector<CalcDateTime::DurationPhrase>> parseDurationPhrases(std::string_view text);

// Boundaries, ranges, workdays.
std::optional<CalcDateTime::Boundary> parseBoundaryPhrase(std::string_view text);
std::optional<std::pair<std::string, std::string>> splitInTwo(std::string_view text, std::string_view separator);
std::optional<DateRange> splitRange(std::string_view text, bool leadingUnit);
std::optional<long long> countWorkdays(double a, double b, const CalcCalendar& cal);

// Cues and rewriting.
std::uint32_t scanDateCues(std::string_view query);
std::vector<std::string> letterRuns(std::string_view text);
bool containsApostrophe(std::string_view text);
std::string removeApostrophes(std::string_view text);
std::string normaliseDateWords(std::string_view text);
DateOffsetSplit splitDateOffset(std::string_view text);

// The one reader of date phrases.
std::optional<CalcDateTime::Moment> parseMoment(std::string_view text, double now, const CalcCalendar& cal, MomentBias bias);

// Texts every date answer shows.
std::string fullDateText(double instant, double reference, const CalcCalendar& cal);
std::string dateText(double instant, double now, const CalcCalendar& cal);
std::string timeText(double instant, const CalcCalendar& cal);
std::string weekdayText(double instant, const CalcCalendar& cal);
std::string atPhrase(const std::string& date, const std::string& time);
std::string momentText(const CalcDateTime::Moment& m, double now, const CalcCalendar& cal);
std::string momentFullText(const CalcDateTime::Moment& m, double now, const CalcCalendar& cal);
CalcResult::Value differenceText(const CalcDateTime::Moment& a, const CalcDateTime::Moment& b, const CalcCalendar& cal);

std::vector<std::string> splitAtSpaces(std::string_view text, bool keepEmpty = false);
std::string joinWithSpaces(const std::vector<std::string>& words);

} // namespace kv::calc
