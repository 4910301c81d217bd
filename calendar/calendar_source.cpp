/*
 * Keeps calendars, events and problem sentences in memory behind one mutex, so one thread can
 * replace them while another fetches. Each setter replaces its whole list, `createEvent` appends
 * to the same events, and `fetch` hands out copies, so a created event appears in a later fetch
 * whose window covers it.
 */
#include "calendar/calendar_source.h"

#include <QUuid>

#include <algorithm>

namespace kv {

void MemoryCalendarSource::setCalendars(std::vector<CalendarSnapshot::Calendar> calendars)
{
    std::scoped_lock lock(m_mutex);
    m_calendars = std::move(calendars);
}

void MemoryCalendarSource::setEvents(std::vector<CalendarEventRecord> events)
{
    std::scoped_lock lock(m_mutex);
    m_events = std::move(events);
}

void MemoryCalendarSource::setProblems(std::vector<QString> problems)
{
    std::scoped_lock lock(m_mutex);
    m_problems = std::move(problems);
}

int MemoryCalendarSource::fetchCount() const
{
    std::scoped_lock lock(m_mutex);
    return m_fetches;
}

CalendarSnapshot MemoryCalendarSource::fetch(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hidden)
{
    std::scoped_lock lock(m_mutex);
    ++m_fetches;
    CalendarSnapshot snapshot;
    snapshot.calendars = m_calendars;
    snapshot.problems = m_problems;
    // Both comparisons are strict: for a window from 09:00 to 10:00, a meeting from 08:00 to 09:00
    // is left out and one from 08:30 to 09:01 is kept.
    for (const CalendarEventRecord& event : m_events)
        if (event.start < end && event.end > start && std::ranges::find(hidden, event.calendarID) == hidden.end())
            snapshot.events.push_back(event);
    return snapshot;
}

std::expected<void, QString> MemoryCalendarSource::createEvent(const QString& title, const QDateTime& start, const QDateTime& end)
{
    std::scoped_lock lock(m_mutex);
    if (m_calendars.empty())
        return std::unexpected(QStringLiteral("No calendar accepts new events."));
    CalendarEventRecord record;
    record.eventIdentifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.calendarItemIdentifier = record.eventIdentifier;
    record.title = title;
    record.start = start;
    record.end = end;
    // The first calendar takes new events; the check above guarantees there is one.
    record.calendarID = m_calendars.front().calendar.id;
    m_events.push_back(std::move(record));
    return {};
}

} // namespace kv
