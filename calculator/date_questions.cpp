/*
 * Turns a typed query into a date answer: a moment, a timestamp, a shifted date, a span, a count
 * until or since a date, or a calendar fact. recogniseDateQuestion prepares the text, scans its
 * cues once and tries the answer functions those cues allow in a fixed order, taking the first
 * result. recogniseDayWord and answerCalendarPhrase are separate entries with their own cheap
 * tests. Instants are seconds held in doubles, and calendar steps go through the caller's
 * calendar. An empty optional means that the text was not understood or a calendar step failed, so
 * the next reader can try.
 */
#include "calculator/date_questions.h"
#include <QtGlobal>

#include "calculator/answer_expression.h"
#include "calculator/date_formatters.h"
#include "calculator/number_text.h"
#include "calculator/text_util.h"
#include "calculator/time_zones.h"
#include "calculator/timestamps.h"
#include "calculator/units.h"
#include "platform/numbers.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace kv::calc {

using CalcDateTime::Moment;

namespace {

std::string questionTr(const char* text)
{
    return QCoreApplication::translate("CalcDates", text).toStdString();
}

// Builds a result that later input can chain on, unlike factResult. Display and copy texts are
// separate because the display may carry grouped digits while the copied text stays plain.
CalcResult questionResult(std::string_view expression, std::string source, std::string target, std::string display, std::string copy)
{
    CalcResult r;
    r.expression = std::string(expression);
    r.sourceBadge = std::move(source);
    r.targetBadge = std::move(target);
    r.payload = CalcResult::Value{std::move(display), std::move(copy)};
    r.canChain = true;
    r.isCurrency = false;
    return r;
}

// For answers whose shown and copied texts are the same.
CalcResult questionResult(std::string_view expression, std::string source, std::string target, const std::string& text)
{
    return questionResult(expression, std::move(source), std::move(target), text, text);
}

// Splits at Unicode whitespace and joins the words again, so that the connector searches further
// down, such as " to " or " until ", can rely on single plain spaces. decodeUtf8 moves i past a
// whole character, and the bytes from begin to i are copied unchanged, which keeps multi-byte
// letters intact.
std::string questionJoinWords(std::string_view text)
{
    std::vector<std::string> words;
    std::string current;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t begin = i;
        const char32_t c = decodeUtf8(text, i);
        if (isWhitespace(c)) {
            if (!current.empty())
                words.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before the next word
            // is collected.
            current.clear();
        } else {
            current.append(text.substr(begin, i - begin));
        }
    }
    if (!current.empty())
        words.push_back(std::move(current));
    return joinWithSpaces(words);
}

// Weekdays 1 and 7 are the days off, whatever first weekday the calendar uses. Holidays are not
// looked at.
bool questionIsBusinessDay(double t, const CalcCalendar& cal)
{
    const int w = cal.parts(t).weekday;
    return w != 1 && w != 7;
}

// Era 0 counts its years backwards, so they are mapped onto one line first: year 1 of era 0
// becomes 0 and year 2 becomes -1. Both then fall below the lower limit of 1.
bool questionYearInRange(double t, const CalcCalendar& cal)
{
    const CalcDateParts p = cal.parts(t);
    const int year = p.era == 0 ? 1 - p.year : p.year;
    return year >= 1 && year <= 9999;
}

// Moves a moment by one phrase, with the sign turning the count round. The year is checked after
// this single step, so a chain of phrases fails as soon as it leaves years 1 to 9999, even if a
// later phrase would bring it back. Once a phrase shorter than a day has been applied, the moment
// keeps its time: a plain date plus 3 hours has one from then on.
std::optional<Moment> questionApplyPhrase(Moment m, const CalcDateTime::DurationPhrase& phrase, int sign, const CalcCalendar& cal)
{
    const long long count = sign < 0 ? -phrase.count : phrase.count;
    std::optional<double> next;
    if (phrase.businessDays)
        next = addBusinessDays(count, m.date, cal);
    else
        next = cal.adding(phrase.component, count, m.date);
    if (!next || !questionYearInRange(*next, cal))
        return std::nullopt;
    return Moment{*next, m.hasTime || phrase.subDay};
}

bool questionHasLetter(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size())
        if (isLetter(decodeUtf8(text, i)))
            return true;
    return false;
}

// Counting a span in a unit: calendar days for days and weeks, elapsed seconds otherwise.
std::optional<double> questionCount(double a, double b, const CalcDateTime::DurUnit& unit, const CalcCalendar& cal)
{
    if (unit.kind == CalcDateTime::DurKind::subSecond)
        return (b - a) / unit.seconds;
    const double days = double(cal.dayDifference(a, b).value_or(0));
    // Weeks keep their fraction: 10 days give 10 / 7, about 1.43. spanAnswer cuts it off when
    // whole units are asked for.
    return unit.kind == CalcDateTime::DurKind::week ? days / 7 : days;
}

// The singular is used for exactly 1 and -1; 0 and fractions such as 0.5 take the plural. Digits
// are grouped in the display text only.
CalcResult::Value questionCountText(double value, const CalcDateTime::DurUnit& unit)
{
    const std::string& name = std::fabs(value) == 1 ? unit.singular : unit.plural;
    return {groupThousands(formatNumber(value)) + " " + name, formatNumber(value) + " " + name};
}

// Lets a unit written as two words, such as "business days", be tested as the single word
// "businessdays".
std::string questionStripSpaces(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

} // namespace

// Reads the text as one moment, as written, so a date without a year is not pushed forwards or
// back. The badges show today and the weekday of the answer. If the start of today can't be found,
// now itself stands in for it.
std::optional<CalcResult> momentAnswer(std::string_view text, std::string_view expression, double now, const CalcCalendar& cal)
{
    const auto m = parseMoment(text, now, cal, MomentBias::asWritten);
    if (!m)
        return std::nullopt;
    const auto today = cal.startOfDay(now);
    return questionResult(expression, fullDateText(today.value_or(now), now, cal), weekdayText(m->date, cal), momentText(*m, now, cal));
}

// Compares the whole query, without trimming, so surrounding spaces or further words make it fail.
// The four day words go through momentAnswer, while "time" formats now directly and names the
// calendar's zone.
std::optional<CalcResult> recogniseDayWord(std::string_view query, double now, const CalcCalendar& cal)
{
    const std::string lower = toLower(query);
    if (lower == "now" || lower == "today" || lower == "tomorrow" || lower == "yesterday")
        return momentAnswer(lower, query, now, cal);
    if (lower == "time") {
        // In a Unicode date skeleton, j asks for the hour in the cycle the locale prefers, so the
        // same call can give a 12-hour or a 24-hour clock.
        const std::string clock = CalcDateFormatters::string(now, cal, CalcDateLayout::skeleton("jmm"));
        return questionResult(query, fullDateText(now, now, cal), CalcTimeZone::zoneLabel(cal.zoneId(), now), clock);
    }
    return std::nullopt;
}

// Handles both directions: a moment written out as ISO 8601 or as a Unix count, and a count or ISO
// text read back as a date. The text is rewritten on the way into forms that the later steps
// already read, such as "now to unix". The last " to " is the one that splits off the target.
std::optional<CalcResult> timestampAnswer(std::string_view textIn, std::string_view expression, double now, const CalcCalendar& cal)
{
    std::string text(textIn);
    if (text == "current timestamp" || text == "current unix timestamp" || text == "new timestamp")
        text = "now to unix";
    const std::size_t to = text.rfind(" to ");
    // Allows offsets before the target, as in "now + 2 days to unix": the base is read as a moment
    // and the rest goes to applyOffsets.
    auto momentBefore = [&](std::string_view before) -> std::optional<Moment> {
        const DateOffsetSplit split = splitDateOffset(before);
        auto m = parseMoment(split.base, now, cal, MomentBias::asWritten);
        if (!m)
            return std::nullopt;
        if (split.sign)
            return applyOffsets(*m, *split.sign, split.rest, cal);
        return m;
    };
    if (to != std::string::npos) {
        const std::string before = text.substr(0, to), after = text.substr(to + 4);
        if (after == "iso" || after == "iso8601") {
            const auto m = momentBefore(before);
            if (!m)
                return std::nullopt;
            // The lower-case xxx writes the zone offset with a colon and gives +00:00 for UTC,
            // where the upper-case form would give Z.
            const std::string iso = CalcDateFormatters::string(m->date, cal, CalcDateLayout::pattern("yyyy-MM-dd'T'HH:mm:ssxxx"));
            return questionResult(expression, questionTr(QT_TRANSLATE_NOOP("Kestrova", "Date")), "ISO 8601", iso);
        }
        if (const auto scale = CalcTimestamps::unitFactor(after); scale && after != "unix s" && after != "unix seconds") {
            const auto m = momentBefore(before);
            if (!m)
                return std::nullopt;
            // Scaling a double can leave a whole count a hair below its true value, and a plain
            // floor would then lose one unit. The next lines take the nearest whole number when x
            // is close enough to it, and floor otherwise.
            const double x = m->date * *scale;
            const double r = std::round(x);
            const double since2001 = (m->date - 978307200.0) * *scale;
            // The tolerance is the gap between neighbouring doubles at the size of since2001. For
            // a date of 1700000000.7 in seconds the gap is about 0.0000001 and the nearest whole
            // number is 0.3 away, so the result is floored to 1700000000 and not rounded up.
            const double spacing = std::nextafter(std::fabs(since2001), std::numeric_limits<double>::infinity()) - std::fabs(since2001);
            const double value = std::fabs(x - r) <= spacing ? r : std::floor(x);
            // The cast below is undefined for values outside the 64-bit range. The upper limit is
            // exclusive because 2^63 itself does not fit, and the negated form also turns away
            // NaN.
            if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
                return std::nullopt;
            const std::string digits = std::to_string(static_cast<long long>(value));
            const char* unit = *scale == 1 ? QT_TRANSLATE_NOOP("Kestrova", "Unix Seconds")
                                           : QT_TRANSLATE_NOOP("Kestrova", "Unix Milliseconds");
            return questionResult(expression, questionTr(QT_TRANSLATE_NOOP("Kestrova", "Date")), questionTr(unit),
                groupThousands(digits), digits);
        }
    }
    if (text.ends_with(" to date")) {
        // Cuts off the 8 characters of " to date". The shortened text is kept even when it is not
        // a number, so that an ISO date before the suffix still reaches the check below.
        text.resize(text.size() - 8);
        if (const auto v = kv::parseDouble(text); v && std::isfinite(*v))
            text = "unix " + text + (std::fabs(*v) >= 1e11 ? " ms" : "");
    }
    // The two readers serve only as a gate here; the value itself is read by parseMoment inside
    // momentAnswer, so these texts have to be readable there too.
    if (CalcTimestamps::isoDate(text) || CalcTimestamps::unixDate(text))
        return momentAnswer(text, expression, now, cal);
    return std::nullopt;
}

// Moves d by n business days, backwards when n is negative. Zero returns d unchanged, even on a
// weekend, and counts beyond 10000 either way are refused. A start on a day off first walks to the
// nearest business day in the direction of travel, and that day counts as the first: Saturday plus
// 1 is Monday, and Saturday minus 1 is Friday.
std::optional<double> addBusinessDays(long long n, double d, const CalcCalendar& cal)
{
    if (n < -10000 || n > 10000)
        return std::nullopt;
    const int w = n < 0 ? -1 : 1;
    long long r = n < 0 ? -n : n;
    if (r != 0) {
        while (!questionIsBusinessDay(d, cal)) {
            const auto moved = cal.adding(CalcComponent::day, w, d);
            if (!moved)
                return std::nullopt;
            d = *moved;
            if (questionIsBusinessDay(d, cal))
                --r;
            if (r == 0)
                return d;
        }
    }
    // When there are days left to count, d is a business day here, so seven calendar days in
    // either direction hold exactly five business days and land on the same weekday. That replaces
    // most single steps: Friday plus 7 jumps to the next Friday, then takes 2 steps to Tuesday.
    const auto weeks = cal.adding(CalcComponent::day, w * 7 * (r / 5), d);
    if (!weeks)
        return std::nullopt;
    d = *weeks;
    r %= 5;
    while (r >= 1) {
        const auto moved = cal.adding(CalcComponent::day, w, d);
        if (!moved)
            return std::nullopt;
        d = *moved;
        if (questionIsBusinessDay(d, cal))
            --r;
    }
    return d;
}

// Applies a chain such as "2 days - 3 hours", where sign belongs to the first piece and each later
// sign comes from the split. A sign covers all the phrases of its piece. One unreadable piece
// fails the whole chain, and dateArithmeticAnswer uses that failure to try the right side as a
// date.
std::optional<Moment> applyOffsets(Moment m, char sign, std::string_view textIn, const CalcCalendar& cal)
{
    std::string text(textIn);
    while (true) {
        const DateOffsetSplit split = splitDateOffset(text);
        std::string piece(trimmed(split.base));
        // A bare number takes its unit from the moment as moved so far: hours if it has a time,
        // days if not. So "today + 3" adds days, but in "today + 3 hours + 2" the 2 means hours,
        // because the first piece gave the moment a time.
        if (kv::parseDouble(piece))
            piece += m.hasTime ? " hours" : " days";
        const auto phrases = parseDurationPhrases(piece);
        if (!phrases)
            return std::nullopt;
        for (const auto& phrase : *phrases) {
            const auto next = questionApplyPhrase(m, phrase, sign == '-' ? -1 : 1, cal);
            if (!next)
                return std::nullopt;
            m = *next;
        }
        if (!split.sign)
            return m;
        sign = *split.sign;
        text = split.rest;
    }
}

// Covers two readings of a signed text: a date shifted by durations, which gives a date, and one
// date minus another, which gives a difference. The shift is tried first. A trailing time unit, as
// in "a - b in hours", rules the shift out and asks for the difference in that unit.
std::optional<CalcResult> dateArithmeticAnswer(std::string_view textIn, std::string_view expression, double now, const CalcCalendar& cal)
{
    std::string text(textIn);
    UnitRef outputUnit;
    // Both connectors are four characters long, hence the + 4. The text is cut only when a time
    // unit follows, so a date phrase that happens to hold one of these words stays whole.
    for (const char* connector : {" to ", " in "}) {
        const std::size_t at = text.rfind(connector);
        if (at == std::string::npos)
            continue;
        const UnitRef unit = findUnit(text.substr(at + 4));
        if (unit && unit->category == UnitCategory::time) {
            outputUnit = unit;
            text.resize(at);
            break;
        }
    }
    const DateOffsetSplit split = splitDateOffset(text);
    if (!split.sign)
        return std::nullopt;
    const DateOffsetSplit right = splitDateOffset(split.rest);
    // What stands right of the sign decides how the left side is read. Before a duration or a
    // number it is taken as written. Before another date it leans to the coming occurrence, so
    // that "christmas - today" counts towards the next one.
    const bool isDuration = parseDurationPhrases(right.base).has_value();
    const bool isNumber = kv::parseDouble(right.base).has_value();
    auto left = parseMoment(split.base, now, cal, isDuration || isNumber ? MomentBias::asWritten : MomentBias::upcoming);
    if (!left)
        return std::nullopt;
    // With a time on the left, both sides are read as written, here and for rightMoment below. Two
    // clock times are then measured under the same rule, and neither is moved to suit a bias.
    if (!isDuration && !isNumber && left->hasTime) {
        left = parseMoment(split.base, now, cal, MomentBias::asWritten);
        if (!left)
            return std::nullopt;
    }
    if (!outputUnit) {
        if (const auto r = applyOffsets(*left, *split.sign, split.rest, cal))
            return questionResult(expression, momentFullText(*left, now, cal), weekdayText(r->date, cal), momentText(*r, now, cal));
    }
    if (*split.sign != '-')
        return std::nullopt;
    // Digits and signs alone may be ordinary subtraction. Without a time or an output unit, a side
    // must hold a letter, or the left one a hyphen or date-shaped tokens, before the text is
    // treated as dates.
    if (!outputUnit && !left->hasTime) {
        const bool looksLikeDates = questionHasLetter(split.base) || questionHasLetter(split.rest)
            || split.base.find('-') != std::string::npos || isDateTokens(phraseTokens(split.base));
        if (!looksLikeDates)
            return std::nullopt;
    }
    const auto rightMoment = parseMoment(right.base, now, cal, left->hasTime ? MomentBias::asWritten : MomentBias::upcoming);
    if (!rightMoment)
        return std::nullopt;
    Moment measured = *left;
    // Offsets written after the right date are applied to the left one, which gives the same sum:
    // a - b + 3 days is measured as (a + 3 days) - b. The left badge still shows the date as
    // entered.
    if (right.sign) {
        const auto moved = applyOffsets(*left, *right.sign, right.rest, cal);
        if (!moved)
            return std::nullopt;
        measured = *moved;
    }
    CalcResult::Value payload;
    if (outputUnit)
        payload = unitValuePayload(*outputUnit, (measured.date - rightMoment->date) / outputUnit->factor);
    else
        payload = differenceText(*rightMoment, measured, cal);
    const std::string target = outputUnit ? outputUnit->name : momentFullText(*rightMoment, now, cal);
    return questionResult(expression, momentFullText(*left, now, cal), target, payload.display, payload.copyText);
}

// Reads "<duration> from, after or before <moment>" and "<duration> ago". Connectors are tried in
// the listed order, so " from " wins over " before " even when it stands later in the text.
std::optional<CalcResult> relativeOffsetAnswer(std::string_view text, std::string_view expression, double now, const CalcCalendar& cal)
{
    std::string durationText, anchorText;
    int sign = 0;
    for (const auto& [connector, s] : {std::pair<const char*, int>{" from ", 1}, {" after ", 1}, {" before ", -1}}) {
        const std::size_t at = text.find(connector);
        if (at != std::string_view::npos) {
            durationText = std::string(text.substr(0, at));
            anchorText = std::string(text.substr(at + std::string_view(connector).size()));
            sign = s;
            break;
        }
    }
    if (sign == 0) {
        if (!text.ends_with(" ago"))
            return std::nullopt;
        durationText = std::string(text.substr(0, text.size() - 4));
        sign = -1;
    }
    const auto phrases = parseDurationPhrases(durationText);
    if (!phrases)
        return std::nullopt;
    bool wholeDays = true;
    for (const auto& p : *phrases)
        wholeDays = wholeDays && !p.subDay;
    // "ago" names no anchor. Whole days count from today, so "3 days ago" has no time of day,
    // while "3 hours ago" needs the present instant.
    if (anchorText.empty())
        anchorText = wholeDays ? "today" : "now";
    const auto anchor = parseMoment(anchorText, now, cal, MomentBias::upcoming);
    if (!anchor)
        return std::nullopt;
    Moment result = *anchor;
    // Phrases are applied in the order written. This matters when months and days are mixed,
    // because months differ in length.
    for (const auto& p : *phrases) {
        const auto next = questionApplyPhrase(result, p, sign, cal);
        if (!next)
            return std::nullopt;
        result = *next;
    }
    // With whole days counted from "now", the time of day is noise and is hidden: "3 days from
    // now" shows just a date. An anchor with another stated time keeps it.
    const bool showTime = result.hasTime && (!wholeDays || anchorText != "now");
    const std::string display = showTime ? atPhrase(dateText(result.date, now, cal), timeText(result.date, cal)) : dateText(result.date, now, cal);
    const std::string source = showTime ? atPhrase(fullDateText(anchor->date, now, cal), timeText(anchor->date, cal))
                                                           : fullDateText(anchor->date, now, cal);
    return questionResult(expression, source, weekdayText(result.date, cal), display);
}

// Reads two numbers as month and day, so "12/25" is 25 December; a dot works like the slash, and
// one trailing dot is ignored. untilSinceAnswer uses this only after parseMoment has failed. A
// text with a third number, such as a year, is refused.
std::optional<Moment> parseNumericMonthDay(std::string_view text, double now, const CalcCalendar& cal, MomentBias bias)
{
    if (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    const char separator = text.find('/') != std::string_view::npos ? '/' : '.';
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The loop runs one past the last character so that the final piece is stored too.
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == separator) {
            pieces.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    if (pieces.size() != 2)
        return std::nullopt;
    // Checks both pieces before they are dereferenced below. The limit of two characters keeps
    // years out.
    for (const auto& p : pieces)
        if (p.empty() || p.size() > 2 || !parseDecimalInteger(p))
            return std::nullopt;
    const long long month = *parseDecimalInteger(pieces[0]), day = *parseDecimalInteger(pieces[1]);
    const int year = cal.parts(now).year;
    auto d = makeMonthDay(year, month, day, cal);
    if (!d)
        return std::nullopt;
    const auto today = cal.startOfDay(now);
    if (!today)
        return std::nullopt;
    // Moves the date by one year at most, and today itself satisfies either bias. On 10 March,
    // "3/1" becomes next year's 1 March when looking ahead and stays in this year when looking
    // back. If the day can't be made in the neighbouring year, no other year is tried.
    if (bias == MomentBias::upcoming && *d < *today)
        d = makeMonthDay(year + 1, month, day, cal);
    else if (bias == MomentBias::past && *d > *today)
        d = makeMonthDay(year - 1, month, day, cal);
    if (!d)
        return std::nullopt;
    return Moment{*d, false};
}

// Answers "<unit> until <moment>" and "<unit> since <moment>". The connector must occur exactly
// once, with a duration unit on its left. lookingBack selects both the bias of the date and the
// order of the two ends.
std::optional<CalcResult> untilSinceAnswer(std::string_view text, std::string_view connector, bool lookingBack,
    std::string_view expression, double now, const CalcCalendar& cal)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(connector, start);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + connector.size();
    }
    if (pieces.size() != 2)
        return std::nullopt;
    const auto unit = parseDurUnit(pieces[0]);
    if (!unit)
        return std::nullopt;
    const MomentBias bias = lookingBack ? MomentBias::past : MomentBias::upcoming;
    auto m = parseMoment(pieces[1], now, cal, bias);
    if (!m)
        m = parseNumericMonthDay(pieces[1], now, cal, bias);
    if (!m)
        return std::nullopt;
    // The ends are ordered so that a date on the expected side gives a positive count: from now to
    // the date for until, from the date to now for since.
    const double a = lookingBack ? m->date : now;
    const double b = lookingBack ? now : m->date;
    const auto value = questionCount(a, b, *unit, cal);
    if (!value)
        return std::nullopt;
    const auto text2 = questionCountText(*value, *unit);
    const bool days = unit->kind != CalcDateTime::DurKind::subSecond;
    // Units of a day or more show dates in the badges. Shorter ones show clock times.
    return questionResult(expression, days ? fullDateText(a, now, cal) : timeText(a, cal), days ? fullDateText(b, now, cal) : timeText(b, cal),
        text2.display, text2.copyText);
}

// With a time on either side the middle is half the elapsed seconds, and a side without a time
// counts from the start of its day. Two plain dates give a plain date: half the day count is
// rounded away from zero, so dates 3 days apart meet 2 days after the first.
std::optional<CalcResult> midpointAnswer(const Moment& a, const Moment& b, std::string_view expression, double now, const CalcCalendar& cal)
{
    Moment mid;
    if (a.hasTime || b.hasTime) {
        mid = Moment{a.date + (b.date - a.date) / 2, true};
    } else {
        const long long d = cal.dayDifference(a.date, b.date).value_or(0);
        const long long h = static_cast<long long>(std::round(double(d) / 2));
        const auto t = cal.adding(CalcComponent::day, h, a.date);
        if (!t)
            return std::nullopt;
        mid = Moment{*t, false};
    }
    return questionResult(expression, questionTr(QT_TRANSLATE_NOOP("Kestrova", "Midpoint")), weekdayText(mid.date, cal), momentText(mid, now, cal));
}

// Takes the text apart from the outside in: a leading "halfway", "midpoint" or "whole", then a
// unit at the end or the front, then the two ends of the range. Those ends are adjusted for clock
// times and inclusive ranges before anything is counted. Without a unit the answer is the general
// difference text.
std::optional<CalcResult> spanAnswer(std::string_view textIn, std::string_view expression, double now, const CalcCalendar& cal)
{
    std::string text(textIn);
    bool midpoint = false, whole = false;
    if (text.starts_with("halfway ") || text.starts_with("midpoint ")) {
        midpoint = true;
        text = text.substr(text.find(' ') + 1);
    } else if (text.starts_with("whole ")) {
        whole = true;
        text = text.substr(6);
    }
    std::optional<CalcDateTime::DurUnit> unit;
    bool workdays = false, leadingUnit = false;
    if (const std::size_t at = text.rfind(" in "); at != std::string::npos) {
        const std::string after = text.substr(at + 4);
        // Only workday words may be written with a space here; other units must be a single word.
        // If what follows " in " is not a unit, the text stays whole, since " in " may be part of
        // a date phrase.
        if (isWorkdayWord(questionStripSpaces(after))) {
            workdays = true;
            text.resize(at);
        } else if (after.find(' ') == std::string::npos) {
            if (const auto u = parseDurUnit(after)) {
                unit = u;
                text.resize(at);
            }
        }
    }
    // A unit in front, as in "days between a and b", is looked for only when none was found at the
    // end. splitRange is told about it through leadingUnit.
    if (!unit && !workdays) {
        if (const std::size_t space = text.find(' '); space != std::string::npos) {
            const std::string first = text.substr(0, space);
            if (isWorkdayWord(first)) {
                workdays = true;
            } else if (const auto u = parseDurUnit(first)) {
                unit = u;
            }
            if (workdays || unit) {
                text = text.substr(space + 1);
                leadingUnit = true;
            }
        }
    }
    const auto range = splitRange(text, leadingUnit);
    if (!range)
        return std::nullopt;
    auto start = parseMoment(range->start, now, cal, MomentBias::asWritten);
    auto end = parseMoment(range->end, now, cal, MomentBias::asWritten);
    if (!start || !end)
        return std::nullopt;
    const bool hasUnit = unit || workdays;
    // Two bare numbers, as in "5 to 10", are not taken for dates. A unit, a time, a letter, a
    // hyphen or date-shaped tokens must support that reading.
    if (!hasUnit && !start->hasTime && !end->hasTime) {
        const bool looksLikeDates = questionHasLetter(range->start) || questionHasLetter(range->end)
            || range->start.find('-') != std::string::npos || range->end.find('-') != std::string::npos
            || isDateTokens(phraseTokens(range->start));
        if (!looksLikeDates)
            return std::nullopt;
    }
    // Two bare clock times are placed on today, with seconds dropped, so that they are compared on
    // the same day. An end that is not later moves to the next day: 22:00 to 06:00 spans 8 clock
    // hours, and equal times span a full day.
    if (isTimeOnlyPhrase(range->start) && isTimeOnlyPhrase(range->end)) {
        const auto today = cal.startOfDay(now);
        if (!today)
            return std::nullopt;
        const CalcDateParts sp = cal.parts(start->date), ep = cal.parts(end->date);
        const auto s = cal.settingTime(*today, sp.hour, sp.minute, 0);
        auto e = cal.settingTime(*today, ep.hour, ep.minute, 0);
        if (!s || !e)
            return std::nullopt;
        if (*e <= *s) {
            e = cal.adding(CalcComponent::day, 1, *e);
            if (!e)
                return std::nullopt;
        }
        start = Moment{*s, true};
        end = Moment{*e, true};
    }
    // The badge texts are made before the inclusive adjustment below, so the target shows the end
    // date the user gave and not the day after it.
    const std::string source = momentFullText(*start, now, cal);
    const std::string target = momentFullText(*end, now, cal);
    if (midpoint) {
        // A midpoint has no unit and no counted last day, so either one ends the attempt.
        if (hasUnit || range->inclusive)
            return std::nullopt;
        return midpointAnswer(*start, *end, expression, now, cal);
    }
    // Counting stops at the start of the end date, so an inclusive range between plain dates is
    // extended by one day: 1 to 3 January then counts 3 days, not 2. Ends with a time are left
    // alone.
    if (range->inclusive && !start->hasTime && !end->hasTime) {
        const auto moved = cal.adding(CalcComponent::day, 1, end->date);
        if (!moved)
            return std::nullopt;
        end->date = *moved;
    }
    if (whole && !hasUnit)
        return std::nullopt;
    if (!hasUnit) {
        const auto payload = differenceText(*start, *end, cal);
        return questionResult(expression, source, target, payload.display, payload.copyText);
    }
    if (unit) {
        auto value = questionCount(start->date, end->date, *unit, cal);
        if (!value)
            return std::nullopt;
        // Cuts towards zero, so both 1.43 and -1.43 weeks lose their fraction without growing in
        // size.
        if (whole)
            *value = std::trunc(*value);
        const auto payload = questionCountText(*value, *unit);
        return questionResult(expression, source, target, payload.display, payload.copyText);
    }
    const auto n = countWorkdays(start->date, end->date, cal);
    if (!n)
        return std::nullopt;
    // The singular also covers -1, as a count can be negative.
    const std::string word = (*n == 1 || *n == -1) ? " workday" : " workdays";
    const std::string number = formatNumber(double(*n));
    return questionResult(expression, source, target, groupThousands(number) + word, number + word);
}

// Answers "<weekday> in <duration>", such as "friday in 2 weeks": today is moved by the duration,
// and the weekday is then picked inside the calendar week reached. The result can therefore lie
// before or after the exact shifted day. Exactly one phrase is accepted, and it may be neither
// shorter than a day nor in business days.
std::optional<CalcResult> inPeriodAnswer(std::string_view text, std::string_view expression, double now, const CalcCalendar& cal)
{
    const std::size_t at = text.find(" in ");
    if (at == std::string_view::npos)
        return std::nullopt;
    const auto w = weekdayNumber(trimmed(text.substr(0, at)));
    if (!w)
        return std::nullopt;
    const auto phrases = parseDurationPhrases(text.substr(at + 4));
    if (!phrases || phrases->size() != 1 || phrases->front().subDay || phrases->front().businessDays)
        return std::nullopt;
    const auto today = cal.startOfDay(now);
    if (!today)
        return std::nullopt;
    const auto shifted = cal.adding(phrases->front().component, phrases->front().count, *today);
    if (!shifted)
        return std::nullopt;
    const auto week = cal.interval(CalcComponent::weekOfYear, *shifted);
    if (!week)
        return std::nullopt;
    // Turns the weekday number into days after the start of the week; the + 7 keeps the remainder
    // from going negative. With a first weekday of 2, weekday 1 gives (1 - 2 + 7) % 7 = 6, the
    // last day of that week.
    const auto date = cal.adding(CalcComponent::day, (*w - cal.firstWeekday() + 7) % 7, week->start);
    if (!date)
        return std::nullopt;
    return questionResult(expression, fullDateText(now, now, cal), weekdayText(*date, cal), dateText(*date, now, cal));
}

// The order of preparation matters: apostrophes go first, "in <duration>" is rewritten next, and
// only then are the cues scanned. The cue bits choose which answer functions run, and a function
// that finds nothing lets the following ones try.
std::optional<CalcResult> recogniseDateQuestion(std::string_view query, double now, const CalcCalendar& cal)
{
    const std::string expression(trimmed(query));
    std::string text = toLower(expression);
    if (containsApostrophe(text))
        text = removeApostrophes(text);
    // "in 3 days" becomes "3 days from now", so relativeOffsetAnswer needs no form of its own for
    // it. This must come before the cue scan, which has to see the rewritten words.
    if (text.starts_with("in ") && parseDurationPhrases(text.substr(3)))
        text = text.substr(3) + " from now";
    if (text.empty())
        return std::nullopt;
    using namespace DateCue;
    const std::uint32_t cues = scanDateCues(text);
    // The cues are not scanned again after this rewrite, so they keep describing the text as it
    // was before.
    if (cues & normalise)
        text = normaliseDateWords(text);
    const bool arith = (cues & dateLike) && (cues & sign);
    const bool strong = cues & (until | since | offset | in | format);
    const bool trySpan = (cues & range) && (cues & dateLike);
    bool tryMoment = false;
    // Decides whether the whole text may be one moment. The cue bits come first in these
    // conditions, so the costlier shape tests run only when the bits make them worthwhile. A query
    // with neither such a shape nor another cue leaves at the end of the chain, before an answer
    // function is called.
    if (cues & (relative | at)) {
        tryMoment = true;
    } else if ((cues & digit) && (cues & dateLike) && parseHolidayYear(text)) {
        tryMoment = true;
    } else if ((cues & digit) && (cues & dotted) && isCalendarDate(text)) {
        tryMoment = true;
    } else if (CalcTimestamps::looksLikeISODate(text)) {
        tryMoment = true;
    } else if ((text.starts_with("end ") || text.starts_with("start ") || text.starts_with("beginning ")) && parseBoundaryPhrase(text)) {
        tryMoment = true;
    } else if (!strong && !arith && !trySpan) {
        return std::nullopt;
    }
    // The answer functions below search for connectors with single spaces, so the words are joined
    // before the first of them runs.
    text = questionJoinWords(text);
    if ((cues & format) || (text.ends_with(" to date") && CalcTimestamps::looksLikeISODate(text)))
        if (auto r = timestampAnswer(text, expression, now, cal))
            return r;
    if (cues & until) {
        // Only the first connector found in this order is tried; a failure moves on to the next
        // kind of question, not to the next connector.
        for (const char* connector : {" until ", " till ", " til "}) {
            if (text.find(connector) != std::string::npos) {
                if (auto r = untilSinceAnswer(text, connector, false, expression, now, cal))
                    return r;
                break;
            }
        }
    }
    if (cues & since)
        if (auto r = untilSinceAnswer(text, " since ", true, expression, now, cal))
            return r;
    if (arith)
        if (auto r = dateArithmeticAnswer(text, expression, now, cal))
            return r;
    if (trySpan)
        if (auto r = spanAnswer(text, expression, now, cal))
            return r;
    if (cues & offset)
        if (auto r = relativeOffsetAnswer(text, expression, now, cal))
            return r;
    if (cues & in)
        if (auto r = inPeriodAnswer(text, expression, now, cal))
            return r;
    // One moment is the last reading, so a longer pattern that contains a date is matched before
    // the text is taken as a date alone.
    if (tryMoment)
        return momentAnswer(text, expression, now, cal);
    return std::nullopt;
}

// ---- Calendar facts ----

namespace {

enum class FactKind { dayOfYear, weekOfYear, weekOfMonth, dayOfMonth, dayOfWeek, age };
enum class FactUnit { second, minute, hour, day, week, workday };

// Accepts whole words in the listed spellings. "weekdays" counts as workdays, but the singular
// "weekday" is left out, so it stays free for the day-of-the-week phrase in answerCalendarPhrase.
std::optional<FactUnit> factUnitKind(std::string_view w)
{
    if (w == "seconds" || w == "second")
        return FactUnit::second;
    if (w == "minutes" || w == "minute" || w == "mins")
        return FactUnit::minute;
    if (w == "hours" || w == "hour" || w == "hrs")
        return FactUnit::hour;
    if (w == "days" || w == "day")
        return FactUnit::day;
    if (w == "weeks" || w == "week")
        return FactUnit::week;
    if (w == "workdays" || w == "workday" || w == "weekdays" || w == "businessdays")
        return FactUnit::workday;
    return std::nullopt;
}

const char* factUnitName(FactUnit u, bool one)
{
    switch (u) {
    case FactUnit::second: return one ? "second" : "seconds";
    case FactUnit::minute: return one ? "minute" : "minutes";
    case FactUnit::hour: return one ? "hour" : "hours";
    case FactUnit::day: return one ? "day" : "days";
    case FactUnit::week: return one ? "week" : "weeks";
    case FactUnit::workday: return one ? "workday" : "workdays";
    }
    return "";
}

// Returns the calendar interval a phrase names, with its label. Each branch picks a component and
// a reference instant inside the period, and the calendar widens that instant to the full
// interval. Four digits are tried as a year before the text is taken for a month.
std::optional<std::pair<CalcInterval, std::string>> factResolvePeriod(const std::string& text, double now, const CalcCalendar& cal)
{
    CalcComponent c;
    double reference = now;
    const char* pattern;
    if (text == "the year" || text == "this year" || text == "year") {
        c = CalcComponent::year;
        pattern = "yyyy";
    } else if (text == "the month" || text == "this month" || text == "month") {
        c = CalcComponent::month;
        pattern = "MMMM yyyy";
    } else if (text == "today" || text == "the day") {
        c = CalcComponent::day;
        pattern = "EEEE, d MMMM";
    } else if (text.size() == 4 && parseDecimalInteger(text)) {
        c = CalcComponent::year;
        pattern = "yyyy";
        const auto jan1 = cal.makeDate(int(*parseDecimalInteger(text)), 1, 1);
        if (!jan1)
            return std::nullopt;
        reference = *jan1;
    } else {
        c = CalcComponent::month;
        pattern = "MMMM yyyy";
        // Puts a day in front so that a month name reads as a date: "march 2025" is parsed as "1
        // march 2025", and its month is then taken.
        const auto m = parseMoment("1 " + text, now, cal, MomentBias::asWritten);
        if (!m)
            return std::nullopt;
        reference = m->date;
    }
    const auto interval = cal.interval(c, reference);
    if (!interval)
        return std::nullopt;
    return std::pair<CalcInterval, std::string>{*interval, CalcDateFormatters::string(interval->start, cal, CalcDateLayout::pattern(pattern))};
}

// Counts between two instants; a start after the end gives 0, never a negative number. Weeks are
// days over 7 and keep their fraction, so a 30-day month has about 4.29.
std::optional<double> factCount(double from, double to, const CalcCalendar& cal, FactUnit unit)
{
    if (from > to)
        return 0.0;
    switch (unit) {
    case FactUnit::second: return to - from;
    case FactUnit::minute: return (to - from) / 60;
    case FactUnit::hour: return (to - from) / 3600;
    case FactUnit::day:
    case FactUnit::week: {
        const auto days = cal.difference(CalcComponent::day, from, to);
        if (!days)
            return std::nullopt;
        return unit == FactUnit::day ? double(*days) : double(*days) / 7;
    }
    case FactUnit::workday: {
        const auto n = countWorkdays(from, to, cal);
        if (!n)
            return std::nullopt;
        return double(*n);
    }
    }
    return std::nullopt;
}

// Facts are not chainable. The title is passed untranslated, because it is looked up here.
CalcResult factResult(const std::string& expression, std::string source, const char* title, const std::string& display, const std::string& copy)
{
    CalcResult r;
    r.expression = expression;
    r.sourceBadge = std::move(source);
    r.targetBadge = questionTr(title);
    r.payload = CalcResult::Value{display, copy};
    r.canChain = false;
    r.isCurrency = false;
    return r;
}

// Reads "<unit> [left|remaining] in <period>", such as "days left in the year". Without "left" or
// "remaining" the whole period is counted.
std::optional<CalcResult> factPeriodCount(const std::string& text, double now, const CalcCalendar& cal)
{
    auto words = splitAtSpaces(text);
    if (words.size() <= 2)
        return std::nullopt;
    const auto unit = factUnitKind(words[0]);
    if (!unit)
        return std::nullopt;
    std::size_t i = 1;
    bool remaining = false;
    if (words[i] == "left" || words[i] == "remaining") {
        remaining = true;
        ++i;
    }
    // Needs "in" and at least one word after it. i is at most 2 and there are at least three
    // words, so the subtraction can't wrap round.
    if (words.size() - i < 2 || words[i] != "in")
        return std::nullopt;
    ++i;
    const auto period = factResolvePeriod(joinWithSpaces({words.begin() + long(i), words.end()}), now, cal);
    if (!period)
        return std::nullopt;
    const CalcInterval interval = period->first;
    double start = interval.start;
    // A period that has not begun counts in full, and one already over has nothing remaining and
    // gives no answer. Inside it, short units count from this instant.
    if (remaining && interval.start < now) {
        if (now >= interval.end)
            return std::nullopt;
        if (*unit == FactUnit::second || *unit == FactUnit::minute || *unit == FactUnit::hour) {
            start = now;
        } else {
            const auto today = cal.startOfDay(now);
            const auto tomorrow = today ? cal.adding(CalcComponent::day, 1, *today) : std::nullopt;
            if (!tomorrow)
                return std::nullopt;
            // Days, weeks and workdays start at tomorrow, so the day in progress is not counted:
            // on 30 December, "days left in the year" runs from 31 December to 1 January and gives
            // 1.
            start = *tomorrow;
        }
    }
    const auto n = factCount(start, interval.end, cal, *unit);
    if (!n)
        return std::nullopt;
    const std::string word = factUnitName(*unit, *n == 1);
    const char* title = remaining ? QT_TRANSLATE_NOOP("Kestrova", "Remaining") : QT_TRANSLATE_NOOP("Kestrova", "Total");
    return factResult(text, period->second, title, groupThousands(formatNumber(*n)) + " " + word,
        formatNumber(*n) + " " + word);
}

// Reads "week 12" or "week 12 2025" and shows the first and last day of that week. Texts such as
// "week of year" fail at the number and go on to the phrase table of answerCalendarPhrase.
std::optional<CalcResult> factWeekNumber(const std::string& text, double now, const CalcCalendar& cal)
{
    const auto parts = splitAtSpaces(text);
    if (parts.size() != 2 && parts.size() != 3)
        return std::nullopt;
    const auto w = parseDecimalInteger(parts[1]);
    if (!w || *w < 1 || *w > 53)
        return std::nullopt;
    long long y;
    if (parts.size() == 3) {
        const auto parsed = parseDecimalInteger(parts[2]);
        if (!parsed)
            return std::nullopt;
        y = *parsed;
    } else {
        // The year that owns the current week can differ from the calendar year near New Year: by
        // ISO rules 30 December 2024 is in week 1 of 2025.
        y = cal.parts(now).yearForWeekOfYear;
    }
    // Checked before the narrowing to int in the call below.
    if (y < 1 || y > 9999)
        return std::nullopt;
    const auto first = cal.startOfWeek(int(y), int(*w));
    if (!first)
        return std::nullopt;
    const auto last = cal.adding(CalcComponent::day, 6, *first);
    if (!last)
        return std::nullopt;
    const std::string display = CalcDateFormatters::string(*first, cal, CalcDateLayout::pattern("EEE, d MMM")) + " \u2013 "
        + CalcDateFormatters::string(*last, cal, CalcDateLayout::pattern("EEE, d MMM, yyyy"));
    return factResult(text, std::to_string(y), QT_TRANSLATE_NOOP("Kestrova", "Week of the Year"), display, display);
}

// Tells whether a text carries a written-out year. Any other character resets the run, so
// "12.03.1990" passes and "12.03.90" does not.
bool factHasFourDigitRun(std::string_view text)
{
    int run = 0;
    for (char c : text) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run >= 4)
            return true;
    }
    return false;
}

} // namespace

std::optional<CalcResult> answerCalendarPhrase(std::string_view query, double now, const CalcCalendar& cal)
{
    // A cheap filter before any parsing. The letters are the initials of the units in factUnitKind
    // and of the phrases in the table below, so a new entry with another initial must be added
    // here as well. A single word never gets through, as a space is required.
    if (query.empty() || query.size() > 64 || std::string_view("wdabchmsWDABCHMS").find(query[0]) == std::string_view::npos
        || query.find(' ') == std::string_view::npos)
        return std::nullopt;
    const std::string text = questionJoinWords(toLower(query));
    if (auto r = factPeriodCount(text, now, cal))
        return r;
    if (text.starts_with("week "))
        if (auto r = factWeekNumber(text, now, cal))
            return r;
    // The first match wins, so a longer phrase must stand before one that begins it: "born on"
    // comes before "born" and "age of" before "age". Otherwise "on" or "of" would be left over in
    // the date text.
    static const std::pair<const char*, FactKind> phrases[] = {{"what day of the year is it", FactKind::dayOfYear},
        {"what day of year is it", FactKind::dayOfYear}, {"what week number is it", FactKind::weekOfYear},
        {"what week of the year is it", FactKind::weekOfYear}, {"what week is it", FactKind::weekOfYear},
        {"current week number", FactKind::weekOfYear}, {"week of the year", FactKind::weekOfYear},
        {"week of year", FactKind::weekOfYear}, {"week of the month", FactKind::weekOfMonth},
        {"week of month", FactKind::weekOfMonth}, {"day of the month", FactKind::dayOfMonth},
        {"day of month", FactKind::dayOfMonth}, {"day of the year", FactKind::dayOfYear},
        {"day of the week", FactKind::dayOfWeek}, {"week number", FactKind::weekOfYear}, {"day of year", FactKind::dayOfYear},
        {"day number", FactKind::dayOfYear}, {"weekday", FactKind::dayOfWeek}, {"born on", FactKind::age},
        {"born", FactKind::age}, {"age of", FactKind::age}, {"age", FactKind::age}};
    const std::pair<const char*, FactKind>* row = nullptr;
    for (const auto& p : phrases) {
        const std::string_view phrase = p.first;
        // The phrase must be the whole text or be followed by a space, so "age" does not match the
        // start of a longer word.
        if (text == phrase || (text.starts_with(phrase) && text.size() > phrase.size() && text[phrase.size()] == ' ')) {
            row = &p;
            break;
        }
    }
    if (!row)
        return std::nullopt;
    std::string rest(trimmed(std::string_view(text).substr(std::string_view(row->first).size())));
    // Drops a joining word, so "day of the year for 1 march" leaves "1 march" for parseMoment.
    if (row->second != FactKind::age) {
        for (const char* prefix : {"of ", "for ", "in "})
            if (rest.starts_with(prefix))
                rest = rest.substr(std::string_view(prefix).size());
    }
    double d;
    // Without a date the question is about today, except for an age, which has no meaning without
    // a birth date.
    if (rest.empty()) {
        if (row->second == FactKind::age)
            return std::nullopt;
        const auto today = cal.startOfDay(now);
        if (!today)
            return std::nullopt;
        d = *today;
    } else {
        const auto m = parseMoment(rest, now, cal, MomentBias::asWritten);
        if (!m)
            return std::nullopt;
        d = m->date;
    }
    const std::string source = CalcDateFormatters::string(d, cal, CalcDateLayout::pattern("EEEE, d MMMM, yyyy"));
    const CalcDateParts p = cal.parts(d);
    auto numberAnswer = [&](long long n, const char* title) {
        const std::string s = std::to_string(n);
        return factResult(text, source, title, s, s);
    };
    switch (row->second) {
    case FactKind::weekOfYear: return numberAnswer(p.weekOfYear, QT_TRANSLATE_NOOP("Kestrova", "Week of the Year"));
    case FactKind::weekOfMonth: return numberAnswer(p.weekOfMonth, QT_TRANSLATE_NOOP("Kestrova", "Week of the Month"));
    case FactKind::dayOfMonth: return numberAnswer(p.day, QT_TRANSLATE_NOOP("Kestrova", "Day of the Month"));
    case FactKind::dayOfYear: return numberAnswer(p.dayOfYear, QT_TRANSLATE_NOOP("Kestrova", "Day of the Year"));
    case FactKind::dayOfWeek: {
        const std::string name = weekdayText(d, cal);
        // The source badge leaves out the weekday that the other facts show, as it is the answer
        // here.
        return factResult(text, CalcDateFormatters::string(d, cal, CalcDateLayout::pattern("d MMMM, yyyy")), QT_TRANSLATE_NOOP("Kestrova", "Day of the Week"), name, name);
    }
    case FactKind::age: {
        // An age needs a written four-digit year, since a birthday without one would be read with
        // an assumed year. Dates after now are refused.
        if (!factHasFourDigitRun(rest) || d > now)
            return std::nullopt;
        const auto years = cal.difference(CalcComponent::year, d, now);
        if (!years)
            return std::nullopt;
        const std::string s = std::to_string(*years) + (*years == 1 ? " year" : " years");
        return factResult(text, source, QT_TRANSLATE_NOOP("Kestrova", "Age"), s, s);
    }
    }
    return std::nullopt;
}

} // namespace kv::calc
