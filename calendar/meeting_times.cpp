/*
 * Chooses meetings from a list and words them for display, relative to an instant the caller
 * passes in. Selection goes through filterActiveMeetingEvents(), whose sorted copy lets the other
 * selectors return the first match. Texts are built in layers: badges and status lines use the
 * countdown, which uses the duration text, which takes its units from ICU. Day headings go through
 * localizedDay(), with a Qt format as fallback when ICU fails. Spans and groups count calendar
 * days in a given zone, not blocks of 24 hours.
 */
#include "calendar/meeting_times.h"

#include <QCoreApplication>

#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kv {
namespace {

QString timesText(const char* text)
{
    return QCoreApplication::translate("Calendar", text);
}

QString formatUnits(std::int64_t amount, bool hours, const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.name().toLatin1().constData());
    icu::MeasureFormat format(icuLocale, UMEASFMT_WIDTH_SHORT, status);
    if (U_SUCCESS(status)) {
        // The create functions hand over a heap object. Measure adopts it and frees it, so only
        // the branch where no Measure is built deletes it.
        icu::MeasureUnit* unit = hours ? icu::MeasureUnit::createHour(status) : icu::MeasureUnit::createMinute(status);
        if (U_SUCCESS(status)) {
            const icu::Measure measure(icu::Formattable(static_cast<int64_t>(amount)), unit, status);
            icu::UnicodeString text;
            icu::FieldPosition position;
            format.formatMeasures(&measure, 1, text, position, status);
            if (U_SUCCESS(status))
                return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
        } else {
            delete unit;
        }
    }
    return QString::number(amount) + (hours ? QStringLiteral(" hr") : QStringLiteral(" min"));
}

double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

std::vector<MeetingEvent> filterActiveMeetingEvents(const std::vector<MeetingEvent>& events, const QDateTime& after)
{
    std::vector<MeetingEvent> active;
    // The end is exclusive: a meeting until 11:00 is no longer active at 11:00.
    for (const MeetingEvent& event : events)
        if (!event.isAllDay && !event.isDeclined && event.end > after)
            active.push_back(event);
    std::ranges::stable_sort(active, [](const MeetingEvent& a, const MeetingEvent& b) { return a.start < b.start; });
    return active;
}

std::optional<MeetingEvent> meetingInJoinWindow(const std::vector<MeetingEvent>& events, const QDateTime& now, int windowMinutes)
{
    // Widened before the multiplication, so that large minute counts do not overflow int.
    const qint64 window = qint64(windowMinutes) * 60;
    for (const MeetingEvent& event : filterActiveMeetingEvents(events, now)) {
        if (!event.link)
            continue;
        // A short meeting closes its window early: 11:00–11:03 with five minutes is joinable from
        // 10:55 until 11:03, not 11:05.
        const QDateTime close = std::min(event.end, event.start.addSecs(window));
        if (event.start.addSecs(-window) <= now && now < close)
            return event;
    }
    return std::nullopt;
}

std::optional<MeetingEvent> nextMeeting(const std::vector<MeetingEvent>& events, const QDateTime& now, int windowMinutes)
{
    // An open window beats a meeting already running: with 10:00–11:00, 10:30–11:00 and five
    // minutes, the second is returned from 10:25 on, because the first one's window closed at
    // 10:05.
    if (auto joinable = meetingInJoinWindow(events, now, windowMinutes))
        return joinable;
    std::vector<MeetingEvent> linked;
    // The filtered list is a temporary copy that lives for the loop, so its events can be moved
    // out without touching the caller's.
    for (MeetingEvent& event : filterActiveMeetingEvents(events, now))
        if (event.link)
            linked.push_back(std::move(event));
    for (const MeetingEvent& event : linked)
        if (event.start <= now && now < event.end)
            return event;
    for (const MeetingEvent& event : linked)
        if (event.start > now)
            return event;
    return std::nullopt;
}

QString meetingDurationText(double seconds, MeetingRounding rounding, const QLocale& locale)
{
    const double minutes = seconds / 60.0;
    double rounded = rounding == MeetingRounding::up ? std::ceil(minutes) : std::floor(minutes);
    // Casting NaN, infinity or a value beyond the 64-bit range to an integer is undefined, so
    // these become one minute first.
    if (!std::isfinite(rounded) || std::abs(rounded) > 9.0e18)
        rounded = 1;
    std::int64_t m = static_cast<std::int64_t>(rounded);
    // Zero and negative durations also read as one minute.
    if (m < 1)
        m = 1;
    if (m <= 60)
        return formatUnits(m, false, locale);
    // Rounds to the nearest hour with halves going up: 89 minutes give 1, 90 give 2.
    std::int64_t h = static_cast<std::int64_t>(std::round(double(m) / 60.0));
    if (h < 2)
        h = 1;
    return formatUnits(h, true, locale);
}

QString meetingCountdownText(const QDateTime& start, const QDateTime& now, const QLocale& locale)
{
    const double d = secondsBetween(now, start);
    // Rounding up counts a started minute as whole: 30 seconds before the start the text still
    // says one minute.
    if (d > 0)
        return timesText("in %1").arg(meetingDurationText(d, MeetingRounding::up, locale));
    return timesText("Now");
}

QString meetingStatusText(const MeetingEvent& event, const QDateTime& now, const QLocale& locale)
{
    if (now < event.start)
        return meetingCountdownText(event.start, now, locale);
    // Tested before the end, so a three-minute meeting shows "Now" throughout.
    if (now < event.start.addSecs(300))
        return timesText("Now");
    // Rounding down avoids promising more time than is left, except in the last minute, where 30
    // seconds become the minimum of one.
    if (now < event.end)
        return timesText("%1 left").arg(meetingDurationText(secondsBetween(now, event.end), MeetingRounding::down, locale));
    return timesText("Now");
}

QString meetingTimeRangeText(const MeetingEvent& event, const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    return locale.toString(event.start.toLocalTime().time(), format) + QStringLiteral(" \u2013 ") +
           locale.toString(event.end.toLocalTime().time(), format);
}

namespace {
QString localizedDay(const QDateTime& start, const QLocale& locale, const char* skeleton);
} // namespace

QString meetingDayLabel(const QDateTime& date, const QLocale& locale)
{
    // The abbreviated weekday, month and day in the locale's own order and punctuation
    // ("Thu, Dec 17", "jeu. 17 déc.", "Do., 17. Dez.").
    if (const QString label = localizedDay(date.toLocalTime(), locale, "EEEMMMd"); !label.isEmpty())
        return label;
    const QDate day = date.toLocalTime().date();
    return locale.dayName(day.dayOfWeek(), QLocale::ShortFormat) + QStringLiteral(", ") +
           locale.toString(day, locale.language() == QLocale::English ? QStringLiteral("MMM d") : QStringLiteral("d. MMM"));
}

MeetingBadge meetingBadge(const MeetingEvent& event, const QDateTime& now, const QLocale& locale)
{
    if (event.start <= now && now < event.end)
        return {timesText("Now"), true, true};
    const double d = secondsBetween(now, event.start);
    // Not running and not ahead, so it is over; the default badge has empty text.
    if (d <= 0)
        return {};
    const bool emphasised = d <= 3600;
    // Within the hour the countdown wins even across midnight: at 23:50 a meeting at 00:30
    // tomorrow reads "in 40 min", not a date.
    if (emphasised || event.start.toLocalTime().date() == now.toLocalTime().date())
        return {meetingCountdownText(event.start, now, locale), emphasised, false};
    return {meetingDayLabel(event.start, locale), false, false};
}

QString spanTitle(MeetingSpan span)
{
    switch (span) {
    case MeetingSpan::today: return timesText("Today");
    case MeetingSpan::todayAndTomorrow: return timesText("Today and Tomorrow");
    case MeetingSpan::nextSevenDays: return timesText("Next 7 Days");
    }
    return {};
}

QString spanEmptyText(MeetingSpan span)
{
    switch (span) {
    case MeetingSpan::today: return timesText("Nothing scheduled today");
    case MeetingSpan::todayAndTomorrow: return timesText("Nothing scheduled today or tomorrow");
    case MeetingSpan::nextSevenDays: return timesText("Nothing scheduled in the next 7 days");
    }
    return {};
}

std::optional<MeetingSpan> meetingSpanFromRaw(std::int64_t raw)
{
    // The accepted numbers come from the enum's own table, so 7 is a span and 3 is not.
    for (const auto& [span, value] : RawEnum<MeetingSpan>::cases)
        if (value == raw)
            return span;
    return std::nullopt;
}

std::optional<MeetingInterval> spanInterval(MeetingSpan span, const QDateTime& now, const QTimeZone& zone)
{
    const QDate today = now.toTimeZone(zone).date();
    // Where the clocks change at midnight (Santiago, Asunción…) that day has no 00:00; it starts
    // at the first moment that exists.
    const QDateTime start = today.startOfDay(zone);
    // The table's raw value doubles as the length in days, so nextSevenDays ends seven days on.
    // Each span needs an entry, since the search result is dereferenced directly.
    const auto days = std::ranges::find_if(RawEnum<MeetingSpan>::cases, [&](const auto& c) { return c.first == span; })->second;
    // Adds days to the date and not hours to the start, so the end stays at the start of a day
    // when the clocks change in between.
    const QDateTime end = today.addDays(days).startOfDay(zone);
    if (!start.isValid() || !end.isValid())
        return std::nullopt;
    return MeetingInterval{start, end};
}

std::vector<MeetingDayGroup> groupMeetingsByDay(const std::vector<MeetingEvent>& meetings, const QDateTime& now, const QTimeZone& zone)
{
    std::vector<MeetingDayGroup> groups;
    const QDate today = now.toTimeZone(zone).date();
    for (const MeetingEvent& meeting : meetings) {
        const QDate day = meeting.start.toTimeZone(zone).date();
        const qint64 difference = today.daysTo(day);
        // Earlier days share today's start and offset 0, so last night's meeting and today's
        // compare equal and can land in one group.
        MeetingDay key = difference < 1 ? MeetingDay{today.startOfDay(zone), 0}
                                        : MeetingDay{day.startOfDay(zone), int(difference)};
        // Looks only at the last group; input that is not in day order can give the same day
        // twice.
        if (!groups.empty() && groups.back().day == key)
            groups.back().meetings.push_back(meeting);
        else
            groups.push_back({key, {meeting}});
    }
    return groups;
}

namespace {

// A day in the locale's own arrangement of the fields of `skeleton` (order, separators and
// abbreviations are the locale's), in the time zone the day starts in; empty when ICU cannot say.
QString localizedDay(const QDateTime& start, const QLocale& locale, const char* skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.name().toLatin1().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status))
        return {};
    // Turns the wanted fields into the locale's pattern: for US English, MMMd becomes "MMM d".
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
    if (U_FAILURE(status))
        return {};
    icu::SimpleDateFormat format(pattern, icuLocale, status);
    if (U_FAILURE(status))
        return {};
    const QByteArray zone = start.timeZone().id();
    // The formatter takes ownership of the zone. With ICU's default zone instead, a midnight start
    // could print as the day before.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData())));
    icu::UnicodeString text;
    format.format(UDate(start.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

QString meetingDayTitle(const MeetingDay& day, const QLocale& locale)
{
    const QDate date = day.start.date();
    QString monthDay = localizedDay(day.start, locale, "MMMd");
    if (monthDay.isEmpty())
        monthDay = locale.toString(date, QStringLiteral("MMM d"));
    if (day.offset == 0)
        return timesText("Today, %1").arg(monthDay);
    if (day.offset == 1)
        return timesText("Tomorrow, %1").arg(monthDay);
    // ICU formats weekday and date together, because not every locale puts the weekday first;
    // joining the parts with a comma is only the fallback.
    const QString withWeekday = localizedDay(day.start, locale, "EEEEMMMd");
    return withWeekday.isEmpty() ? locale.dayName(date.dayOfWeek(), QLocale::LongFormat) + QStringLiteral(", ") + monthDay : withWeekday;
}

} // namespace kv
