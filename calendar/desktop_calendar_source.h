#pragma once
// The program's calendars: the iCalendar files of its folder always, and the desktop's own
// calendars (online, subscribed and local ones) while the desktop's calendar service answers.
// The desktop's calendars go through the same reading as the files (recurrences, moved and
// cancelled occurrences, time zones). An attendee is the user only when its address is one the
// desktop lists, for files and desktop calendars alike. New events go to the desktop's calendar
// for new events when the last read found the service, else to "Kestrova.ics" of the folder.

#include "calendar/ics_calendar_source.h"
#include "platform/desktop_calendars.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

namespace kv {

class DesktopCalendarSource final : public CalendarSource {
public:
    // `desktop` may be null: files alone.
    DesktopCalendarSource(QString folder, std::unique_ptr<DesktopCalendars> desktop);

    const QString& folder() const { return m_files.folder(); }
    using CalendarSource::fetch;
    CalendarSnapshot fetch(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hidden) override;
    CalendarSnapshot fetch(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hidden,
                           const QDateTime& present) override;
    std::expected<void, QString> createEvent(const QString& title, const QDateTime& start, const QDateTime& end) override;
    // Files only: the desktop's events have no file to open.
    std::optional<QString> eventLocation(const QString& calendarID) const override;
    void watch(std::function<void()> changed) override;

private:
    IcsCalendarSource m_files;
    std::unique_ptr<DesktopCalendars> m_desktop;
    std::atomic<bool> m_desktopAvailable = false;
    mutable std::mutex m_mutex;
    std::set<QString> m_desktopIDs; // of the last fetch
};

} // namespace kv
