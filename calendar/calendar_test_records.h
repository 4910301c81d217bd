#pragma once
// Tests' source records: one occurrence named after its id, in a calendar, with an optional
// location that may hold a join link.

#include "calendar/calendar_source.h"

namespace kv::testing {

inline CalendarEventRecord calendarRecord(const QString& id, const QString& calendar, const QDateTime& start, int minutes,
                                          std::optional<QString> location)
{
    CalendarEventRecord r;
    r.eventIdentifier = id;
    r.calendarItemIdentifier = id;
    r.title = id;
    r.start = start;
    r.end = start.addSecs(qint64(minutes) * 60);
    r.calendarID = calendar;
    r.location = std::move(location);
    return r;
}

} // namespace kv::testing
