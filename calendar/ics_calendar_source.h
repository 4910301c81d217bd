#pragma once
// Calendars from iCalendar files: every ".ics" file of one folder is a calendar (its
// "X-WR-CALNAME", else the file's name), repeating events are expanded over the window
// (RRULE, RDATE, EXDATE, and moved or cancelled occurrences by RECURRENCE-ID), times follow
// their TZID through the system's time-zone rules. New events go to "Kestrova.ics". Files are
// outside input: sizes and expansion are capped (a file cut short by a cap says so, and its other
// events still show), and a file that does not parse is reported and skipped, never rewritten.
// A rule is walked from near the window, or from near the present where the window cannot hold
// all of it, so what a read costs follows what the window shows. What a file gave is kept until
// the file changes (or, for a file the caps cut, until the occurrences it listed are over), so a
// read of unchanged files asks only for their status.

#include "calendar/calendar_source.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kv {

// A calendar colour written "#RRGGBB" or "#RRGGBBAA", in sRGB; none for other forms.
std::optional<MeetingEvent::CalendarColor> parseCalendarColor(const QString& value);

class IcsCalendarSource final : public CalendarSource {
public:
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;
    // The most occurrences one repeating event shows in the window, and the most steps its rule
    // is walked to find them.
    static constexpr int kMaxOccurrencesPerEvent = 1000;
    static constexpr int kMaxRecurrenceSteps = 20000;
    static constexpr int kMaxRecurrenceStepsPerFile = 200000;
    // The most occurrences one file shows in the window, shared so that an event repeating
    // without end cannot crowd out the others, and the most events read from one file.
    static constexpr int kMaxOccurrencesPerFile = 5000;
    static constexpr int kMaxEventsPerFile = 100000;

    // `ownAddresses`: the user's own e-mail addresses; an attendee with one of them is the user.
    explicit IcsCalendarSource(QString folder, std::vector<QString> ownAddresses = {});

    const QString& folder() const { return m_folder; }
    CalendarSnapshot fetch(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hidden) override;
    CalendarSnapshot fetch(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hidden,
                           const QDateTime& present) override;
    // The same with the user's addresses known at this moment.
    CalendarSnapshot read(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hidden,
                          const std::vector<QString>& ownAddresses, const QDateTime& present = {}) const;
    std::expected<void, QString> createEvent(const QString& title, const QDateTime& start, const QDateTime& end) override;
    std::optional<QString> eventLocation(const QString& calendarID) const override;

    // One calendar file's text, expanded over the window (the folder's fetch runs this per file);
    // `present` as for `fetch` (none: the window's start).
    static void readCalendar(const QByteArray& text, const QString& calendarID, const QString& fallbackTitle,
                             const QDateTime& start, const QDateTime& end, const std::vector<QString>& ownAddresses,
                             CalendarSnapshot& into, const QDateTime& present = {});

    // How many times a file was read and expanded (a file kept from the last read is not).
    int filesRead() const { return m_filesRead.load(); }

    // A one-off VEVENT in UTC with a new UID, as iCalendar text.
    static QByteArray newEventText(const QString& title, const QDateTime& start, const QDateTime& end);

    // What one file gave a read, kept for the next (defined with the reader).
    struct FileRead;

private:
    QString m_folder;
    std::vector<QString> m_ownAddresses;
    mutable std::mutex m_keptMutex;
    mutable std::map<std::string, std::shared_ptr<const FileRead>> m_kept; // by file name
    mutable std::atomic<int> m_filesRead = 0;
};

} // namespace kv
