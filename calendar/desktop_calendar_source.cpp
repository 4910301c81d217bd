/*
 * Builds one snapshot from two sources: the desktop's calendars are read first, because the user's
 * addresses they supply are needed to read the files, and the files' entries are appended after
 * them. A fetch() also leaves behind whether the service answered, which createEvent() uses, and
 * the ids of the desktop's calendars, which eventLocation() uses. Before the first fetch neither
 * is set, so new events and lookups go to the files.
 */
#include "calendar/desktop_calendar_source.h"

#include "calendar/calendar_visibility.h"

namespace kv {

DesktopCalendarSource::DesktopCalendarSource(QString folder, std::unique_ptr<DesktopCalendars> desktop)
    : m_files(std::move(folder)), m_desktop(std::move(desktop))
{
}

CalendarSnapshot DesktopCalendarSource::fetch(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hiddenByStore)
{
    // With no present given, the window's start takes its place.
    return fetch(start, end, hiddenByStore, start);
}

CalendarSnapshot DesktopCalendarSource::fetch(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hiddenByStore,
                                              const QDateTime& present)
{
    CalendarSnapshot snapshot;
    std::vector<QString> ownAddresses;
    std::set<QString> desktopIDs;
    if (m_desktop) {
        // The settings window's choice joins the store's own, as it does for the files.
        std::vector<QString> hidden = readHiddenCalendars(m_files.folder());
        hidden.insert(hidden.end(), hiddenByStore.begin(), hiddenByStore.end());
        DesktopCalendarSnapshot desktop = m_desktop->read(start, end, hidden);
        m_desktopAvailable = desktop.available;
        ownAddresses = std::move(desktop.ownAddresses);
        for (const DesktopCalendar& calendar : desktop.calendars) {
            desktopIDs.insert(calendar.id);
            snapshot.calendars.push_back({{calendar.id, calendar.title, calendar.accountName}, parseCalendarColor(calendar.color)});
        }
        for (const DesktopCalendarEvents& events : desktop.events) {
            // The components come without a calendar around them, so they are wrapped into one
            // text for the files' reader. Trimming first leaves a single CRLF after each, whatever
            // line ends it came with.
            QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
            for (const QByteArray& component : events.components)
                text += component.trimmed() + "\r\n";
            text += "END:VCALENDAR\r\n";
            // Only events and problems are taken from this; the calendar itself was listed in the
            // loop above.
            CalendarSnapshot one;
            IcsCalendarSource::readCalendar(text, events.calendarID, events.calendarID, start, end, ownAddresses, one, present);
            snapshot.events.insert(snapshot.events.end(), std::make_move_iterator(one.events.begin()),
                                   std::make_move_iterator(one.events.end()));
            snapshot.problems.insert(snapshot.problems.end(), one.problems.begin(), one.problems.end());
        }
        snapshot.problems.insert(snapshot.problems.end(), desktop.problems.begin(), desktop.problems.end());
    }
    CalendarSnapshot files = m_files.read(start, end, hiddenByStore, ownAddresses, present);
    snapshot.calendars.insert(snapshot.calendars.end(), files.calendars.begin(), files.calendars.end());
    snapshot.events.insert(snapshot.events.end(), std::make_move_iterator(files.events.begin()), std::make_move_iterator(files.events.end()));
    snapshot.problems.insert(snapshot.problems.end(), files.problems.begin(), files.problems.end());
    // Locked only for the swap, after the reads, so eventLocation() does not wait for a whole
    // fetch.
    std::scoped_lock lock(m_mutex);
    m_desktopIDs = std::move(desktopIDs);
    return snapshot;
}

std::expected<void, QString> DesktopCalendarSource::createEvent(const QString& title, const QDateTime& start, const QDateTime& end)
{
    // A failure of the desktop is returned as it is, with no second try in the files.
    if (m_desktop && m_desktopAvailable)
        return m_desktop->createEvent(IcsCalendarSource::newEventText(title, start, end));
    return m_files.createEvent(title, start, end);
}

std::optional<QString> DesktopCalendarSource::eventLocation(const QString& calendarID) const
{
    {
        // The inner block releases the lock before the files are searched.
        std::scoped_lock lock(m_mutex);
        if (m_desktopIDs.contains(calendarID))
            return std::nullopt;
    }
    return m_files.eventLocation(calendarID);
}

void DesktopCalendarSource::watch(std::function<void()> changed)
{
    // Without a desktop the callback is discarded.
    if (m_desktop)
        m_desktop->watch(std::move(changed));
}

} // namespace kv
