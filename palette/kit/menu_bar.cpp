/*
 * Chooses the meeting to show by narrowing a list in stages, and builds the main menu as a flat
 * list. The active filter drops ended, all-day and declined events and orders the rest by start;
 * nextEvent then returns the first one that passes the dismissal, link, lead and hiding checks.
 * Time comes in as an argument and nothing is remembered between calls, so a caller has to ask
 * again as time passes.
 */
#include "palette/kit/menu_bar.h"

#include <QCoreApplication>
#include <algorithm>

namespace kv::kit {

std::vector<MeetingEvent> filterActiveMeetingEvents(const std::vector<MeetingEvent>& events, const QDateTime& now)
{
    std::vector<MeetingEvent> active;
    for (const MeetingEvent& e : events)
        if (!e.isAllDay && !e.isDeclined && e.end > now)
            active.push_back(e);
    // The stable sort keeps events with equal starts in their input order, so the pick between
    // them does not flip.
    std::stable_sort(active.begin(), active.end(), [](const MeetingEvent& a, const MeetingEvent& b) { return a.start < b.start; });
    return active;
}

bool MenuBarSummary::hasEventSoon(const std::vector<MeetingEvent>& events, const QDateTime& now, const QTimeZone& calendar)
{
    const QDate today = now.toTimeZone(calendar).date();
    for (const MeetingEvent& e : filterActiveMeetingEvents(events, now)) {
        // The half-hour window reaches over midnight: at 23:40 an event at 00:10 counts although
        // its date is tomorrow.
        if (e.start.toTimeZone(calendar).date() == today || e.start <= now.addSecs(1800))
            return true;
    }
    return false;
}

std::optional<MeetingEvent> MenuBarSummary::nextEvent(const std::vector<MeetingEvent>& events, const QDateTime& now,
                                                      const QSet<QString>& dismissed) const
{
    for (const MeetingEvent& e : filterActiveMeetingEvents(events, now)) {
        if (dismissed.contains(e.id))
            continue;
        if (linkedOnly && !e.link)
            continue;
        // With a lead of 30, a 12:00 event becomes eligible at 11:30 exactly. Without a lead, the
        // event is tested alone against the today-or-soon rule.
        const bool eligible = leadMinutes ? now >= e.start.addSecs(qint64(*leadMinutes) * -60)
                                          : hasEventSoon({e}, now, calendar);
        if (!eligible)
            continue;
        // Hiding at the start takes precedence over a minute limit, and that limit never outlasts
        // the event: a 5-minute meeting with a limit of 10 goes after 5.
        QDateTime until;
        if (hideCurrentAtStart)
            until = e.start;
        else if (!hideAfterMinutes)
            until = e.end;
        else
            until = std::min(e.end, e.start.addSecs(qint64(*hideAfterMinutes) * 60));
        // The comparison is strict, so at the limit itself the loop moves on to the next event.
        if (now < until)
            return e;
    }
    return std::nullopt;
}

std::vector<MenuBarEntry> menuBarMenuEntries(const QString& appName, bool clipboardEnabled)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("MenuBarMenu", text); };
    std::vector<MenuBarEntry> entries;
    entries.push_back({MenuBarCommand::openPalette, tr("Open ") + appName, {}});
    if (clipboardEnabled)
        entries.push_back({MenuBarCommand::clipboardHistory, tr("Clipboard History"), {}});
    entries.push_back({std::nullopt, {}, {}});
    entries.push_back({MenuBarCommand::checkForUpdates, tr("Check for Updates…"), {}});
    entries.push_back({MenuBarCommand::support, tr("Support ") + appName + QStringLiteral("…"), {}});
    entries.push_back({MenuBarCommand::settings, tr("Settings…"), QStringLiteral("Ctrl+,")});
    entries.push_back({std::nullopt, {}, {}});
    entries.push_back({MenuBarCommand::quit, tr("Quit ") + appName, {}});
    return entries;
}

} // namespace kv::kit
