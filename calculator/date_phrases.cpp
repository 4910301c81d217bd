/*
 * Reads English date and time phrases into instants and writes instants back as text. parseMoment
 * is the main entry: it tries timestamps, period boundaries and holidays in turn, then cuts the
 * text with phraseTokens and picks a reader by the number of tokens, while a phrase with " at " is
 * split and its head parsed by a second call. Words are matched in lower case. Results depend on
 * the `now`, calendar and bias passed in, and a phrase that cannot be read gives nullopt.
 * scanDateCues stands apart: it only reports which kinds of date wording a query holds.
 */
#include "calculator/date_phrases.h"

#include "calculator/date_formatters.h"
#include "calculator/number_text.h"
#include "calculator/text_util.h"
#include "calculator/timestamps.h"
#include "platform/numbers.h"

#include <QCoreApplication>
#include <QString>

#include <cmath>
#include <map>
#include <set>

namespace kv::calc {

using CalcDateTime::Moment;

namespace {

// The std::less<> comparator lets a string_view be looked up without building a std::string.
const std::map<std::string, int, std::less<>>& phraseMonthTable()
{
    static const std::map<std::string, int, std::less<>> table{{"january", 1}, {"jan", 1}, {"february", 2}, {"feb", 2},
        {"march", 3}, {"mar", 3}, {"april", 4}, {"apr", 4}, {"may", 5}, {"june", 6}, {"jun", 6}, {"july", 7}, {"jul", 7},
        {"august", 8}, {"aug", 8}, {"september", 9}, {"sep", 9}, {"sept", 9}, {"october", 10}, {"oct", 10},
        {"november", 11}, {"nov", 11}, {"december", 12}, {"dec", 12}};
    return table;
}

// Sunday is 1 and Saturday 7, the same numbering as CalcDateParts::weekday. The weekday arithmetic
// below subtracts one from the other, so the two must agree.
const std::map<std::string, int, std::less<>>& phraseWeekdayTable()
{
    static const std::map<std::string, int, std::less<>> table{{"sunday", 1}, {"sun", 1}, {"monday", 2}, {"mon", 2},
        {"tuesday", 3}, {"tue", 3}, {"tues", 3}, {"wednesday", 4}, {"wed", 4}, {"thursday", 5}, {"thu", 5},
        {"thurs", 5}, {"friday", 6}, {"fri", 6}, {"saturday", 7}, {"sat", 7}};
    return table;
}

// The separators count as number characters so that "14:05", "3/4", "2025-01-02" and "1.5" each
// stay one token.
bool phraseIsNumberChar(char32_t c)
{
    return hasNumericType(c) || c == ':' || c == '/' || c == '-' || c == '.';
}

// True when each code point is numeric, so "12" passes while "12.5" and an empty token do not.
bool phraseAllNumeric(std::string_view token)
{
    if (token.empty())
        return false;
    std::size_t i = 0;
    while (i < token.size())
        if (!hasNumericType(decodeUtf8(token, i)))
            return false;
    return true;
}

bool phraseFirstNumeric(std::string_view token)
{
    if (token.empty())
        return false;
    std::size_t i = 0;
    return hasNumericType(decodeUtf8(token, i));
}

// The upcoming/past rule for a date of the year of `now`: moves to the next or previous
// year's same month and day.
std::optional<double> phraseBiasYear(double date, long long month, long long day, double now, const CalcCalendar& cal, MomentBias bias)
{
    // The comparison is with the start of today, and strict, so a date that falls today stays
    // where it is under either bias.
    const auto today = cal.startOfDay(now);
    if (!today)
        return std::nullopt;
    const int year = cal.parts(now).year;
    // The date is built again from month and day instead of adding a year. With `now` in March
    // 2024, an upcoming 29 February asks for 2025-02-29, which makeDate refuses, so the answer is
    // nothing rather than 28 February.
    if (bias == MomentBias::upcoming && date < *today)
        return makeMonthDay(year + 1, month, day, cal);
    if (bias == MomentBias::past && date > *today)
        return makeMonthDay(year - 1, month, day, cal);
    return date;
}

// A time of day on today, with the bias moving a passed (or future) time by one day.
std::optional<Moment> phraseTimeToday(long long hour, long long minute, double now, const CalcCalendar& cal, MomentBias bias)
{
    const auto today = cal.startOfDay(now);
    if (!today)
        return std::nullopt;
    const auto t = cal.settingTime(*today, int(hour), int(minute), 0);
    if (!t)
        return std::nullopt;
    double result = *t;
    // At 15:00, an upcoming 14:00 becomes tomorrow's and a past 16:00 becomes yesterday's. A time
    // equal to `now` counts as already passed: upcoming moves it on, past keeps it. The move is a
    // calendar day, not 86400 seconds, so that the clock time holds across a daylight-saving
    // change.
    if (bias == MomentBias::upcoming && result <= now) {
        if (const auto moved = cal.adding(CalcComponent::day, 1, result))
            result = *moved;
    } else if (bias == MomentBias::past && result > now) {
        if (const auto moved = cal.adding(CalcComponent::day, -1, result))
            result = *moved;
    }
    return Moment{result, true};
}

std::optional<double> phraseAddDays(double t, long long days, const CalcCalendar& cal)
{
    return cal.adding(CalcComponent::day, days, t);
}

std::string phraseTrim(std::string_view s)
{
    return std::string(trimmed(s));
}

// Empty pieces are kept, so n separators give n + 1 pieces: "1::2" at ":" gives "1", "" and "2".
// Callers rely on the count to reject malformed text. The separator must not be empty, since
// `start` would then never move on.
std::vector<std::string> phraseSplitAll(std::string_view text, std::string_view separator)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

} // namespace

// "a  b" gives "a" and "b", or "a", "" and "b" with keepEmpty. Only the ordinary space separates.
std::vector<std::string> splitAtSpaces(std::string_view text, bool keepEmpty)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // Running one step past the last character lets the same branch store the final piece.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            if (keepEmpty || i > start)
                out.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

std::string joinWithSpaces(const std::vector<std::string>& words)
{
    std::string out;
    for (const auto& w : words) {
        // No space is added while the result is still empty, so leading empty words vanish: "" and
        // "a" join to "a". normaliseDateWords has to keep such spaces and therefore joins with its
        // own loop.
        if (!out.empty())
            out += ' ';
        out += w;
    }
    return out;
}

std::optional<int> monthNumber(std::string_view word)
{
    const auto& t = phraseMonthTable();
    const auto it = t.find(word);
    return it == t.end() ? std::nullopt : std::optional<int>(it->second);
}

std::optional<int> weekdayNumber(std::string_view word)
{
    const auto& t = phraseWeekdayTable();
    const auto it = t.find(word);
    return it == t.end() ? std::nullopt : std::optional<int>(it->second);
}

// Two-word forms are listed joined up, because parseDurationPhrases glues neighbouring tokens
// together before asking.
bool isWorkdayWord(std::string_view word)
{
    static const std::set<std::string, std::less<>> words{"businessday", "businessdays", "workday", "workdays", "workingday",
        "workingdays", "weekday", "weekdays"};
    return words.contains(word);
}

// Works in two passes. The first cuts at spaces and wherever letters and number characters meet,
// so "5pm" gives "5" and "pm". The second drops filler words that carry no meaning: "the 3rd of
// may" is cut into "the", "3", "rd", "of" and "may", and comes out as "3" and "may".
std::vector<std::string> phraseTokens(std::string_view text)
{
    std::vector<std::string> cut;
    std::string current;
    bool numericStart = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t begin = i;
        const char32_t c = decodeUtf8(text, i);
        const std::string_view bytes = text.substr(begin, i - begin);
        if (c == U' ') {
            if (!current.empty())
                cut.push_back(std::move(current));
            // The string may just have been moved from, which leaves its content unspecified, so
            // it is cleared before reuse.
            current.clear();
            continue;
        }
        const bool letter = isAlphabetic(c);
        const bool number = phraseIsNumberChar(c);
        if (current.empty()) {
            // The first character fixes the kind of the token. One that is both a letter and
            // numeric counts as a letter. Characters that are neither, such as an apostrophe,
            // never cause a cut and stay with the token they follow.
            numericStart = number && !letter;
        } else if (letter && numericStart) {
            cut.push_back(std::move(current));
            current.clear();
            numericStart = false;
        } else if (number && !numericStart) {
            cut.push_back(std::move(current));
            current.clear();
            numericStart = true;
        }
        current.append(bytes);
    }
    if (!current.empty())
        cut.push_back(std::move(current));

    std::vector<std::string> out;
    for (std::size_t k = 0; k < cut.size(); ++k) {
        const std::string& token = cut[k];
        const std::string* next = k + 1 < cut.size() ? &cut[k + 1] : nullptr;
        // The test looks at the last token kept, not the last one cut. After "3", "rd" is skipped
        // and "3" is still the last one kept, so a following "of" can be dropped too. "of" goes
        // only before a month name, which leaves other uses of the word alone.
        if (!out.empty() && phraseAllNumeric(out.back())) {
            if (token == "st" || token == "nd" || token == "rd" || token == "th")
                continue;
            if (token == "of" && next && monthNumber(*next))
                continue;
        }
        if (token == "the" && next && phraseFirstNumeric(*next))
            continue;
        out.push_back(token);
    }
    return out;
}

// One leading plus sign is accepted and a second refused: "+5" is 5, "++5" is nothing. The sign is
// taken off here, before parseInt64 sees the text.
std::optional<long long> parseDecimalInteger(std::string_view text)
{
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    if (text.empty() || text[0] == '+')
        return std::nullopt;
    const auto v = kv::parseInt64(text);
    if (!v)
        return std::nullopt;
    return *v;
}

// One closing full stop is allowed, so the day in "3. may" reads as 3.
std::optional<long long> parseNumberToken(std::string_view token)
{
    if (!token.empty() && token.back() == '.')
        token.remove_suffix(1);
    if (token.empty())
        return std::nullopt;
    return parseDecimalInteger(token);
}

std::optional<double> makeMonthDay(long long year, long long month, long long day, const CalcCalendar& cal)
{
    // The bounds come before the casts to int, which could otherwise change a huge value into a
    // plausible one. Days that pass here but do not exist, such as 31 April, are left to makeDate
    // to refuse.
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < -1000000 || year > 1000000)
        return std::nullopt;
    return cal.makeDate(int(year), int(month), int(day));
}

// Reads "h:mm" or a bare hour, so "7" is 7:00; a third piece, as in "1:02:03", is refused. Minutes
// are checked here but the hour is not, since its range depends on whether am or pm follows.
// Callers must check the hour themselves.
std::optional<ClockReading> parseClock(std::string_view text)
{
    if (text.find(':') != std::string_view::npos) {
        const auto pieces = phraseSplitAll(text, ":");
        if (pieces.size() != 2)
            return std::nullopt;
        const auto h = parseDecimalInteger(pieces[0]);
        const auto m = parseDecimalInteger(pieces[1]);
        if (!h || !m || *m < 0 || *m > 59)
            return std::nullopt;
        return ClockReading{*h, *m};
    }
    const auto h = parseDecimalInteger(text);
    if (!h)
        return std::nullopt;
    return ClockReading{*h, 0};
}

// With a suffix the hour must be 1 to 12 and is turned into the 24-hour form: "12am" is 0, "12pm"
// is 12, "5:30 pm" is 17:30. Without one it must be 0 to 23, so a bare "5" is five in the morning.
std::optional<ClockReading> parseTimeOfDay(std::string_view text)
{
    if (text == "noon")
        return ClockReading{12, 0};
    if (text == "midnight")
        return ClockReading{0, 0};
    std::string rest(text);
    std::optional<std::string> suffix;
    if (rest.ends_with("am")) {
        rest.resize(rest.size() - 2);
        suffix = "am";
    }
    if (rest.ends_with("pm")) {
        rest.resize(rest.size() - 2);
        suffix = "pm";
    }
    // Cutting the suffix off "5 pm" leaves "5 " with its space, which the number parser should not
    // have to deal with.
    const auto clock = parseClock(phraseTrim(rest));
    if (!clock)
        return std::nullopt;
    ClockReading r = *clock;
    if (suffix) {
        if (r.hour < 1 || r.hour > 12)
            return std::nullopt;
        if (*suffix == "am")
            r.hour = r.hour == 12 ? 0 : r.hour;
        else
            r.hour = r.hour == 12 ? 12 : r.hour + 12;
    } else if (r.hour < 0 || r.hour > 23) {
        return std::nullopt;
    }
    return r;
}

// Fixed words come first, then weekdays, then months, and whatever is left is tried as digits. The
// bool in Moment says whether the phrase named a time: "now" does, "today" is the start of the day
// without one.
std::optional<Moment> parseOneToken(std::string_view token, double now, const CalcCalendar& cal, MomentBias bias)
{
    const auto today = cal.startOfDay(now);
    if (!today)
        return std::nullopt;
    if (token == "now")
        return Moment{now, true};
    if (token == "today")
        return Moment{*today, false};
    if (token == "tomorrow" || token == "yesterday") {
        const auto d = phraseAddDays(*today, token == "tomorrow" ? 1 : -1, cal);
        if (!d)
            return std::nullopt;
        return Moment{*d, false};
    }
    if (token == "noon" || token == "midnight")
        return phraseTimeToday(token == "noon" ? 12 : 0, 0, now, cal, bias);
    // Adding 7 before the remainder keeps it from going negative. On a Wednesday (4), "monday" (2)
    // is (2 - 4 + 7) % 7 = 5 days ahead, or with the past bias (4 - 2 + 7) % 7 = 2 days back.
    // Today's own weekday means today, except with the past bias, where it means a week ago.
    if (const auto w = weekdayNumber(token)) {
        const int t = cal.parts(*today).weekday;
        long long days;
        if (bias == MomentBias::past) {
            const int d = (t - *w + 7) % 7;
            days = -(d == 0 ? 7 : d);
        } else {
            days = (*w - t + 7) % 7;
        }
        const auto d = phraseAddDays(*today, days, cal);
        if (!d)
            return std::nullopt;
        return Moment{*d, false};
    }
    // A month on its own stands for its first day, so an upcoming "may" asked on 10 May is 1 May
    // of next year.
    if (const auto m = monthNumber(token)) {
        const auto first = makeMonthDay(cal.parts(now).year, *m, 1, cal);
        if (!first)
            return std::nullopt;
        const auto d = phraseBiasYear(*first, *m, 1, now, cal, bias);
        if (!d)
            return std::nullopt;
        return Moment{*d, false};
    }
    return parseNumericToken(token, now, cal, bias);
}

// A colon makes it a time of day. Otherwise the separator decides the order of the parts:
// "2025-03-04" is year first, "3/4/2025" month first and "4.3.2025" day first, all three being 4
// March 2025.
std::optional<Moment> parseNumericToken(std::string_view token, double now, const CalcCalendar& cal, MomentBias bias)
{
    if (token.find(':') != std::string_view::npos) {
        const auto clock = parseClock(token);
        if (!clock || clock->hour < 0 || clock->hour > 23)
            return std::nullopt;
        return phraseTimeToday(clock->hour, clock->minute, now, cal, bias);
    }
    // Text without a separator ends up with '.', and as it then splits into one piece it is
    // refused below. A plain number is therefore not a date.
    const char separator = token.find('-') != std::string_view::npos ? '-'
        : token.find('/') != std::string_view::npos                 ? '/'
                                                                     : '.';
    std::vector<std::string> pieces;
    // Empty pieces are dropped, so a trailing separator does no harm: "3/4/" reads like "3/4".
    for (auto& p : phraseSplitAll(token, std::string_view(&separator, 1)))
        if (!p.empty())
            pieces.push_back(std::move(p));
    if (pieces.size() != 2 && pieces.size() != 3)
        return std::nullopt;
    const auto first = parseDecimalInteger(pieces[0]);
    const auto second = parseDecimalInteger(pieces[1]);
    if (!first || !second)
        return std::nullopt;
    if (pieces.size() == 2) {
        // Two parts make a date only with a slash. "3.4" and "3-4" are turned down.
        if (separator != '/')
            return std::nullopt;
        const auto d = makeMonthDay(cal.parts(now).year, *first, *second, cal);
        if (!d)
            return std::nullopt;
        const auto moved = phraseBiasYear(*d, *first, *second, now, cal, bias);
        if (!moved)
            return std::nullopt;
        return Moment{*moved, false};
    }
    const auto third = parseDecimalInteger(pieces[2]);
    if (!third)
        return std::nullopt;
    long long year, month, day;
    if (separator == '-') {
        // With dashes the year comes first. A value below 32 there looks like a day or a month, so
        // "03-04-2025" is refused instead of being read as the year 3.
        if (*first < 32)
            return std::nullopt;
        year = *first;
        month = *second;
        day = *third;
    } else {
        // Asking for a two- or four-digit year keeps texts such as "1.2.3" from being taken for
        // dates.
        if (separator == '.' && pieces[2].size() != 2 && pieces[2].size() != 4)
            return std::nullopt;
        year = *third;
        if (separator == '/') {
            month = *first;
            day = *second;
        } else {
            day = *first;
            month = *second;
        }
        // Two-digit years from 69 to 99 fall in the 1900s and the rest in the 2000s: 69 is 1969
        // and 68 is 2068. parseThreeTokens splits at the same place, so the two must change
        // together. The dashed form does not pass through here.
        if (year < 100)
            year = year >= 69 ? 1900 + year : 2000 + year;
    }
    const auto d = makeMonthDay(year, month, day, cal);
    if (!d)
        return std::nullopt;
    return Moment{*d, false};
}

// Tries a month with a day in either order, then a clock with am or pm, then "this", "next" or
// "last". In the first case both tokens must fit, so "next may" is not caught there and reaches
// the later branches.
std::optional<Moment> parseTwoTokens(std::string_view a, std::string_view b, double now, const CalcCalendar& cal, MomentBias bias)
{
    std::optional<int> month;
    std::optional<long long> day;
    if (const auto m = monthNumber(b); m && parseNumberToken(a)) {
        month = m;
        day = parseNumberToken(a);
    } else if (const auto m2 = monthNumber(a); m2 && parseNumberToken(b)) {
        month = m2;
        day = parseNumberToken(b);
    }
    if (month) {
        const auto d = makeMonthDay(cal.parts(now).year, *month, *day, cal);
        if (!d)
            return std::nullopt;
        const auto moved = phraseBiasYear(*d, *month, *day, now, cal, bias);
        if (!moved)
            return std::nullopt;
        return Moment{*moved, false};
    }
    if (b == "am" || b == "pm") {
        if (const auto clock = parseClock(a)) {
            if (clock->hour < 1 || clock->hour > 12)
                return std::nullopt;
            // The same rule as in parseTimeOfDay: 12 am is hour 0, 12 pm stays 12, and 5 pm is 17.
            long long h = clock->hour;
            if (b == "am")
                h = h == 12 ? 0 : h;
            else
                h = h < 12 ? h + 12 : h;
            return phraseTimeToday(h, clock->minute, now, cal, bias);
        }
    }
    const auto today = cal.startOfDay(now);
    if (!today)
        return std::nullopt;
    // "this" ignores the bias. A weekday is today or one of the six days after it, and a month is
    // its first day in the current year even when that has passed.
    if (a == "this") {
        if (const auto w = weekdayNumber(b)) {
            const int t = cal.parts(*today).weekday;
            const auto d = phraseAddDays(*today, (*w - t + 7) % 7, cal);
            return d ? std::optional<Moment>(Moment{*d, false}) : std::nullopt;
        }
        if (const auto m = monthNumber(b)) {
            const auto d = makeMonthDay(cal.parts(now).year, *m, 1, cal);
            return d ? std::optional<Moment>(Moment{*d, false}) : std::nullopt;
        }
        return std::nullopt;
    }
    if (a == "next" || a == "last") {
        const int sign = a == "next" ? 1 : -1;
        if (b == "week" || b == "month" || b == "year") {
            const CalcComponent c = b == "week" ? CalcComponent::weekOfYear
                : b == "month"                 ? CalcComponent::month
                                               : CalcComponent::year;
            // The step is taken from today in calendar units, so "next month" on 31 January lands
            // on the last day of February.
            const auto d = cal.adding(c, sign, *today);
            return d ? std::optional<Moment>(Moment{*d, false}) : std::nullopt;
        }
        if (const auto w = weekdayNumber(b)) {
            const int t = cal.parts(*today).weekday;
            long long days;
            // On the weekday itself a remainder of 0 becomes 7, so "next wednesday" said on a
            // Wednesday is a week ahead, not today. On the same day "last friday" is (4 - 6 + 7) %
            // 7 = 5 days back.
            if (sign > 0) {
                const int d = (*w - t + 7) % 7;
                days = d == 0 ? 7 : d;
            } else {
                const int d = (t - *w + 7) % 7;
                days = -(d == 0 ? 7 : d);
            }
            const auto d = phraseAddDays(*today, days, cal);
            return d ? std::optional<Moment>(Moment{*d, false}) : std::nullopt;
        }
        if (const auto m = monthNumber(b)) {
            const int year = cal.parts(now).year;
            auto d = makeMonthDay(year, *m, 1, cal);
            if (!d)
                return std::nullopt;
            // The year moves only if this year's month start lies on the wrong side of today. On
            // 10 April 2025 "next may" is 1 May 2025; on 10 May 2025 it is 1 May 2026, while "last
            // may" is 1 May 2025.
            if (sign > 0 && *d < *today)
                d = makeMonthDay(year + 1, *m, 1, cal);
            else if (sign < 0 && *d > *today)
                d = makeMonthDay(year - 1, *m, 1, cal);
            return d ? std::optional<Moment>(Moment{*d, false}) : std::nullopt;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The year comes last, and day and month may stand in either order: "3 may 2025" or "may 3 2025".
// Since the year is written out, neither `now` nor a bias is needed.
std::optional<Moment> parseThreeTokens(std::string_view a, std::string_view b, std::string_view c, const CalcCalendar& cal)
{
    auto year = parseDecimalInteger(c);
    if (!year)
        return std::nullopt;
    std::optional<int> month;
    std::optional<long long> day;
    if (const auto m = monthNumber(a); m && parseNumberToken(b)) {
        month = m;
        day = parseNumberToken(b);
    } else if (const auto m2 = monthNumber(b); m2 && parseNumberToken(a)) {
        month = m2;
        day = parseNumberToken(a);
    } else {
        return std::nullopt;
    }
    if (*year <= 99)
        *year = *year > 68 ? 1900 + *year : 2000 + *year;
    const auto d = makeMonthDay(*year, *month, *day, cal);
    if (!d)
        return std::nullopt;
    return Moment{*d, false};
}

bool isHolidayName(std::string_view text)
{
    return CalcHolidays::contains(text);
}

// Gives nothing if the rule yields no date for the year or the calendar cannot build it.
std::optional<double> holidayDate(int year, const CalcCalendar& cal, const CalcHolidays::Holiday& rule)
{
    const auto ymd = CalcHolidays::date(rule, year);
    if (!ymd)
        return std::nullopt;
    return cal.makeDate(int(ymd->year()), int(unsigned(ymd->month())), int(unsigned(ymd->day())));
}

std::optional<Moment> holidayMoment(std::string_view name, double now, const CalcCalendar& cal, MomentBias bias)
{
    const int year = cal.parts(now).year;
    const auto rule = CalcHolidays::lookup(name);
    // Years outside 1583 to 9999 are refused, and the two checks further down keep the step to a
    // neighbouring year inside the same range.
    if (year < 1583 || year > 9999 || !rule)
        return std::nullopt;
    auto d = holidayDate(year, cal, *rule);
    if (!d)
        return std::nullopt;
    const auto today = cal.startOfDay(now);
    if (!today)
        return std::nullopt;
    if (bias == MomentBias::upcoming && *d < *today) {
        if (year == 9999)
            return std::nullopt;
        // The rule is worked out again for the other year instead of shifting the date, because
        // the day it gives depends on the year.
        d = holidayDate(year + 1, cal, *rule);
    } else if (bias == MomentBias::past && *d > *today) {
        if (year == 1583)
            return std::nullopt;
        d = holidayDate(year - 1, cal, *rule);
    }
    if (!d)
        return std::nullopt;
    return Moment{*d, false};
}

std::optional<std::pair<std::string, int>> parseHolidayYear(std::string_view text)
{
    // The cut is at the last space, since a holiday name may hold spaces of its own. The year must
    // have four digits here; parseMoment narrows the range further.
    const std::size_t space = text.rfind(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const std::string_view yearText = text.substr(space + 1);
    const std::string_view name = text.substr(0, space);
    const auto year = parseDecimalInteger(yearText);
    if (yearText.empty() || !year || *year < 1000 || *year > 9999 || !isHolidayName(name))
        return std::nullopt;
    return std::pair<std::string, int>{std::string(name), int(*year)};
}

// Looks at the first token alone and checks its shape: three dotted numbers, the last with two or
// four digits. Whether the day exists is not checked, so "99.99.2025" passes.
bool isDateTokens(const std::vector<std::string>& tokens)
{
    if (tokens.empty())
        return false;
    const auto pieces = phraseSplitAll(tokens[0], ".");
    if (pieces.size() != 3 || (pieces[2].size() != 2 && pieces[2].size() != 4))
        return false;
    for (const auto& p : pieces)
        if (p.empty() || !parseDecimalInteger(p))
            return false;
    return true;
}

// Tells whether the text has the form of a date, without building one. Two or three tokens need
// exactly one month name and numbers for the rest: "3 may" and "may 3 2025" pass, "may june" does
// not. A single token must be the dotted form.
bool isCalendarDate(std::string_view text)
{
    const auto tokens = phraseTokens(text);
    if (tokens.size() == 2 || tokens.size() == 3) {
        int months = 0;
        for (const auto& t : tokens) {
            if (monthNumber(t)) {
                ++months;
                continue;
            }
            if (!parseNumberToken(t))
                return false;
        }
        return months == 1;
    }
    if (tokens.size() == 1)
        return isDateTokens(tokens);
    return false;
}

// A bare number such as "14" does not count as a time here; it takes a colon, am or pm, or one of
// the two words. This is a test of form, and the range of the hour is left to the parser.
bool isTimeOnlyPhrase(std::string_view text)
{
    const auto tokens = phraseTokens(text);
    if (tokens.size() == 2)
        return (tokens[1] == "am" || tokens[1] == "pm") && parseClock(tokens[0]).has_value();
    if (tokens.size() == 1)
        return tokens[0] == "noon" || tokens[0] == "midnight"
            || (tokens[0].find(':') != std::string::npos && parseClock(tokens[0]).has_value());
    return false;
}

// Only the last word is looked at, so "5 min" works as well as "min". Months and years are absent
// because they have no fixed length in seconds; parseDurationPhrases treats them separately. The
// kind tells callers whether to count clock time or whole days.
std::optional<CalcDateTime::DurUnit> parseDurUnit(std::string_view text)
{
    using CalcDateTime::DurKind;
    const auto pieces = splitAtSpaces(text);
    if (pieces.empty())
        return std::nullopt;
    const std::string& w = pieces.back();
    if (w == "s" || w == "sec" || w == "secs" || w == "second" || w == "seconds")
        return CalcDateTime::DurUnit{1, "second", "seconds", DurKind::subSecond};
    if (w == "min" || w == "mins" || w == "minute" || w == "minutes")
        return CalcDateTime::DurUnit{60, "minute", "minutes", DurKind::subSecond};
    if (w == "h" || w == "hr" || w == "hrs" || w == "hour" || w == "hours")
        return CalcDateTime::DurUnit{3600, "hour", "hours", DurKind::subSecond};
    if (w == "d" || w == "day" || w == "days")
        return CalcDateTime::DurUnit{86400, "day", "days", DurKind::day};
    if (w == "wk" || w == "week" || w == "weeks")
        return CalcDateTime::DurUnit{604800, "week", "weeks", DurKind::week};
    return std::nullopt;
}

namespace {

// The limit is 2 to the power 63, which a double holds exactly, unlike the largest long long.
// Casting a value outside the range would be undefined, so the check comes first. The lowest long
// long is left out too, which means a result can be negated without overflow.
std::optional<long long> phraseWholeCount(double v)
{
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(v) || v != std::round(v) || v <= -limit || v >= limit)
        return std::nullopt;
    return static_cast<long long>(v);
}

} // namespace

// Reads pairs of number and unit until the tokens run out: "1 week 2 days" gives 7 days and 2
// days, "1.5 hours" gives 5400 seconds. One bad pair or a leftover token fails the whole text. In
// each phrase the first flag marks clock time and the second marks workdays.
std::optional<std::vector<CalcDateTime::DurationPhrase>> parseDurationPhrases(std::string_view text)
{
    using CalcDateTime::DurationPhrase;
    const auto tokens = phraseTokens(text);
    std::vector<DurationPhrase> out;
    std::size_t pos = 0;
    // `pos` is at most tokens.size(), so the unsigned subtraction cannot wrap.
    while (tokens.size() - pos >= 2) {
        const auto number = kv::parseDouble(tokens[pos]);
        if (!number || !std::isfinite(*number))
            return std::nullopt;
        std::string unit = tokens[pos + 1];
        std::size_t next = pos + 2;
        // Joins units written as two words: "3 working days" has the tokens "working" and "days",
        // which together make a known word. `next` then skips both.
        if (next < tokens.size() && isWorkdayWord(unit + tokens[next])) {
            unit += tokens[next];
            ++next;
        }
        DurationPhrase phrase;
        if (isWorkdayWord(unit)) {
            const auto count = phraseWholeCount(*number);
            if (!count)
                return std::nullopt;
            phrase = {*count, CalcComponent::day, false, true};
        } else if (unit == "mo" || unit == "month" || unit == "months" || unit == "yr" || unit == "year" || unit == "years") {
            const auto count = phraseWholeCount(*number);
            if (!count)
                return std::nullopt;
            phrase = {*count, unit.starts_with("mo") ? CalcComponent::month : CalcComponent::year, false, false};
        } else {
            const auto u = parseDurUnit(unit);
            if (!u)
                return std::nullopt;
            // Days and weeks must be whole numbers and become calendar days, 2 weeks being 2 *
            // 604800 / 86400 = 14. Kept as days, they can be added without shifting the clock time
            // over a daylight-saving change.
            if (u->kind != CalcDateTime::DurKind::subSecond) {
                if (*number != std::round(*number))
                    return std::nullopt;
                const auto count = phraseWholeCount(*number * u->seconds / 86400);
                if (!count)
                    return std::nullopt;
                phrase = {*count, CalcComponent::day, false, false};
            } else {
                // Fractions are fine as long as the product is a whole number of seconds: 0.5
                // minutes is 30, but 0.5 seconds is refused.
                const auto count = phraseWholeCount(*number * u->seconds);
                if (!count)
                    return std::nullopt;
                phrase = {*count, CalcComponent::second, true, false};
            }
        }
        out.push_back(phrase);
        pos = next;
    }
    if (pos != tokens.size() || out.empty())
        return std::nullopt;
    return out;
}

// Accepts "start", "beginning" or "end", then "of", an optional "next", "last" or "this", and
// "month" or "year". "the" is dropped wherever it stands. The offset counts periods from the
// current one, so "end of last month" has atEnd set and offset -1.
std::optional<CalcDateTime::Boundary> parseBoundaryPhrase(std::string_view text)
{
    std::vector<std::string> pieces;
    for (auto& p : splitAtSpaces(text))
        if (p != "the")
            pieces.push_back(std::move(p));
    if (pieces.size() <= 2 || pieces[1] != "of")
        return std::nullopt;
    CalcDateTime::Boundary b;
    if (pieces[0] == "end")
        b.atEnd = true;
    else if (pieces[0] == "start" || pieces[0] == "beginning")
        b.atEnd = false;
    else
        return std::nullopt;
    std::size_t i = 2;
    if (pieces[i] == "next") {
        b.offset = 1;
        ++i;
    } else if (pieces[i] == "last") {
        b.offset = -1;
        ++i;
    } else if (pieces[i] == "this") {
        ++i;
    }
    // Exactly one word must remain. "end of next" has none left, and this check stops it before
    // pieces[i] is read past the end.
    if (pieces.size() - i != 1)
        return std::nullopt;
    if (pieces[i] == "month")
        b.period = CalcComponent::month;
    else if (pieces[i] == "year")
        b.period = CalcComponent::year;
    else
        return std::nullopt;
    return b;
}

// The separator must occur exactly once; "a to b to c" is ambiguous and gives nothing.
std::optional<std::pair<std::string, std::string>> splitInTwo(std::string_view text, std::string_view separator)
{
    const auto pieces = phraseSplitAll(text, separator);
    if (pieces.size() != 2)
        return std::nullopt;
    return std::pair<std::string, std::string>{pieces[0], pieces[1]};
}

// The last field says whether the final day belongs to the range: true for "through", false for
// "to" and "and". The "from" form is tried before the bare ones, which would otherwise leave
// "from" in the first half. With leadingUnit set, the bare forms are not tried at all.
std::optional<DateRange> splitRange(std::string_view text, bool leadingUnit)
{
    if (text.starts_with("between ")) {
        if (const auto p = splitInTwo(text.substr(8), " and "))
            return DateRange{p->first, p->second, false};
    }
    if (text.starts_with("from ")) {
        const std::string_view rest = text.substr(5);
        if (const auto p = splitInTwo(rest, " to "))
            return DateRange{p->first, p->second, false};
        if (const auto p = splitInTwo(rest, " through "))
            return DateRange{p->first, p->second, true};
    }
    if (!leadingUnit) {
        if (const auto p = splitInTwo(text, " through "))
            return DateRange{p->first, p->second, true};
        if (const auto p = splitInTwo(text, " to "))
            return DateRange{p->first, p->second, false};
    }
    return std::nullopt;
}

// Counts Monday to Friday from the earlier day up to but not including the later one, negative if
// `b` comes first. A full week holds five workdays wherever it starts, so at most six days are
// walked one by one. Friday to the next Tuesday is 4 days: Friday and Monday count, which gives 2.
// Spans above 10000 days give nothing.
std::optional<long long> countWorkdays(double a, double b, const CalcCalendar& cal)
{
    const auto start = cal.startOfDay(std::min(a, b));
    const auto end = cal.startOfDay(std::max(a, b));
    if (!start || !end)
        return std::nullopt;
    const auto d = cal.dayDifference(*start, *end);
    if (!d || *d > 10000)
        return std::nullopt;
    const long long weeks = *d / 7;
    long long count = 5 * weeks;
    auto cursor = phraseAddDays(*start, 7 * weeks, cal);
    if (!cursor)
        return std::nullopt;
    for (long long k = 0; k < *d - 7 * weeks; ++k) {
        const int w = cal.parts(*cursor).weekday;
        if (w != 1 && w != 7)
            ++count;
        cursor = phraseAddDays(*cursor, 1, cal);
        if (!cursor)
            return std::nullopt;
    }
    return a <= b ? count : -count;
}

// Collects runs of a to z, so "10am" gives "am" and "3-may-2025" gives "may". Any other byte ends
// a run, capitals included.
std::vector<std::string> letterRuns(std::string_view text)
{
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') {
            current += c;
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

// Goes over the words once and returns the cue bits found, without parsing a date. A keyword
// counts only where its position makes sense: "from" needs a word on both sides, "ago" one before
// it. "3 days from today" sets digit, offset and dateLike.
std::uint32_t scanDateCues(std::string_view query)
{
    using namespace DateCue;
    std::vector<std::string> words;
    {
        std::string current;
        std::size_t i = 0;
        while (i < query.size()) {
            const std::size_t begin = i;
            const char32_t c = decodeUtf8(query, i);
            if (isWhitespace(c)) {
                if (!current.empty())
                    words.push_back(std::move(current));
                current.clear();
            } else {
                current.append(query.substr(begin, i - begin));
            }
        }
        if (!current.empty())
            words.push_back(std::move(current));
    }
    std::uint32_t cues = 0;
    // Without words, size() - 1 would wrap round to a huge number.
    const std::size_t last = words.empty() ? 0 : words.size() - 1;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const bool inner = i > 0 && i < last;
        // In this chain a word matches one keyword branch at most. The checks after it run for
        // each word as well, so one word can add several cues.
        if ((w == "till" || w == "until" || w == "til") && inner)
            cues |= until;
        else if (w == "since" && inner)
            cues |= since;
        else if ((w == "+" || w == "-") && inner)
            cues |= sign;
        else if ((w == "from" || w == "after" || w == "before") && inner)
            cues |= offset;
        else if ((w == "to" || w == "through" || w == "between") && i < last)
            cues |= range;
        else if (w == "ago" && i > 0)
            cues |= offset;
        else if (w == "in" && inner)
            cues |= in;
        else if (w == "at" && inner)
            cues |= at;
        else if (w == "new" && i + 1 < words.size() && words[i + 1].starts_with("year"))
            cues |= dateLike;
        else if ((w == "next" || w == "last" || w == "this") && i == 0)
            cues |= relative;
        else if (w == "previous")
            cues |= normalise | (i == 0 ? relative : 0);
        else if (w == "midday")
            cues |= normalise | dateLike;
        else if (w == "unix" || w == "timestamp")
            cues |= format | dateLike;
        if ((w == "date" || w == "iso" || w == "iso8601") && i == last && i > 0 && words[i - 1] == "to")
            cues |= format;
        int dots = 0, dashes = 0;
        for (char c : w) {
            if (c >= '0' && c <= '9')
                cues |= digit;
            else if (c == '/' || c == ':')
                cues |= dateLike;
            else if (c == '.')
                ++dots;
            else if (c == '-')
                ++dashes;
        }
        // Two dots suggest a date such as "1.2.2025" or an abbreviation such as "a.m."; the latter
        // also needs normaliseDateWords, hence the extra cue.
        if (dots >= 2) {
            cues |= dateLike | dotted;
            if (w.ends_with(".m."))
                cues |= normalise;
        }
        if (dashes >= 2)
            cues |= dateLike;
        // Looking at letter runs instead of the whole word finds the month in "3may" or "may,".
        for (const auto& run : letterRuns(w)) {
            if (monthNumber(run))
                cues |= dateLike | dotted;
            else if (weekdayNumber(run))
                cues |= dateLike;
            else if (run == "now" || run == "today" || run == "tomorrow" || run == "yesterday" || run == "noon"
                || run == "midnight" || run == "am" || run == "pm")
                cues |= dateLike;
            else if (CalcHolidays::keywords().contains(run))
                cues |= dateLike;
        }
    }
    return cues;
}

bool containsApostrophe(std::string_view text)
{
    return text.find('\'') != std::string_view::npos || text.find("\u2019") != std::string_view::npos;
}

std::string removeApostrophes(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'')
            continue;
        // The typographic apostrophe takes three bytes in UTF-8. Two are skipped here and the
        // third by the loop; near the end substr returns fewer bytes and the comparison fails.
        if (text.substr(i, 3) == "\u2019") {
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

// Brings variants down to the spellings the parsers know: "previous friday at 5 p.m." becomes
// "last friday at 5 pm". Empty pieces are kept and joined again, so runs of spaces come through
// unchanged.
std::string normaliseDateWords(std::string_view text)
{
    std::string s(text);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"a.m.", "am"}, {"p.m.", "pm"}}) {
        std::size_t at = 0;
        while ((at = s.find(from, at)) != std::string::npos) {
            s.replace(at, from.size(), to);
            // Moves past the replacement so that the search goes on behind it.
            at += to.size();
        }
    }
    auto pieces = splitAtSpaces(s, true);
    for (auto& p : pieces) {
        if (p == "previous")
            p = "last";
        else if (p == "midday")
            p = "noon";
    }
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i)
            out += ' ';
        out += pieces[i];
    }
    return out;
}

// Cuts at the first plus or minus that has a space on both sides, so the dashes in "2025-01-02"
// are left alone. "today + 2 days - 1 hour" gives "today", '+' and "2 days - 1 hour"; the
// remainder is not split any further. Without a sign the whole text comes back and the sign is
// empty.
DateOffsetSplit splitDateOffset(std::string_view text)
{
    const std::size_t plus = text.find(" + ");
    const std::size_t minus = text.find(" - ");
    if (plus == std::string_view::npos && minus == std::string_view::npos)
        return {std::string(text), std::nullopt, {}};
    const bool usePlus = minus == std::string_view::npos || (plus != std::string_view::npos && plus < minus);
    const std::size_t at = usePlus ? plus : minus;
    return {std::string(text.substr(0, at)), usePlus ? '+' : '-', std::string(text.substr(at + 3))};
}

std::optional<Moment> parseMoment(std::string_view text, double now, const CalcCalendar& cal, MomentBias bias)
{
    if (auto t = CalcTimestamps::isoDate(text))
        return Moment{*t, true};
    if (auto t = CalcTimestamps::unixDate(text))
        return Moment{*t, true};
    if (const auto b = parseBoundaryPhrase(text)) {
        const auto today = cal.startOfDay(now);
        if (!today)
            return std::nullopt;
        // Today is moved by whole periods first and the period around the result is taken then. In
        // January "end of next month" moves into February and uses that month's interval.
        const auto base = cal.adding(b->period, b->offset, *today);
        if (!base)
            return std::nullopt;
        const auto period = cal.interval(b->period, *base);
        if (!period)
            return std::nullopt;
        if (!b->atEnd)
            return Moment{period->start, false};
        // The interval's end is the start of the following period, so the last day lies one
        // calendar day before it.
        const auto last = cal.adding(CalcComponent::day, -1, period->end);
        if (!last)
            return std::nullopt;
        return Moment{*last, false};
    }
    // Removing apostrophes lets a holiday be written with or without them. The token parsers
    // further down get the text as it was typed.
    const std::string plain = containsApostrophe(text) ? removeApostrophes(text) : std::string(text);
    if (isHolidayName(plain))
        return holidayMoment(plain, now, cal, bias);
    if (const auto hy = parseHolidayYear(plain)) {
        const auto rule = CalcHolidays::lookup(hy->first);
        if (!rule || hy->second < 1583 || hy->second > 9999)
            return std::nullopt;
        const auto d = holidayDate(hy->second, cal, *rule);
        if (!d)
            return std::nullopt;
        return Moment{*d, false};
    }
    const std::size_t atPos = text.find(" at ");
    if (atPos == std::string_view::npos) {
        const auto tokens = phraseTokens(text);
        switch (tokens.size()) {
        case 3: return parseThreeTokens(tokens[0], tokens[1], tokens[2], cal);
        case 2: return parseTwoTokens(tokens[0], tokens[1], now, cal, bias);
        case 1: return parseOneToken(tokens[0], now, cal, bias);
        default: return std::nullopt;
        }
    }
    // The cut is at the first " at ", so the head holds no other one and the call to parseMoment
    // below does not split again.
    const std::string_view head = text.substr(0, atPos);
    const std::string_view tail = text.substr(atPos + 4);
    // An anchor is a head that names a day but leaves its year or week open: a weekday, a month, a
    // holiday, "3 may" or "5/3". For these the time of day helps to decide which occurrence is
    // meant. "tomorrow" and "3 may 2025" are already settled and are no anchors.
    bool anchor = weekdayNumber(head) || monthNumber(head) || isHolidayName(removeApostrophes(head));
    if (!anchor) {
        const auto tokens = phraseTokens(head);
        if (tokens.size() == 2 && isCalendarDate(head))
            anchor = true;
        else if (tokens.size() == 1) {
            int pieces = 0;
            for (const auto& p : phraseSplitAll(tokens[0], "/"))
                pieces += p.empty() ? 0 : 1;
            anchor = pieces == 2;
        }
    }
    const auto time = parseTimeOfDay(tail);
    if (!time)
        return std::nullopt;
    const MomentBias headBias = bias == MomentBias::asWritten ? MomentBias::asWritten : (anchor ? MomentBias::upcoming : bias);
    const auto headMoment = parseMoment(head, now, cal, headBias);
    if (!headMoment)
        return std::nullopt;
    double d = headMoment->date;
    if (anchor && (bias == MomentBias::upcoming || bias == MomentBias::past)) {
        if (const auto c = cal.settingTime(d, int(time->hour), int(time->minute), 0)) {
            // The day may be right while the time has passed. On a Wednesday at 15:00, "wednesday
            // at 14:00" first gives today; reading the head again as if it were Thursday gives the
            // Wednesday of next week.
            if (bias == MomentBias::upcoming && *c <= now) {
                const auto moved = cal.adding(CalcComponent::day, 1, now);
                if (!moved)
                    return std::nullopt;
                const auto again = parseMoment(head, *moved, cal, MomentBias::upcoming);
                if (!again)
                    return std::nullopt;
                d = again->date;
            } else if (bias == MomentBias::past && *c > now) {
                const auto moved = cal.adding(CalcComponent::day, -1, now);
                if (!moved)
                    return std::nullopt;
                const auto again = parseMoment(head, *moved, cal, MomentBias::past);
                if (!again)
                    return std::nullopt;
                d = again->date;
            }
        }
    }
    const auto result = cal.settingTime(d, int(time->hour), int(time->minute), 0);
    if (!result)
        return std::nullopt;
    // settingTime moves a time that does not exist to the next one that does. In London on 30
    // March 2025, 01:30 comes back as 02:00, so the parts differ and the phrase is refused instead
    // of answered with another time.
    const CalcDateParts rp = cal.parts(*result), dp = cal.parts(d);
    if (rp.year != dp.year || rp.month != dp.month || rp.day != dp.day || rp.hour != time->hour || rp.minute != time->minute)
        return std::nullopt;
    return Moment{*result, true};
}

// The year is left out when both instants share it in the calendar's zone, and written otherwise.
std::string fullDateText(double instant, double reference, const CalcCalendar& cal)
{
    const bool sameYear = cal.parts(instant).year == cal.parts(reference).year;
    return CalcDateFormatters::string(instant, cal, CalcDateLayout::pattern(sameYear ? "EEEE, d MMMM" : "EEEE, d MMMM, yyyy"));
}

std::string dateText(double instant, double now, const CalcCalendar& cal)
{
    const bool sameYear = cal.parts(instant).year == cal.parts(now).year;
    return CalcDateFormatters::string(instant, cal, CalcDateLayout::pattern(sameYear ? "d MMMM" : "d MMMM, yyyy"));
}

// Seconds appear only when they are not zero. The "j" in the skeleton takes the locale's hour
// cycle, so the same instant can read 14:05 in en_GB and 2:05 PM in en_US.
std::string timeText(double instant, const CalcCalendar& cal)
{
    const bool seconds = cal.parts(instant).second != 0;
    return CalcDateFormatters::string(instant, cal, CalcDateLayout::skeleton(seconds ? "jmmss" : "jmm"));
}

std::string weekdayText(double instant, const CalcCalendar& cal)
{
    return CalcDateFormatters::string(instant, cal, CalcDateLayout::pattern("EEEE"));
}

// The sentence is translatable, so a language can reorder the two parts. Passing both to one arg()
// call fills them in a single pass, and a percent sign inside the date text is not taken for a
// placeholder.
std::string atPhrase(const std::string& date, const std::string& time)
{
    return QCoreApplication::translate("CalcDates", "%1 at %2")
        .arg(QString::fromStdString(date), QString::fromStdString(time))
        .toStdString();
}

std::string momentText(const Moment& m, double now, const CalcCalendar& cal)
{
    const std::string date = dateText(m.date, now, cal);
    return m.hasTime ? atPhrase(date, timeText(m.date, cal)) : date;
}

std::string momentFullText(const Moment& m, double now, const CalcCalendar& cal)
{
    const std::string date = fullDateText(m.date, now, cal);
    return m.hasTime ? atPhrase(date, timeText(m.date, cal)) : date;
}

// If either moment has a time, the result is the elapsed time from `a` to `b`. Otherwise calendar
// days are counted, so a day shortened by a clock change is still one day. 1 and -1 take the
// singular, 0 the plural.
CalcResult::Value differenceText(const Moment& a, const Moment& b, const CalcCalendar& cal)
{
    std::string text;
    if (a.hasTime || b.hasTime) {
        text = formatDuration(b.date - a.date);
    } else {
        const long long n = cal.dayDifference(a.date, b.date).value_or(0);
        text = std::to_string(n) + (n == 1 || n == -1 ? " day" : " days");
    }
    return {text, text};
}

} // namespace kv::calc
