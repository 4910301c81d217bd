#pragma once
// The main menu-bar item's menu, and the rule that picks the meeting the calendar's menu-bar item
// shows.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <optional>
#include <vector>

namespace kv::kit {

struct MeetingEvent {
    QString id;
    QDateTime start;
    QDateTime end;
    bool isAllDay = false;
    bool isDeclined = false;
    std::optional<QUrl> link;
};

// Not all-day, not declined, ending after `now`; sorted by start.
std::vector<MeetingEvent> filterActiveMeetingEvents(const std::vector<MeetingEvent>& events, const QDateTime& now);

struct MenuBarSummary {
    std::optional<int> leadMinutes;
    bool linkedOnly = false;
    bool hideCurrentAtStart = false;
    std::optional<int> hideAfterMinutes;
    QTimeZone calendar = QTimeZone::systemTimeZone(); // whose days decide "today"

    std::optional<MeetingEvent> nextEvent(const std::vector<MeetingEvent>& events, const QDateTime& now,
                                          const QSet<QString>& dismissed) const;
    static bool hasEventSoon(const std::vector<MeetingEvent>& events, const QDateTime& now, const QTimeZone& calendar);
};

enum class MenuBarCommand { openPalette, clipboardHistory, checkForUpdates, support, settings, quit };
struct MenuBarEntry {
    std::optional<MenuBarCommand> command; // nothing: a separator
    QString title;
    QString shortcut; // portable key sequence text
};
std::vector<MenuBarEntry> menuBarMenuEntries(const QString& appName, bool clipboardEnabled);

} // namespace kv::kit
