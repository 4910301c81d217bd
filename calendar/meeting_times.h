#pragma once
// Selections and texts over a list of meetings at one instant: the active meetings, the one in
// its join window, the next one, countdown and status texts, the span of days the calendar
// loads, and the day groups of the schedule. Pure functions; the caller passes the instant
// (the meeting clock's minute) so that every view of one moment agrees.

#include "settings/values/calendar_types.h"
#include "calendar/meeting_event.h"

#include <QLocale>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace kv {

// Not all-day, not declined, ending after `after`; sorted by start, stable.
std::vector<MeetingEvent> filterActiveMeetingEvents(const std::vector<MeetingEvent>& events, const QDateTime& after);
// The first active linked meeting whose join window (start − w ≤ now < min(end, start + w)) is open.
std::optional<MeetingEvent> meetingInJoinWindow(const std::vector<MeetingEvent>& events, const QDateTime& now, int windowMinutes);
// The meeting in its window, else the first running linked one, else the first linked one ahead.
std::optional<MeetingEvent> nextMeeting(const std::vector<MeetingEvent>& events, const QDateTime& now, int windowMinutes);

enum class MeetingRounding { up, down };
// "5 min", "1 hr" in the locale's short units: minutes up to 60, then whole hours.
QString meetingDurationText(double seconds, MeetingRounding rounding, const QLocale& locale);
// "in 5 min" before the start, "Now" from it on.
QString meetingCountdownText(const QDateTime& start, const QDateTime& now, const QLocale& locale);
// Countdown, "Now" in the first five minutes, then "20 min left", and "Now" after the end.
QString meetingStatusText(const MeetingEvent& event, const QDateTime& now, const QLocale& locale);
// "10:00 – 10:30" in the locale's hour and minute.
QString meetingTimeRangeText(const MeetingEvent& event, const QLocale& locale);
// Abbreviated weekday, month and day ("Wed, Dec 17").
QString meetingDayLabel(const QDateTime& date, const QLocale& locale);

// The badge of a meeting row: "Now" while it runs, the countdown within the hour or later the
// same day, the day label for a later day, nothing once it ended.
struct MeetingBadge {
    QString text;
    bool emphasised = false;
    bool running = false;
};
MeetingBadge meetingBadge(const MeetingEvent& event, const QDateTime& now, const QLocale& locale);

QString spanTitle(MeetingSpan span);
QString spanEmptyText(MeetingSpan span);
std::optional<MeetingSpan> meetingSpanFromRaw(std::int64_t raw);
// From the start of `now`'s day to that many days later, in `zone`.
struct MeetingInterval {
    QDateTime start;
    QDateTime end;
};
std::optional<MeetingInterval> spanInterval(MeetingSpan span, const QDateTime& now, const QTimeZone& zone);

struct MeetingDay {
    QDateTime start;
    int offset = 0;
    friend bool operator==(const MeetingDay&, const MeetingDay&) = default;
};
struct MeetingDayGroup {
    MeetingDay day;
    std::vector<MeetingEvent> meetings;
};
// Consecutive meetings of one day form a group; a meeting of an earlier day counts as today.
std::vector<MeetingDayGroup> groupMeetingsByDay(const std::vector<MeetingEvent>& meetings, const QDateTime& now, const QTimeZone& zone);
// "Today, Dec 17", "Tomorrow, Dec 18", "Friday, Dec 19" in the locale.
QString meetingDayTitle(const MeetingDay& day, const QLocale& locale);

} // namespace kv
