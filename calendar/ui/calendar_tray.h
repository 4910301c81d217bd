#pragma once
// The calendar's own item in the desktop's status area: a calendar, link or video symbol (a tray
// icon shows no text, so the meeting's title and countdown go into the tooltip and the menu's
// first row), and a menu with the meeting's actions, the agenda of the loaded days grouped by
// day, "My Schedule" and "Calendar Settings…". Rebuilt from the coordinator whenever the store,
// the minute or the settings change. Main thread.

#include "calendar/calendar_coordinator.h"
#include "platform/status_item.h"

#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace kv {

// "Weekly planning with the… • in 5 min": titles of 25 characters or more are cut to 23.
QString menuBarTitleText(const MeetingEvent& meeting, const QDateTime& now, const QLocale& locale);
// "calendar" without a join link, "link" for a plain web link, else "video.fill".
QString menuBarSymbolName(const MeetingEvent& meeting);
// Some active meeting starts today or at most 30 minutes from now.
bool hasAgendaToday(const std::vector<MeetingEvent>& events, const QDateTime& now);

class CalendarTray final : public QObject {
public:
    struct Actions {
        std::function<void()> showSchedule; // opens the schedule, or hides the palette showing it
        std::function<void()> showSettings;
    };
    CalendarTray(CalendarCoordinator& coordinator, QString appName, Actions actions);
    ~CalendarTray() override;

    // Follows the settings, the events and the minute.
    void refresh();
    bool isShown() const;
    QString toolTip() const;
    // The icon the item shows now.
    const QIcon& icon() const { return m_icon; }
    QMenu* menu() const { return m_menu.get(); }

private:
    void rebuildMenu();

    CalendarCoordinator& m_coordinator;
    QString m_appName;
    Actions m_actions;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<StatusItem> m_tray;
    // What the shown icon was drawn from: it is drawn again only when that changes, as every
    // new icon leaves its pixmaps in Qt's pixmap cache and the tray refreshes at every show of
    // the palette.
    QIcon m_icon;
    QString m_iconSymbol;
    std::optional<MeetingEvent::CalendarColor> m_iconColor;
};

} // namespace kv
