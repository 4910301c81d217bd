#pragma once
// Where the calendar's events come from. The program reads iCalendar files and the desktop's
// calendars; tests use the in-memory source. A fetch may block on disk or on the desktop's
// calendar service: the store calls it on a pool thread, so an implementation must be safe to
// call from any one thread at a time.

#include "calendar/meeting_event.h"

#include <QDateTime>
#include <QString>

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace kv {

struct MeetingCalendar {
    QString id;
    QString title;
    QString accountName;
    friend bool operator==(const MeetingCalendar&, const MeetingCalendar&) = default;
};

struct CalendarParticipant {
    // The participation states of iCalendar and EventKit alike.
    enum class Status { unknown, pending, accepted, declined, tentative, delegated, completed, inProcess };

    QString url; // "mailto:…"
    std::optional<QString> name;
    bool isCurrentUser = false;
    bool declined = false;
    Status status = Status::unknown;
};

// One occurrence as the source has it, before it becomes a `MeetingEvent`.
struct CalendarEventRecord {
    QString eventIdentifier;
    QString calendarItemIdentifier;
    std::optional<QString> title;
    QDateTime start;
    QDateTime end;
    bool isAllDay = false;
    bool cancelled = false;
    QString calendarID;
    std::optional<QString> url;
    std::optional<QString> location;
    std::optional<QString> notes;
    std::vector<CalendarParticipant> attendees;
    std::optional<CalendarParticipant> organizer;
};

struct CalendarSnapshot {
    struct Calendar {
        MeetingCalendar calendar;
        std::optional<MeetingEvent::CalendarColor> color;
    };
    std::vector<Calendar> calendars;
    std::vector<CalendarEventRecord> events; // in the source's order
    std::vector<QString> problems;           // files skipped, as sentences
};

class CalendarSource {
public:
    virtual ~CalendarSource() = default;
    // The calendars, and the occurrences overlapping [start, end) of the calendars not in `hidden`.
    virtual CalendarSnapshot fetch(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hidden) = 0;
    // The same for a list shown at `present`: where an event repeats more often than one list
    // can hold, the occurrences not yet over at `present` are the ones it keeps.
    virtual CalendarSnapshot fetch(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hidden,
                                   const QDateTime& present)
    {
        (void)present;
        return fetch(start, end, hidden);
    }
    // Adds a one-off event to the calendar for new events; the sentence of the failure otherwise.
    virtual std::expected<void, QString> createEvent(const QString& title, const QDateTime& start, const QDateTime& end) = 0;
    // The file or address that shows a calendar's event in the desktop's calendar application.
    virtual std::optional<QString> eventLocation(const QString& calendarID) const = 0;
    // `changed` runs, on any thread, when the source's data changed in a way no file watch sees;
    // an empty function stops it. After the call returns the previous function no longer runs.
    virtual void watch(std::function<void()> changed) { (void)changed; }
};

// Events held in memory: what tests set is what a fetch returns (filtered by window and hidden
// calendars, as a real source does).
class MemoryCalendarSource final : public CalendarSource {
public:
    void setCalendars(std::vector<CalendarSnapshot::Calendar> calendars);
    void setEvents(std::vector<CalendarEventRecord> events);
    void setProblems(std::vector<QString> problems);
    int fetchCount() const;

    using CalendarSource::fetch;
    CalendarSnapshot fetch(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hidden) override;
    std::expected<void, QString> createEvent(const QString& title, const QDateTime& start, const QDateTime& end) override;
    std::optional<QString> eventLocation(const QString&) const override { return std::nullopt; }

private:
    mutable std::mutex m_mutex;
    std::vector<CalendarSnapshot::Calendar> m_calendars;
    std::vector<CalendarEventRecord> m_events;
    std::vector<QString> m_problems;
    int m_fetches = 0;
};

} // namespace kv
