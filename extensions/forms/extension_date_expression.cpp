/*
 * Turns a typed phrase such as "tomorrow at 5pm" into a moment in the calendar's time zone and
 * builds the suggestion rows offered for it. The query is trimmed and lower-cased, a time of day
 * is split off, the rest is resolved to the start of a day, and the time is then applied to that
 * day. The keyword comparisons expect lower-case text, so direct callers of the parsers must
 * lower-case first. The current moment is passed in as `now`, and the calendar supplies both the
 * zone that decides which day it is and the locale for weekday names.
 */
#include "extensions/forms/extension_date_expression.h"

#include <QCoreApplication>

#include <unicode/datefmt.h>
#include <unicode/simpletz.h>
#include <unicode/unistr.h>

#include <array>
#include <charconv>
#include <memory>

namespace kv::extensions::ExtensionDateExpression {

namespace {

// The first argument is the translation context, part of the lookup key, so changing it loses
// existing translations.
QString dateText(const char* english)
{
    return QCoreApplication::translate("ExtensionDateField", english);
}

// Separator_Space also covers characters such as the no-break space, while line breaks do not
// count as blank.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QStringList words(const QString& text)
{
    return text.split(u' ', Qt::SkipEmptyParts);
}

// Accepts only text that is a number from end to end: "12" passes, while "12th", an empty string
// or a value too large for 64 bits gives nullopt.
std::optional<qint64> wholeNumber(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || text.size() != bytes.size())
        return std::nullopt;
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // from_chars reads a minus but not a plus, so the plus is skipped here. The second check stops
    // "+-5" from being read as -5.
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '-')
            return std::nullopt;
    }
    qint64 value = 0;
    const auto [ptr, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

enum class Unit { day, week, month, year };

std::optional<Unit> calendarUnit(const QString& word)
{
    if (word == QLatin1String("day") || word == QLatin1String("days"))
        return Unit::day;
    if (word == QLatin1String("week") || word == QLatin1String("weeks"))
        return Unit::week;
    if (word == QLatin1String("month") || word == QLatin1String("months"))
        return Unit::month;
    if (word == QLatin1String("year") || word == QLatin1String("years"))
        return Unit::year;
    return std::nullopt;
}

// Full names are tried first, then prefixes. Three letters is the shortest prefix that is unique:
// "jun" gives 6, while "ju" would fit both June and July.
std::optional<int> monthNumber(const QString& word)
{
    static const std::array<const char*, 12> names{"january", "february", "march",     "april",   "may",      "june",
                                                   "july",    "august",   "september", "october", "november", "december"};
    for (size_t i = 0; i < names.size(); ++i)
        if (word == QLatin1String(names[i]))
            return int(i) + 1;
    if (word.size() < 3)
        return std::nullopt;
    for (size_t i = 0; i < names.size(); ++i)
        if (QLatin1String(names[i]).startsWith(word))
            return int(i) + 1;
    return std::nullopt;
}

// 1 is Sunday, as the Gregorian calendar numbers its weekday symbols.
std::optional<int> weekdayNumber(const QString& word, const ExtensionDateCalendar& calendar)
{
    // Qt counts Monday as 1 and Sunday as 7, so Sunday becomes 7 % 7 + 1 = 1 and Monday becomes 2.
    // Names come from the calendar's locale, unlike the English month names.
    for (QLocale::FormatType format : {QLocale::LongFormat, QLocale::ShortFormat})
        for (int qtDay = 1; qtDay <= 7; ++qtDay)
            if (calendar.locale.dayName(qtDay, format).toLower() == word)
                return qtDay % 7 + 1;
    return std::nullopt;
}

// Uses the same numbering as weekdayNumber, so the two results can be compared directly.
int weekdayOf(const QDate& date)
{
    return date.dayOfWeek() % 7 + 1;
}

// Where a clock change skips midnight, Qt returns the first moment that exists on that day.
QDateTime startOfDay(const QDate& date, const ExtensionDateCalendar& calendar)
{
    return date.startOfDay(calendar.zone);
}

QDate today(const QDateTime& now, const ExtensionDateCalendar& calendar)
{
    return now.toTimeZone(calendar.zone).date();
}

// Shared by relative phrases and the fixed rows. Month and year steps keep the day where possible
// and otherwise fall back to the month's last day, so January 31 plus one month is the end of
// February.
std::optional<QDateTime> addUnits(const QDate& day, qint64 amount, Unit unit, const ExtensionDateCalendar& calendar)
{
    // The limit keeps the casts to int and the multiplication by 7 in range.
    if (amount > 1'000'000 || amount < -1'000'000)
        return std::nullopt;
    QDate result;
    switch (unit) {
    case Unit::day: result = day.addDays(amount); break;
    case Unit::week: result = day.addDays(amount * 7); break;
    case Unit::month: result = day.addMonths(int(amount)); break;
    case Unit::year: result = day.addYears(int(amount)); break;
    }
    if (!result.isValid())
        return std::nullopt;
    const QDateTime start = startOfDay(result, calendar);
    return start.isValid() ? std::optional(start) : std::nullopt;
}

std::optional<QDateTime> monthAndDay(int month, qint64 day, const QDate& todayDate, const ExtensionDateCalendar& calendar)
{
    // The calendar resolves an out-of-range day by counting on from the month's first day.
    if (day < -100000 || day > 100000)
        return std::nullopt;
    const QDate first(todayDate.year(), month, 1);
    // Day 1 is the first itself, hence the minus one. "feb 30" in a 28-day February is February 1
    // plus 29 days, which is March 2.
    QDate date = first.addDays(day - 1);
    if (!date.isValid())
        return std::nullopt;
    // A date already past moves to next year; today's own date stays.
    if (date < todayDate)
        date = date.addYears(1);
    const QDateTime start = startOfDay(date, calendar);
    return start.isValid() ? std::optional(start) : std::nullopt;
}

std::pair<QString, std::optional<TimeOfDay>> splitTime(const QString& text)
{
    // The first " at " decides the split. If what follows is not a time, the part before it is
    // still returned as the phrase, without a time.
    if (const qsizetype at = text.indexOf(QLatin1String(" at ")); at >= 0)
        return {text.left(at), timeOfDay(text.mid(at + 4))};
    QStringList parts = words(text);
    if (parts.isEmpty())
        return {text, std::nullopt};
    // Without " at " only the last word is tried: "friday 5pm" gives "friday" and 17:00. "5pm"
    // alone leaves an empty phrase, which parseDate takes as today.
    if (const auto time = timeOfDay(parts.last())) {
        parts.removeLast();
        return {parts.join(u' '), time};
    }
    return {text, std::nullopt};
}

// The day of `date` at that wall-clock time: in a gap the first time after it, when repeated the
// first occurrence.
std::optional<QDateTime> atTime(const QDateTime& date, TimeOfDay time, const ExtensionDateCalendar& calendar)
{
    const QDate day = date.toTimeZone(calendar.zone).date();
    const QTime wanted(time.hour, time.minute);
    QDateTime result(day, wanted, calendar.zone);
    // Qt shifts a time that falls in a gap, so a result that differs from the request reveals one.
    // If clocks jump from 02:00 to 03:00, a request for 02:30 ends up as 03:00.
    if (!result.isValid() || result.time() != wanted || result.date() != day) {
        // In a gap: the first moment after it, which is when the clocks moved that day.
        const QDateTime start = day.startOfDay(calendar.zone);
        // nextTransition looks strictly after the given moment, so starting one second early keeps
        // a change at the very start of the day in view.
        const auto transition = calendar.zone.nextTransition(start.isValid() ? start.addSecs(-1) : QDateTime(day, QTime(0, 0), QTimeZone::utc()));
        const QDateTime after = transition.atUtc.toTimeZone(calendar.zone);
        if (!transition.atUtc.isValid() || after.date() != day)
            return std::nullopt;
        return after;
    }
    // A repeated hour: step back while the same wall-clock time comes earlier.
    for (int back : {3600, 1800}) {
        // Tries a one-hour shift, then a half-hour one. On an ordinary day the earlier moment
        // shows a different clock time, so the result is kept.
        const QDateTime earlier = result.addSecs(-back).toTimeZone(calendar.zone);
        if (earlier.date() == day && earlier.time() == wanted)
            return earlier;
    }
    return result;
}

// A timeStyle of kNone selects a date-only format; with any other value dateStyle is not used.
QString formatted(const QDateTime& date, const ExtensionDateCalendar& calendar, icu::DateFormat::EStyle dateStyle,
                  icu::DateFormat::EStyle timeStyle)
{
    const icu::Locale locale(calendar.locale.name().toLatin1().constData());
    std::unique_ptr<icu::DateFormat> format(timeStyle == icu::DateFormat::kNone
                                                ? icu::DateFormat::createDateInstance(dateStyle, locale)
                                                : icu::DateFormat::createTimeInstance(timeStyle, locale));
    if (!format)
        return calendar.locale.toString(date.toTimeZone(calendar.zone), QLocale::ShortFormat);
    // The zone's offset at that moment from the system's rules, so ICU's older zone data never shows.
    const int offset = calendar.zone.offsetFromUtc(date);
    // The formatter takes ownership of the zone. ICU wants milliseconds, so the offset in seconds
    // is multiplied by 1000. The offset holds for this moment only, so a formatter cannot be
    // reused for other dates.
    format->adoptTimeZone(new icu::SimpleTimeZone(offset * 1000, icu::UnicodeString(u"Form")));
    icu::UnicodeString out;
    format->format(double(date.toMSecsSinceEpoch()), out);
    // The length is passed because ICU's buffer need not be null-terminated.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(out.getBuffer()), out.length());
    // ICU can put a narrow no-break space before AM or PM; a plain space replaces it.
    text.replace(QChar(0x202F), u' ');
    return text;
}

} // namespace

// Needs a colon or an am/pm suffix. Spaces are removed first, so "5 : 30 pm" reads as "5:30pm".
std::optional<TimeOfDay> timeOfDay(const QString& text)
{
    QString rest = text;
    rest.remove(u' ');
    if (rest.isEmpty())
        return std::nullopt;
    bool am = false, pm = false;
    if (rest.endsWith(QLatin1String("am"))) {
        am = true;
        rest.chop(2);
        if (rest.endsWith(QLatin1String("pm"))) {
            am = false;
            pm = true;
            rest.chop(2);
        }
    } else if (rest.endsWith(QLatin1String("pm"))) {
        pm = true;
        rest.chop(2);
    }
    const qsizetype colon = rest.indexOf(u':');
    QStringList parts;
    if (colon < 0)
        parts << rest;
    else
        parts << rest.left(colon) << rest.mid(colon + 1);
    // An empty side of the colon is dropped, so "17:" gives 17:00.
    parts.removeAll(QString());
    if (parts.isEmpty())
        return std::nullopt;
    const auto hour = wholeNumber(parts[0]);
    if (!hour)
        return std::nullopt;
    // Minutes that cannot be read count as 0, whereas an unreadable hour rejects the whole text.
    const qint64 minute = parts.size() > 1 ? wholeNumber(parts[1]).value_or(0) : 0;
    if (*hour < 0 || *hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    int h = int(*hour);
    // With a suffix the hour must be 1 to 12: 5pm becomes 17, 12pm stays 12 and 12am becomes 0.
    if (am || pm) {
        if (h < 1 || h > 12)
            return std::nullopt;
        if (pm && h != 12)
            h += 12;
        if (am && h == 12)
            h = 0;
        return TimeOfDay{h, int(minute)};
    }
    // A bare number is no time, which leaves the 3 in "march 3" to the date.
    if (colon < 0)
        return std::nullopt;
    return TimeOfDay{h, int(minute)};
}

// Tries fixed words, then "in" with an amount, then number and month forms, and last a weekday.
// Each result is the start of a day, or nullopt if nothing fits.
std::optional<QDateTime> parseDate(const QString& phrase, const QDateTime& now, const ExtensionDateCalendar& calendar)
{
    const QDate day = today(now, calendar);
    const QStringList list = words(phrase);
    const QString joined = list.join(u' ');
    if (list.isEmpty() || joined == QLatin1String("today") || joined == QLatin1String("now"))
        return startOfDay(day, calendar);
    if (joined == QLatin1String("tomorrow") || joined == QLatin1String("tmr"))
        return addUnits(day, 1, Unit::day, calendar);
    if (joined == QLatin1String("yesterday"))
        return addUnits(day, -1, Unit::day, calendar);
    // A word that is no known unit counts as days. If the second word is not a number, the later
    // forms still get their turn.
    if (list[0] == QLatin1String("in") && list.size() >= 3) {
        if (const auto n = wholeNumber(list[1]))
            return addUnits(day, *n, calendarUnit(list[2]).value_or(Unit::day), calendar);
    }
    if (list.size() >= 2) {
        // A leading number may be an amount, as in "3 weeks", or a day, as in "3 march"; a
        // negative amount counts back from today.
        if (const auto n = wholeNumber(list[0])) {
            if (const auto unit = calendarUnit(list[1]))
                return addUnits(day, *n, *unit, calendar);
            if (const auto month = monthNumber(list[1]))
                return monthAndDay(*month, *n, day, calendar);
        } else if (const auto month = monthNumber(list[0])) {
            if (const auto d = wholeNumber(list[1]))
                return monthAndDay(*month, *d, day, calendar);
        }
    }
    // "next" is simply dropped, so "next friday" and "friday" give the same day.
    const QString key = list[0] == QLatin1String("next") ? QStringList(list.mid(1)).join(u' ') : joined;
    const auto weekday = weekdayNumber(key, calendar);
    if (!weekday)
        return std::nullopt;
    // Starts at 1, so naming today's weekday means a week from now. Seven steps cover each weekday
    // once.
    for (int ahead = 1; ahead <= 7; ++ahead) {
        const QDate candidate = day.addDays(ahead);
        if (weekdayOf(candidate) == *weekday)
            return startOfDay(candidate, calendar);
    }
    return std::nullopt;
}

QString detailText(const QDateTime& date, const ExtensionDateCalendar& calendar, bool includesTime)
{
    QString text = formatted(date, calendar, icu::DateFormat::kMedium, icu::DateFormat::kNone);
    if (includesTime)
        text += QStringLiteral("  ") + formatted(date, calendar, icu::DateFormat::kNone, icu::DateFormat::kShort);
    return text;
}

// The first row carries no date. After today, tomorrow and yesterday come the weekdays two to five
// days ahead: on a Monday, Wednesday to Saturday. A day that cannot be computed is left out.
std::vector<Suggestion> fixedSuggestions(const QDateTime& now, const ExtensionDateCalendar& calendar)
{
    const QDate day = today(now, calendar);
    std::vector<Suggestion> rows;
    rows.push_back({dateText("No Date"), std::nullopt, std::nullopt});
    auto add = [&](const QString& title, int offset) {
        if (const auto date = addUnits(day, offset, Unit::day, calendar))
            rows.push_back({title, *date, detailText(*date, calendar, false)});
    };
    add(dateText("Today"), 0);
    add(dateText("Tomorrow"), 1);
    add(dateText("Yesterday"), -1);
    for (int offset = 2; offset <= 5; ++offset)
        add(calendar.locale.dayName(day.addDays(offset).dayOfWeek(), QLocale::LongFormat), offset);
    return rows;
}

std::vector<Suggestion> suggestions(const QString& query, const QDateTime& now, const ExtensionDateCalendar& calendar,
                                    bool includesTime)
{
    std::vector<Suggestion> fixed = fixedSuggestions(now, calendar);
    const QString trimmed = trimBlanks(query);
    if (trimmed.isEmpty())
        return fixed;
    const QString text = trimBlanks(trimmed.toLower());
    const auto [phrase, time] = splitTime(text);
    std::optional<QDateTime> date = parseDate(phrase, now, calendar);
    // If atTime finds no valid moment the date becomes empty, and the typed phrase gets no row of
    // its own.
    if (date && time)
        date = atTime(*date, *time, calendar);
    std::vector<Suggestion> result;
    // The title keeps the user's own capitals. The date carries a typed time even when
    // includesTime is false; only the detail text omits it.
    if (date)
        result.push_back({trimmed, *date, detailText(*date, calendar, includesTime)});
    for (Suggestion& row : fixed) {
        if (!row.title.contains(trimmed, Qt::CaseInsensitive))
            continue;
        // Drops a fixed row for the same instant as one already listed, so typing "tomorrow" does
        // not show that day twice. The row without a date is never dropped this way.
        const bool taken = row.date && std::any_of(result.begin(), result.end(), [&](const Suggestion& other) {
            return other.date && other.date->toMSecsSinceEpoch() == row.date->toMSecsSinceEpoch();
        });
        if (!taken)
            result.push_back(std::move(row));
    }
    return result;
}

// Converting to UTC first is what makes the literal Z correct. Fractions of a second are not
// written.
QString isoText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

} // namespace kv::extensions::ExtensionDateExpression
