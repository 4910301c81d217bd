/*
 * Carries calendar data from the source to its observers. `reload` hands a pool task copies of
 * what the read needs, `prepare` turns the snapshot into sorted calendars and meetings there, and
 * `apply` compares these with the held lists and notifies on a difference or a first read. The
 * first `reload` switches the store on by setting `m_lastReloadAt`, which the setters and both
 * kinds of watch check before they reload; `stop` clears it. `m_generation` ties a result to the
 * read that asked for it. `MeetingClock` works apart from the store and re-arms a timer for each
 * whole minute.
 */
#include "calendar/calendar_store.h"

#include <QHash>
#include <QPointer>

#include "platform/async.h"
#include "platform/file_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimeZone>

#include <algorithm>
#include <utility>

namespace kv {

// The result is in the system's time zone, so its date is the local day; anything finer than a
// millisecond is dropped.
QDateTime toDateTime(WallTime time)
{
    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count(),
                                          QTimeZone::systemTimeZone());
}

CalendarStore::CalendarStore(std::shared_ptr<CalendarSource> source, const Clock& clock, Scheduler& scheduler)
    : m_source(std::move(source)), m_clock(clock), m_watchDebounce(scheduler), m_context(std::make_unique<QObject>())
{
}

CalendarStore::~CalendarStore()
{
    // The source may outlive the store, as it is shared, and its callback refers to this store. It
    // is detached here, while the members still exist.
    if (m_sourceWatched)
        m_source->watch({});
}

void CalendarStore::setSpan(MeetingSpan span)
{
    if (span == m_span)
        return;
    m_span = span;
    // The span is published before the reload, so until `apply` runs `events` still holds the
    // meetings of the previous span.
    m_observers.notify();
    if (m_lastReloadAt)
        reload();
}

void CalendarStore::setHiddenCalendarIDs(std::vector<QString> ids)
{
    // Kept sorted so that order does not count: hiding {b, a} after {a, b} compares equal and
    // causes no reload.
    std::ranges::sort(ids);
    if (ids == m_hidden)
        return;
    m_hidden = std::move(ids);
    m_observers.notify();
    if (m_lastReloadAt)
        reload();
}

void CalendarStore::reload()
{
    // Taken when the reload is asked for, not when it finishes: `hasLoaded` is true from here on,
    // and the age that `reloadIfStale` measures starts here.
    m_lastReloadAt = toDateTime(m_clock.now());
    openWatch();
    if (m_running) {
        // Requests during a read fold into one: three calls while it runs lead to a single further
        // read, started by `apply`.
        m_again = true;
        return;
    }
    m_running = true;
    // `stop` raises the same counter, so a read still under way at that moment comes back with an
    // older number and its result is dropped.
    const std::uint64_t generation = ++m_generation;
    const auto window = spanInterval(m_span, *m_lastReloadAt, QTimeZone::systemTimeZone());
    if (!window) {
        // Without a window there is nothing to read; an empty result takes the usual path, which
        // empties the lists and clears `m_running`.
        apply({}, generation);
        return;
    }
    // Reading, expanding and finding the join links all happen on the pool.
    // The present goes along: where an event repeats more often than the list can hold, what is
    // still to come is what the list keeps.
    runOffMain(m_context.get(),
               [source = m_source, window = *window, hidden = m_hidden, present = *m_lastReloadAt] {
                   // The task holds copies and a share of the source, not `this`, so it touches no
                   // member of the store from the pool thread.
                   return prepare(source->fetch(window.start, window.end, hidden, present));
               },
               [this, generation](Prepared prepared) { apply(std::move(prepared), generation); });
}

CalendarStore::Prepared CalendarStore::prepare(CalendarSnapshot snapshot)
{
    Prepared prepared;
    prepared.calendars = sortedCalendars(snapshot);
    // A folder of many calendar files makes many calendars: look them up by id, not one by one.
    QHash<QString, const CalendarSnapshot::Calendar*> byID;
    byID.reserve(qsizetype(snapshot.calendars.size()));
    // The hash points into `snapshot.calendars`, which must stay unchanged while it is in use. For
    // a repeated id the last calendar wins, since `QHash::emplace` replaces the value.
    for (const CalendarSnapshot::Calendar& c : snapshot.calendars)
        byID.emplace(c.calendar.id, &c);
    prepared.events.reserve(snapshot.events.size());
    prepared.records.reserve(snapshot.events.size());
    for (CalendarEventRecord& record : snapshot.events) {
        // A record whose calendar is not in the snapshot gets a null pointer here, and
        // `makeMeetingEvent` then drops it.
        const CalendarSnapshot::Calendar* calendar = byID.value(record.calendarID, nullptr);
        if (auto event = makeMeetingEvent(record, calendar ? &calendar->calendar : nullptr, calendar ? calendar->color : std::nullopt)) {
            prepared.events.push_back(std::move(*event));
            // Moved only after the meeting was made from it, and in the same branch, so that event
            // and record share one index; `readDetails` depends on that.
            prepared.records.push_back(std::move(record));
        }
    }
    prepared.problems = std::move(snapshot.problems);
    return prepared;
}

void CalendarStore::apply(Prepared prepared, std::uint64_t generation)
{
    m_running = false;
    if (generation != m_generation)
        return; // stopped meanwhile
    ++m_reloads;
    const bool firstRead = !std::exchange(m_read, true);
    std::vector<MeetingCalendar> calendars = std::move(prepared.calendars);
    std::vector<MeetingEvent> events = std::move(prepared.events);
    // Replaced even when the events compare equal: a record holds more than its meeting, such as
    // the attendees, and the details are read from the record.
    m_records = std::move(prepared.records);
    // A file cut short or refused shows in the schedule, so a change of them is a change too.
    const bool problemsChanged = prepared.problems != m_problems;
    m_problems = std::move(prepared.problems);
    const bool calendarsChanged = calendars != m_calendars;
    const bool eventsChanged = events != m_events;
    if (calendarsChanged)
        m_calendars = std::move(calendars);
    if (eventsChanged)
        m_events = std::move(events);
    // The details follow edits of their event and go when it leaves the list.
    bool detailsChanged = false;
    // This must follow the update of both `m_events` and `m_records`, because `readDetails` uses a
    // position in the one as an index into the other.
    if (m_details)
        detailsChanged = setDetails(readDetails(m_details->meetingID()));
    if (firstRead || calendarsChanged || eventsChanged || detailsChanged || problemsChanged) {
        // One revision and one notification cover all the changes, and they come after everything
        // is stored, so observers see a consistent state.
        ++m_revision;
        m_observers.notify();
    }
    if (eventsChanged && onChange)
        onChange();
    if (m_again) {
        // Left set, the flag would make each finished read start another.
        m_again = false;
        reload();
    }
}

void CalendarStore::reloadIfStale(const QDateTime& now)
{
    // The date check catches midnight: with a last reload at 23:58 and `now` at 00:01 only 180 s
    // have passed, but the days of the span have moved on. Within one day, 599 s is still fresh
    // and 600 s is not.
    if (!m_lastReloadAt || m_lastReloadAt->secsTo(now) >= 600 || m_lastReloadAt->toLocalTime().date() != now.toLocalTime().date())
        reload();
}

void CalendarStore::stop()
{
    ++m_generation;
    m_running = false;
    m_again = false;
    m_read = false;
    m_lastReloadAt.reset();
    m_watch.reset();
    if (m_sourceWatched) {
        m_sourceWatched = false;
        m_source->watch({});
    }
    m_watchDebounce.cancel();
    // Noted before the lists are cleared, since `onChange` is due only if there were events to
    // lose.
    const bool hadEvents = !m_events.empty();
    bool changed = hadEvents || !m_calendars.empty();
    m_events.clear();
    m_records.clear();
    m_calendars.clear();
    if (setDetails(std::nullopt))
        changed = true;
    if (changed) {
        ++m_revision;
        m_observers.notify();
    }
    if (hadEvents && onChange)
        onChange();
}

void CalendarStore::watchFolder(const QString& folder)
{
    m_watchedFolder = folder;
    // Before the first reload only the path is kept, and `reload` opens the watch later.
    if (m_lastReloadAt)
        openWatch();
}

// The watch is open only while the feature is on (from the first reload until `stop`): closing
// an inotify descriptor waits for the kernel's grace period, several milliseconds that a start
// with the calendar off would spend opening and closing one for nothing.
void CalendarStore::openWatch()
{
    // Each `reload` calls this method, so the source is subscribed to only once until `stop`
    // resets the flag.
    if (!m_sourceWatched) {
        m_sourceWatched = true;
        // The source calls from its own thread: the answer goes through the application object
        // and finds the store only while it lives.
        m_source->watch([guard = QPointer<QObject>(m_context.get()), this] {
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [guard, this] {
                    // Checked when the queued call runs, not when it is queued, since the store
                    // may be destroyed in between; `m_context` goes with it and clears the
                    // pointer.
                    if (guard)
                        sourceChanged();
                }, Qt::QueuedConnection);
        });
    }
    if (m_watch || m_watchedFolder.isEmpty())
        return;
    m_watch = FileWatch::open(m_watchedFolder, FileWatch::write | FileWatch::remove | FileWatch::rename, [this](unsigned) { sourceChanged(); });
}

void CalendarStore::sourceChanged()
{
    m_watchDebounce.arm(std::chrono::milliseconds(250), [this] {
        // `stop` may have run during the wait. A reload would then switch the store on again.
        if (m_lastReloadAt)
            reload();
    });
}

std::optional<MeetingEvent> CalendarStore::meeting(const QString& id) const
{
    const auto found = std::ranges::find(m_events, id, &MeetingEvent::id);
    if (found == m_events.end())
        return std::nullopt;
    // A copy, so the caller's meeting stays valid when a later reload replaces the list.
    return *found;
}

std::optional<MeetingDetails> CalendarStore::readDetails(const QString& meetingID) const
{
    const auto found = std::ranges::find(m_events, meetingID, &MeetingEvent::id);
    if (found == m_events.end())
        return std::nullopt;
    return MeetingDetails::read(meetingID, m_records[std::size_t(found - m_events.begin())]);
}

// Reports the change instead of notifying, so that `apply` and `stop` can fold it into their own
// single notification.
bool CalendarStore::setDetails(std::optional<MeetingDetails> details)
{
    if (details == m_details)
        return false;
    m_details = std::move(details);
    return true;
}

void CalendarStore::loadDetails(const MeetingEvent& meeting)
{
    // Only the id of `meeting` is used; the details come from the store's own record, and an id
    // that is not in the list gives none.
    if (setDetails(readDetails(meeting.id))) {
        ++m_revision;
        m_observers.notify();
    }
}

void CalendarStore::clearDetails()
{
    if (setDetails(std::nullopt)) {
        ++m_revision;
        m_observers.notify();
    }
}

void CalendarStore::createEvent(const QString& title, int startOffsetMinutes, int durationMinutes, const QDateTime& base,
                                std::function<void(std::optional<QString>)> done)
{
    const QString trimmed = title.trimmed();
    // 525600 minutes are 365 days: the start may lie up to that far before or after `base`, and a
    // negative duration becomes 0. With `base` at 10:00, an offset of 15 and a duration of 30 give
    // 10:15 to 10:45.
    const int offset = std::clamp(startOffsetMinutes, -525600, 525600);
    const int duration = std::clamp(durationMinutes, 0, 525600);
    const QDateTime start = base.addSecs(qint64(offset) * 60);
    const QDateTime end = start.addSecs(qint64(duration) * 60);
    runOffMain(m_context.get(), [source = m_source, trimmed, start, end] { return source->createEvent(trimmed, start, end); },
               [this, done = std::move(done)](std::expected<void, QString> result) {
                   // A failed write changes nothing to read. After a successful one the reload is
                   // only asked for here, so `events` need not hold the new event yet when `done`
                   // runs. `done` must not be empty.
                   if (result)
                       reload();
                   done(result ? std::nullopt : std::optional(result.error()));
               });
}

std::optional<MeetingEvent> CalendarStore::makeMeetingEvent(const CalendarEventRecord& r, const MeetingCalendar* calendar,
                                                            const std::optional<MeetingEvent::CalendarColor>& color)
{
    if (r.cancelled || !r.start.isValid() || !r.end.isValid() || !calendar)
        return std::nullopt;
    const CalendarParticipant* own = nullptr;
    for (const CalendarParticipant& attendee : r.attendees)
        if (attendee.isCurrentUser) {
            own = &attendee;
            break;
        }
    MeetingEvent e;
    const QString identifier = r.eventIdentifier.isEmpty() ? r.calendarItemIdentifier : r.eventIdentifier;
    // Occurrences of a repeating event can share an identifier, so the start goes into the id as
    // well.
    e.id = meetingEventID(identifier, r.start);
    e.title = r.title && !r.title->isEmpty() ? *r.title : QCoreApplication::translate("Calendar", "(No Title)");
    e.start = r.start;
    e.end = r.end;
    e.isAllDay = r.isAllDay;
    e.isDeclined = own && own->declined;
    e.calendarID = calendar->id;
    e.calendarName = calendar->title;
    e.calendarColor = color;
    e.calendarItemID = r.calendarItemIdentifier;
    // The user's own attendee entry comes first, the organizer second. The check below matters for
    // the organizer: one who is someone else gives no account, so their address is not passed to
    // the link search.
    const CalendarParticipant* accountHolder = own ? own : (r.organizer ? &*r.organizer : nullptr);
    std::optional<QString> account;
    if (accountHolder && accountHolder->isCurrentUser)
        account = MeetingLink::emailAddress(accountHolder->url);
    e.link = MeetingLink::detect({r.url, r.location, r.notes}, account);
    return e;
}

std::vector<MeetingCalendar> CalendarStore::sortedCalendars(const CalendarSnapshot& snapshot)
{
    std::vector<MeetingCalendar> calendars;
    for (const auto& c : snapshot.calendars)
        calendars.push_back(c.calendar);
    // Titles that differ only in case, such as "Work" and "work", compare equal. The stable sort
    // keeps them in the source's order, so an unchanged source does not look changed to `apply`.
    std::ranges::stable_sort(calendars, [](const MeetingCalendar& a, const MeetingCalendar& b) {
        return QString::localeAwareCompare(a.title.toCaseFolded(), b.title.toCaseFolded()) < 0;
    });
    return calendars;
}

MeetingClock::MeetingClock(const Clock& clock, Scheduler& scheduler)
    : m_clock(clock), m_tick(scheduler), m_now(toDateTime(clock.now()))
{
}

void MeetingClock::setNow(const QDateTime& now)
{
    // Setting the same time again notifies nobody.
    if (now == m_now)
        return;
    m_now = now;
    m_observers.notify();
}

void MeetingClock::start()
{
    if (m_running)
        return;
    m_running = true;
    setNow(toDateTime(m_clock.now()));
    armNext();
}

void MeetingClock::stop()
{
    // Cleared as well as cancelling the timer, because `stop` may be called from within a tick,
    // which looks at this flag before it re-arms.
    m_running = false;
    m_tick.cancel();
}

void MeetingClock::armNext()
{
    // Whole minutes of the reference date (2001-01-01 UTC) are whole minutes of the Unix epoch.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now().time_since_epoch()).count();
    // The second modulo keeps the result in 0 to 59999 for times before 1970 too: -1 ms gives
    // 59999. At 59.250 s into a minute the wait is 750 ms; exactly on a minute it is a full 60000
    // ms, never 0.
    const auto intoMinute = ((ms % 60000) + 60000) % 60000;
    m_tick.arm(std::chrono::milliseconds(60000 - intoMinute), [this] {
        if (!m_running)
            return;
        // The clock is read again instead of adding a minute, so a late tick still shows the real
        // time, and `armNext` aims at the next whole minute without carrying the delay along.
        setNow(toDateTime(m_clock.now()));
        if (onTick)
            onTick();
        if (m_running)
            armNext();
    });
}

} // namespace kv
