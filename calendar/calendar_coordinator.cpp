/*
 * Turns the calendar settings, the store's events and the clock's ticks into launcher entries, a
 * menu-bar event, joins and saved events. applySettings connects the callbacks of store and clock:
 * a store change publishes anew, while a tick also reloads stale events and tries auto-join.
 * Joining goes from join through openMeeting, where a preview or a question may come between, to
 * openLink. Settings are read again at each use, so nothing here holds an old copy. Callbacks that
 * may come late carry a weak reference to m_alive and do nothing once the coordinator is gone.
 */
#include "calendar/calendar_coordinator.h"

#include "palette/kit/menu_bar.h"

#include <QCoreApplication>
#include <QTimeZone>

namespace kv {
namespace {

// Without a translation Qt returns the English text itself, so a %1 in it is still there for arg()
// to fill.
QString coordinatorText(const char* text)
{
    return QCoreApplication::translate("Calendar", text);
}

// Reduces each event to the fields the kit's type holds, in that type's field order. The id is
// kept so that menuBarEvent can find the full event again.
std::vector<kit::MeetingEvent> summaryEvents(const std::vector<MeetingEvent>& events)
{
    std::vector<kit::MeetingEvent> out;
    out.reserve(events.size());
    for (const MeetingEvent& e : events)
        out.push_back({e.id, e.start, e.end, e.isAllDay, e.isDeclined, e.link ? std::optional(e.link->url) : std::nullopt});
    return out;
}

int limitCount(CalendarLauncherLimit limit)
{
    switch (limit) {
    case CalendarLauncherLimit::one: return 1;
    case CalendarLauncherLimit::three: return 3;
    case CalendarLauncherLimit::five: return 5;
    // The largest int stands for no limit, so the loop in publishLauncherMeetings needs no special
    // case.
    case CalendarLauncherLimit::all: return std::numeric_limits<int>::max();
    }
    // Reached only by a value outside the enumeration; it gets the same three as the default
    // setting.
    return 3;
}

} // namespace

CalendarCoordinator::CalendarCoordinator(CalendarStore& store, MeetingClock& clock, Services services)
    : m_store(store), m_clock(clock), m_services(std::move(services))
{
}

void CalendarCoordinator::applySettings()
{
    const CalendarSettingsValues s = m_services.settings();
    // Calling an empty std::function throws, so optional services are tested first. `settings` and
    // `now` are called untested and must be given.
    if (m_services.setCommandsVisible)
        m_services.setCommandsVisible(s.enabled);
    if (s.enabled) {
        // Store and clock are held by reference and may call back after the coordinator is
        // destroyed. The weak pointer has expired by then, so `this` is not touched.
        std::weak_ptr<bool> alive = m_alive;
        m_store.onChange = [this, alive] {
            if (alive.expired())
                return;
            publishLauncherMeetings();
            refreshMenuBar();
        };
        m_clock.onTick = [this, alive] {
            if (!alive.expired())
                tick();
        };
        // The callbacks are in place and the span is set before the reload, so its result covers
        // the right days and is heard. Events already held are published meanwhile.
        m_store.setSpan(s.span);
        m_store.reload();
        publishLauncherMeetings();
        updateClock();
    } else {
        // An editor left open would save into a calendar that is off.
        closeEditor();
        m_store.stop();
        m_clock.stop();
        // `enabled` is false here, so an empty list replaces the old launcher entries and the
        // menu-bar flag falls to false.
        publishLauncherMeetings();
        refreshMenuBar();
    }
}

void CalendarCoordinator::didWake()
{
    if (!m_services.settings().enabled)
        return;
    m_store.reload();
    if (m_clock.isRunning()) {
        // The minute's wait stood still while the computer slept (the scheduler's clock stops in
        // a suspend): it is armed again from the wall clock, so the next tick falls on the next
        // whole minute rather than whatever was left of the old wait.
        m_clock.stop();
        m_clock.start();
        // tick() judges the menu bar and the join window by the clock's own moment, so that is
        // brought up to the present first.
        m_clock.setNow(m_services.now());
        tick();
    }
}

// A reload that ends after this tick publishes again through onChange. Auto-join comes last
// because it may put the palette away or open something.
void CalendarCoordinator::tick()
{
    m_store.reloadIfStale(m_clock.now());
    publishLauncherMeetings();
    refreshMenuBar();
    autoJoinTick();
}

// Must run after a change to the settings or to m_paletteVisible. The clock runs only while
// something needs its ticks: with the palette hidden, no menu-bar display and auto-join off, it
// stops even though the calendar is on. It may be started here while already running.
void CalendarCoordinator::updateClock()
{
    rearmAutoJoin();
    const CalendarSettingsValues s = m_services.settings();
    const bool needed = m_paletteVisible || s.menuBarDisplay != CalendarMenuBarDisplay::disabled || s.autoJoin;
    if (s.enabled && needed) {
        m_clock.start();
        refreshMenuBar();
    } else {
        m_clock.stop();
    }
}

void CalendarCoordinator::paletteDidShow()
{
    // Set before updateClock, which reads it. The events at hand are then shown at once, and the
    // reload replaces them when it is done.
    m_paletteVisible = true;
    updateClock();
    if (m_services.settings().enabled) {
        publishLauncherMeetings();
        m_store.reload();
    }
}

void CalendarCoordinator::paletteDidHide()
{
    m_paletteVisible = false;
    updateClock();
}

AppEntry CalendarCoordinator::launcherEntry(const MeetingEvent& meeting)
{
    AppEntry entry;
    entry.id = QStringLiteral("meeting:") + meeting.id;
    entry.name = meeting.title;
    // Only letters and digits stay as they are, so the id always makes a valid address.
    QString encoded;
    // Walks whole code points, because a character outside the basic plane is two QChars and
    // encoding either half alone would lose it. An id starting "b|x:y" becomes "b%7Cx%3Ay"; the
    // marks - . _ ~ are escaped too, which toPercentEncoding would otherwise leave.
    for (const char32_t point : meeting.id.toUcs4()) {
        const QString character = QString::fromUcs4(&point, 1);
        encoded += QChar::isLetterOrNumber(point) ? character
                                                  : QString::fromLatin1(character.toUtf8().toPercentEncoding(QByteArray(), "-._~"));
    }
    entry.url = QUrl(QStringLiteral("kestrova://meeting/") + encoded, QUrl::TolerantMode);
    entry.kind = AppEntry::Kind::meeting;
    entry.symbolName = meetingSymbolName(meeting);
    entry.keywords = QStringList{meeting.calendarName};
    return entry;
}

void CalendarCoordinator::publishLauncherMeetings()
{
    std::vector<AppEntry> entries;
    const CalendarSettingsValues s = m_services.settings();
    if (s.enabled && s.showInLauncher) {
        // Asks for the present moment rather than the minute clock's, since this also runs while
        // that clock is stopped.
        const auto active = filterActiveMeetingEvents(m_store.events(), m_services.now());
        const int limit = limitCount(s.launcherLimit);
        for (const MeetingEvent& meeting : active) {
            if (int(entries.size()) >= limit)
                break;
            entries.push_back(launcherEntry(meeting));
        }
    }
    // Sent even when empty: that is how entries vanish after the calendar or its launcher setting
    // is turned off.
    if (m_services.setMeetingEntries)
        m_services.setMeetingEntries(std::move(entries));
}

std::optional<MeetingEvent> CalendarCoordinator::upcomingMeeting() const
{
    const CalendarSettingsValues s = m_services.settings();
    if (!s.enabled)
        return std::nullopt;
    // Judged by the minute clock, so the answer changes with its ticks. With a window of five, a
    // meeting at 10:00 is given at 9:55 and no longer at 10:05.
    return meetingInJoinWindow(m_store.events(), m_clock.now(), s.joinWindowMinutes);
}

std::vector<MeetingDayGroup> CalendarCoordinator::scheduleGroups() const
{
    return groupMeetingsByDay(filterActiveMeetingEvents(m_store.events(), m_clock.now()), m_clock.now(), QTimeZone::systemTimeZone());
}

std::optional<MeetingEvent> CalendarCoordinator::menuBarEvent() const
{
    const CalendarSettingsValues s = m_services.settings();
    if (!s.enabled || s.menuBarDisplay == CalendarMenuBarDisplay::disabled)
        return std::nullopt;
    kit::MenuBarSummary summary;
    summary.leadMinutes = s.menuBarLeadMinutes;
    summary.linkedOnly = s.menuBarLinkedOnly;
    summary.hideCurrentAtStart = s.hideCurrentAtStart;
    summary.hideAfterMinutes = s.hideAfterMinutes;
    const auto chosen = summary.nextEvent(summaryEvents(m_store.events()), m_clock.now(), m_dismissedFromMenuBar);
    if (!chosen)
        return std::nullopt;
    // The summary chose from reduced copies, so the full event is fetched by its id.
    return m_store.meeting(chosen->id);
}

void CalendarCoordinator::refreshMenuBar()
{
    // A dismissal lasts as long as the store knows the meeting, which keeps the set from growing.
    // Turning the calendar off empties the store and so forgets the dismissals too. This comes
    // before menuBarEvent, which reads the set.
    if (!m_dismissedFromMenuBar.isEmpty()) {
        QSet<QString> kept;
        for (const QString& id : m_dismissedFromMenuBar)
            if (m_store.meeting(id))
                kept.insert(id);
        m_dismissedFromMenuBar = kept;
    }
    m_hasMenuBarEvent = menuBarEvent().has_value();
}

void CalendarCoordinator::dismissFromMenuBar(const QString& id)
{
    // An id the store doesn't know is dropped again by the refresh that follows.
    m_dismissedFromMenuBar.insert(id);
    refreshMenuBar();
}

std::optional<MeetingEvent> CalendarCoordinator::meetingForEntry(const QString& entryID) const
{
    if (!entryID.startsWith(QLatin1String("meeting:")))
        return std::nullopt;
    // Eight is the length of "meeting:", the prefix launcherEntry puts on; colons further on
    // belong to the meeting's own id.
    return m_store.meeting(entryID.mid(8));
}

void CalendarCoordinator::join(const MeetingEvent& meeting, bool automatic)
{
    if (m_services.dismissPalette)
        m_services.dismissPalette();
    // Without a link there is nothing to join, so the event is shown in the calendar application
    // instead.
    if (!meeting.link) {
        openInCalendar(meeting);
        return;
    }
    openMeeting(meeting, *meeting.link, automatic);
}

void CalendarCoordinator::openMeeting(const MeetingEvent& meeting, const MeetingLink& link, bool automatic)
{
    const CalendarSettingsValues s = m_services.settings();
    std::weak_ptr<bool> alive = m_alive;
    // The preview goes before the question and takes its place: its answer decides an automatic
    // join as well. The link is captured by copy, since the answer may come after the caller's
    // meeting is gone.
    if (s.cameraPreview && m_services.cameraPreview) {
        m_services.cameraPreview(meeting, [this, alive, link](bool join) {
            if (join && !alive.expired())
                openLink(link);
        });
        return;
    }
    if (automatic && s.autoJoinConfirms) {
        kit::DialogRequest request;
        request.title = coordinatorText("Join %1?").arg(meeting.title);
        request.message = meetingCountdownText(meeting.start, m_services.now(), QLocale());
        request.symbol = link.provider == MeetingLink::Provider::generic ? QStringLiteral("link") : QStringLiteral("video.fill");
        request.actions = {{coordinatorText("Join"), kit::DialogAction::Role::standard},
                           {coordinatorText("Not Now"), kit::DialogAction::Role::cancel}};
        // Both indexes point into `actions`: 0 is Join, 1 is Not Now. The answer below is compared
        // with 0, so the order of the actions must stay.
        request.defaultIndex = 0;
        request.cancelIndex = 1;
        // If the question can't be put, nothing opens: a join that needs a yes must not go ahead
        // without one.
        if (!m_services.presentDialog || (m_services.isShowingDialog && m_services.isShowingDialog()))
            return;
        m_services.presentDialog(std::move(request), [this, alive, link](int choice) {
            if (choice == 0 && !alive.expired())
                openLink(link);
        });
        return;
    }
    openLink(link);
}

void CalendarCoordinator::openLink(const MeetingLink& link)
{
    std::weak_ptr<bool> alive = m_alive;
    m_services.openLink(link, m_services.settings().meetingBrowser, [this, alive, link](bool opened) {
        if (opened || alive.expired())
            return;
        kit::DialogRequest request;
        request.title = coordinatorText("Couldn't open the meeting link");
        request.message = coordinatorText("Nothing on this computer would open %1.").arg(link.url.toString(QUrl::FullyEncoded));
        request.symbol = QStringLiteral("video.slash");
        request.tone = kit::DialogTone::danger;
        request.actions = {{coordinatorText("OK"), kit::DialogAction::Role::cancel}};
        // The dialog is preferred; otherwise the same text goes out as a short message. `message`
        // was filled above, so it can be dereferenced.
        if (m_services.presentDialog)
            m_services.presentDialog(std::move(request), [](int) {});
        else if (m_services.showMessage)
            m_services.showMessage(*request.message, kit::DialogTone::danger);
    });
}

// Unlike upcomingMeeting this also finds meetings that are still far off: at 9:50 with a window of
// five it passes over an unlinked event at 10:00 and picks a linked one at 11:00. It uses the
// present moment because commands may run while the minute clock is stopped.
std::optional<MeetingEvent> CalendarCoordinator::nextJoinableMeeting() const
{
    return nextMeeting(m_store.events(), m_services.now(), m_services.settings().joinWindowMinutes);
}

void CalendarCoordinator::joinNextMeeting()
{
    if (const auto meeting = nextJoinableMeeting()) {
        join(*meeting, false);
        return;
    }
    // join puts the palette away itself; this covers the case where there is nothing to join.
    if (m_services.dismissPalette)
        m_services.dismissPalette();
    m_services.showMessage(coordinatorText("Nothing to join right now"), kit::DialogTone::neutral);
}

void CalendarCoordinator::copyNextMeetingLink()
{
    if (const auto meeting = nextJoinableMeeting()) {
        copyLink(*meeting);
        return;
    }
    if (m_services.dismissPalette)
        m_services.dismissPalette();
    m_services.showMessage(coordinatorText("Nothing to join right now"), kit::DialogTone::neutral);
}

void CalendarCoordinator::copyLink(const MeetingEvent& meeting)
{
    if (m_services.dismissPalette)
        m_services.dismissPalette();
    if (!meeting.link) {
        m_services.showMessage(coordinatorText("This meeting has no link"), kit::DialogTone::neutral);
        return;
    }
    m_services.copyText(meeting.link->url.toString(QUrl::FullyEncoded));
    m_services.showMessage(coordinatorText("Meeting link copied"), kit::DialogTone::success);
}

void CalendarCoordinator::openNextMeetingInCalendar()
{
    // The meeting that joining would pick comes first; an unlinked event only when no linked
    // one is left in the span.
    const QDateTime now = m_services.now();
    // Both lookups use the one `now`, so they can't disagree about which events are over.
    std::optional<MeetingEvent> meeting = nextMeeting(m_store.events(), now, m_services.settings().joinWindowMinutes);
    if (!meeting) {
        const auto active = filterActiveMeetingEvents(m_store.events(), now);
        if (!active.empty())
            meeting = active.front();
    }
    if (m_services.dismissPalette)
        m_services.dismissPalette();
    if (!meeting) {
        m_services.showMessage(spanEmptyText(m_services.settings().span), kit::DialogTone::neutral);
        return;
    }
    openInCalendar(*meeting);
}

void CalendarCoordinator::openInCalendar(const MeetingEvent& meeting)
{
    // A service that isn't there and one that answers false end in the same message.
    if (!m_services.openInCalendar || !m_services.openInCalendar(meeting))
        m_services.showMessage(coordinatorText("No calendar application on this computer opens “%1”.").arg(meeting.calendarName),
                               kit::DialogTone::danger);
}

void CalendarCoordinator::openEventEditor()
{
    // Both must hold: a calendar that is turned on but has no access is refused as well.
    if (!m_services.settings().enabled || m_store.access() != CalendarAccess::granted) {
        if (m_services.dismissPalette)
            m_services.dismissPalette();
        m_services.showMessage(coordinatorText("Turn Calendar on in Settings first"), kit::DialogTone::neutral);
        return;
    }
    // A draft left when the palette hid is picked up again as the user left it.
    if (!m_editor.value())
        m_editor.set(std::make_shared<EventEditorSession>());
    if (m_services.showEventEditor)
        m_services.showEventEditor();
}

void CalendarCoordinator::closeEditor()
{
    // The screen is left while the session still exists; the other way round it would be showing
    // with no session behind it.
    if (m_services.leaveEventEditor)
        m_services.leaveEventEditor();
    m_editor.set(nullptr);
}

void CalendarCoordinator::dropEditor()
{
    m_editor.set(nullptr);
}

void CalendarCoordinator::createEvent()
{
    const std::shared_ptr<EventEditorSession> session = m_editor.value();
    // These refusals are silent: no editor open, a draft that can't be saved such as one with a
    // blank title, a save still running, or a dialog on screen.
    if (!session || !session->canSave() || m_saving || (m_services.isShowingDialog && m_services.isShowingDialog()))
        return;
    // The setting or the access may have changed since the editor was opened, so both are tested
    // again before saving.
    if (!m_services.settings().enabled || m_store.access() != CalendarAccess::granted) {
        closeEditor();
        if (m_services.dismissPalette)
            m_services.dismissPalette();
        m_services.showMessage(coordinatorText("Turn Calendar on in Settings first"), kit::DialogTone::neutral);
        return;
    }
    const EventDraft draft = session->draft();
    // Clamped as 64-bit values before narrowing: 3,000,000,000 doesn't fit an int and becomes
    // 525600 instead of wrapping round.
    const auto clampMinutes = [](std::int64_t minutes) { return int(std::clamp<std::int64_t>(minutes, -525600, 525600)); };
    // Set before the call, so that an answer arriving within it still leaves the flag cleared.
    m_saving = true;
    std::weak_ptr<bool> alive = m_alive;
    m_store.createEvent(draft.title, clampMinutes(draft.startOffsetMinutes), clampMinutes(draft.durationMinutes),
                        m_services.now(), [this, alive, session](std::optional<QString> failure) {
                            if (alive.expired())
                                return;
                            m_saving = false;
                            if (failure) {
                                // The draft stays for another try.
                                kit::DialogRequest request;
                                request.title = coordinatorText("Couldn't create the event");
                                request.message = coordinatorText("No calendar on this computer accepts new events.") +
                                                  QStringLiteral("\n") + *failure;
                                request.symbol = QStringLiteral("calendar.badge.exclamationmark");
                                request.tone = kit::DialogTone::danger;
                                request.actions = {{coordinatorText("OK"), kit::DialogAction::Role::cancel}};
                                if (m_services.presentDialog)
                                    m_services.presentDialog(std::move(request), [](int) {});
                                else
                                    m_services.showMessage(*failure, kit::DialogTone::danger);
                                return;
                            }
                            // Only the session that was saved is closed: the user may have left it meanwhile.
                            if (m_editor.value() == session)
                                closeEditor();
                            m_services.showMessage(coordinatorText("Event created"), kit::DialogTone::success);
                        });
}

void CalendarCoordinator::rearmAutoJoin()
{
    const CalendarSettingsValues s = m_services.settings();
    if (s.enabled && s.autoJoin) {
        // The first arming time is kept, since this runs at every showing of the palette. Armed at
        // 9:50, a meeting at 10:00 may still be joined after the palette opens at 10:01; arming
        // again then would shut it out. Turning auto-join off and on does arm anew.
        if (!m_armedAt)
            m_armedAt = m_services.now();
    } else {
        m_armedAt.reset();
    }
}

void CalendarCoordinator::autoJoinTick()
{
    const CalendarSettingsValues s = m_services.settings();
    if (!s.enabled || !s.autoJoin || !m_armedAt)
        return;
    // Leaves before the meeting is marked, so a later tick can still join it while its window
    // lasts.
    if (m_services.isShowingDialog && m_services.isShowingDialog())
        return;
    std::vector<MeetingEvent> events;
    // Generic links are taken out before the choice, so one of them can't stand in the way of a
    // named provider's meeting.
    for (const MeetingEvent& e : m_store.events())
        if (!s.autoJoinNamedProvidersOnly || !e.link || e.link->provider != MeetingLink::Provider::generic)
            events.push_back(e);
    const QDateTime now = m_clock.now();
    const auto meeting = meetingInJoinWindow(events, now, s.joinWindowMinutes);
    // The start must lie between arming and now, both included. Armed at 9:50, a meeting of 9:45
    // is refused, and one of 10:00 is refused at 9:55 but taken at 10:00.
    if (!meeting || *m_armedAt > meeting->start || meeting->start > now || m_autoJoined.contains(meeting->id))
        return;
    // Marked before the join, so that answering Not Now also counts and the next tick doesn't ask
    // again.
    m_autoJoined.insert(meeting->id);
    join(*meeting, true);
}

} // namespace kv
