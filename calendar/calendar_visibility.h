#pragma once
// The calendars taken out of the meeting features: the file names of the calendars, one a line,
// in "hidden-calendars" of the calendars folder. The settings window writes it; the program's
// folder watch sees the change and the next read leaves those calendars' events out. Plus the
// calendar picker's filter and empty text.

#include "calendar/calendar_source.h"

#include <QLocale>
#include <QString>

#include <expected>
#include <vector>

namespace kv {

inline constexpr qint64 kMaxHiddenCalendarsBytes = 64 * 1024;

QString hiddenCalendarsPath(const QString& folder);
// Unreadable, missing or oversized: nothing is hidden.
std::vector<QString> readHiddenCalendars(const QString& folder);
// Adds the calendar to the hidden ones or takes it out; the sentence of the failure otherwise.
std::expected<void, QString> setCalendarVisible(const QString& folder, const QString& calendarID, bool visible);

// The calendars whose title, else account name, holds the query (case-insensitive by the rules of
// `locale`, so a Turkish "ı" finds "I"; as typed); all of them for an empty query. Order is kept.
std::vector<MeetingCalendar> filterCalendars(const std::vector<MeetingCalendar>& calendars, const QString& query,
                                             const QLocale& locale = QLocale());
// The picker's line when the filtered list is empty.
QString calendarPickerEmptyText(const QString& query, bool accessGranted);

} // namespace kv
