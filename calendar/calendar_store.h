#pragma once
// The one source of calendar data of a process: the calendars, the occurrences of the span of
// days (each a `MeetingEvent` with its join link found), and a reload that reads the source on
// the thread pool and publishes on the main thread only what really changed. A reload that is
// asked for while one runs runs once more after it, so the newest files always win. Main thread.

#include "calendar/calendar_source.h"
#include "settings/values/calendar_types.h"
#include "calendar/meeting_details.h"
#include "calendar/meeting_times.h"
#include "platform/clock.h"
#include "platform/observable.h"
#include "platform/permission_probes.h"
#include "platform/scheduler.h"

#include <QObject>

#include <functional>
#include <memory>

namespace kv {

class FileWatch;

class CalendarStore {
public:
    CalendarStore(std::shared_ptr<CalendarSource> source, const Clock& clock, Scheduler& scheduler);
    ~CalendarStore();

    const std::vector<MeetingEvent>& events() const { return m_events; }
    const std::vector<MeetingCalendar>& calendars() const { return m_calendars; }
    // Files need no permission: a source is always readable.
    CalendarAccess access() const { return CalendarAccess::granted; }
    MeetingSpan span() const { return m_span; }
    // Publishes the span; a store that has loaded before reloads at once.
    void setSpan(MeetingSpan span);
    const std::vector<QString>& hiddenCalendarIDs() const { return m_hidden; }
    void setHiddenCalendarIDs(std::vector<QString> ids);
    // Sentences about files that could not be used in the last reload.
    const std::vector<QString>& problems() const { return m_problems; }
    // Raised on every published change of events, calendars or details.
    std::int64_t revision() const { return m_revision; }
    // Counts finished reloads (tests wait on it).
    int reloadCount() const { return m_reloads; }
    bool hasLoaded() const { return m_lastReloadAt.has_value(); }
    bool isReloading() const { return m_running; }
    // A reload has published what it read since the store was made or stopped; the first one
    // counts as a change even when it found nothing, so that what waited for it hears of it.
    bool hasRead() const { return m_read; }

    // Called after `events` changed.
    std::function<void()> onChange;
    [[nodiscard]] Subscription observe(std::function<void()> observer) { return m_observers.add(std::move(observer)); }

    void reload();
    // Reloads when nothing was loaded yet, the last reload is 600 s old or was on another day.
    void reloadIfStale(const QDateTime& now);
    // Forgets everything loaded (the feature was switched off).
    void stop();
    // Reloads a short moment after a file of `folder` changed, while the store is loaded (from
    // a reload until `stop`). The source's own changes are watched over the same time.
    void watchFolder(const QString& folder);

    std::optional<MeetingEvent> meeting(const QString& id) const;
    // The details of the one meeting a screen shows; every reload reads them again from the new
    // events, and they become none when the meeting has left the list. Observers hear of a change
    // only when the details differ.
    const std::optional<MeetingDetails>& details() const { return m_details; }
    void loadDetails(const MeetingEvent& meeting);
    void clearDetails();
    // Writes the event off the main thread; `done` gets the failure sentence, or nothing.
    void createEvent(const QString& title, int startOffsetMinutes, int durationMinutes, const QDateTime& base,
                     std::function<void(std::optional<QString> failure)> done);
    std::optional<QString> eventLocation(const MeetingEvent& event) const { return m_source->eventLocation(event.calendarID); }

    // One source record as a meeting; none for a cancelled event or one without times.
    static std::optional<MeetingEvent> makeMeetingEvent(const CalendarEventRecord& record, const MeetingCalendar* calendar,
                                                        const std::optional<MeetingEvent::CalendarColor>& color);
    static std::vector<MeetingCalendar> sortedCalendars(const CalendarSnapshot& snapshot);

    // What a reload publishes, made from a snapshot off the main thread.
    struct Prepared {
        std::vector<MeetingCalendar> calendars;
        std::vector<MeetingEvent> events;
        std::vector<CalendarEventRecord> records; // the source record of each event, same order
        std::vector<QString> problems;
    };
    static Prepared prepare(CalendarSnapshot snapshot);

private:
    void apply(Prepared prepared, std::uint64_t generation);
    void openWatch();
    // A file or the source's own data changed: reload a short moment later.
    void sourceChanged();
    std::optional<MeetingDetails> readDetails(const QString& meetingID) const;
    // Stores the details; true when they changed.
    bool setDetails(std::optional<MeetingDetails> details);

    std::shared_ptr<CalendarSource> m_source;
    const Clock& m_clock;
    ScheduledTask m_watchDebounce;
    std::unique_ptr<QObject> m_context;
    QString m_watchedFolder;
    std::unique_ptr<FileWatch> m_watch;
    std::vector<MeetingEvent> m_events;
    std::vector<CalendarEventRecord> m_records; // the source record of each event, same order
    std::optional<MeetingDetails> m_details;
    std::vector<MeetingCalendar> m_calendars;
    std::vector<QString> m_problems;
    std::vector<QString> m_hidden;
    MeetingSpan m_span = MeetingSpan::todayAndTomorrow;
    std::optional<QDateTime> m_lastReloadAt;
    std::uint64_t m_generation = 0;
    bool m_running = false;
    bool m_again = false;
    bool m_sourceWatched = false;
    bool m_read = false;
    std::int64_t m_revision = 0;
    int m_reloads = 0;
    ObserverList<> m_observers;
};

// The shared current minute: `now` moves at every whole minute while the clock runs, and
// `onTick` runs after each move.
class MeetingClock {
public:
    MeetingClock(const Clock& clock, Scheduler& scheduler);

    QDateTime now() const { return m_now; }
    void setNow(const QDateTime& now);
    bool isRunning() const { return m_running; }
    // Sets `now` and ticks on each following whole minute; nothing when already running.
    void start();
    // Stops ticking; `now` keeps its value.
    void stop();
    std::function<void()> onTick;
    [[nodiscard]] Subscription observe(std::function<void()> observer) { return m_observers.add(std::move(observer)); }

private:
    void armNext();

    const Clock& m_clock;
    ScheduledTask m_tick;
    QDateTime m_now;
    bool m_running = false;
    ObserverList<> m_observers;
};

QDateTime toDateTime(WallTime time);

} // namespace kv
