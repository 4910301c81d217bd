#pragma once
// The desktop's own calendars: the local, online and subscribed calendars of the accounts the
// desktop knows, with their events as iCalendar text, and a way to add an event to its calendar
// for new events. The Linux backend is Evolution Data Server; it is used only while its sources
// service answers on the session bus (`available` says whether it did).
//
// Every call may block on the service (D-Bus round trips): call from a worker thread, never the
// main thread. Calls may come from any thread; the backend serialises them on a thread of its own.
// `watch`'s callback runs on that thread.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

struct DesktopCalendar {
    QString id; // stable across starts
    QString title;
    QString accountName;
    QString color; // "#rrggbb", or empty
    bool isDefault = false;
};

struct DesktopCalendarEvents {
    QString calendarID;
    // The VEVENT components overlapping the window, each as iCalendar text. A repeating event
    // comes with its rules and with every moved or cancelled occurrence (RECURRENCE-ID) of it.
    std::vector<QByteArray> components;
};

struct DesktopCalendarSnapshot {
    bool available = false;
    std::vector<DesktopCalendar> calendars;   // every enabled calendar, hidden ones too
    std::vector<DesktopCalendarEvents> events; // of the calendars not hidden
    std::vector<QString> ownAddresses;         // the user's e-mail addresses the desktop lists
    std::vector<QString> problems;             // calendars that could not be read, as sentences
};

class DesktopCalendars {
public:
    virtual ~DesktopCalendars() = default;

    // The backend of this desktop; it connects at its first call, and again at a later call when
    // the service did not answer before.
    static std::unique_ptr<DesktopCalendars> create();

    virtual DesktopCalendarSnapshot read(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hidden) = 0;
    // Adds the VEVENT (iCalendar text) to the calendar for new events; the sentence of the failure
    // otherwise. Fails when the service is not available.
    virtual std::expected<void, QString> createEvent(const QByteArray& vevent) = 0;
    // `changed` runs whenever calendars or events of the calendars read so far change; an empty
    // function stops watching.
    virtual void watch(std::function<void()> changed) = 0;
};

} // namespace kv
