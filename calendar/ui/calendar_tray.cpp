/*
 * Keeps one status item and its menu in step with the coordinator. refresh() has the coordinator
 * update its current meeting and derives icon, tooltip and visibility from it, while rebuildMenu()
 * fills the menu from the same meeting and the schedule groups. The menu is emptied and filled
 * again when it is about to show, on a trigger activation, and by refresh() while it is open, so
 * the actions hold copies of their meeting or its id. The free functions turn a meeting and a time
 * into a text, a symbol name or a yes or no, without touching the tray.
 */
#include "calendar/ui/calendar_tray.h"

#include "calendar/meeting_times.h"
#include "palette/kit/menu_icons.h"
#include "palette/kit/menu_text.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QTimeZone>

namespace kv {
namespace {

QString trayText(const char* text)
{
    return QCoreApplication::translate("Calendar", text);
}

bool isHorizontalSpace(QChar c)
{
    // A tab is a control character in Unicode, not a space separator, so it is named on its own;
    // the category takes in the no-break space too. Line breaks match neither test.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QIcon symbolIcon(const QString& name, const std::optional<MeetingEvent::CalendarColor>& color)
{
    const QColor tint = color ? QColor::fromRgbF(float(color->red), float(color->green), float(color->blue))
                              : QColor(Qt::gray);
    return QIcon(QPixmap::fromImage(kit::symbolImage(name, tint, 32)));
}

} // namespace

QString menuBarTitleText(const MeetingEvent& meeting, const QDateTime& now, const QLocale& locale)
{
    QString title = meeting.title;
    // A title of 24 passes whole; one of 25 becomes 23 plus the ellipsis, so no title shown is
    // longer than 24. size() counts UTF-16 units, so an emoji may count as two.
    if (title.size() >= 25) {
        QString cut = title.left(23);
        qsizetype start = 0, end = cut.size();
        // Trimmed after the cut, so the ellipsis touches the last word. A cut of nothing but
        // spaces ends with start == end and leaves the ellipsis alone.
        while (start < end && isHorizontalSpace(cut[start]))
            ++start;
        while (end > start && isHorizontalSpace(cut[end - 1]))
            --end;
        title = cut.mid(start, end - start) + QStringLiteral("\u2026");
    }
    return title + QStringLiteral(" \u2022 ") + meetingCountdownText(meeting.start, now, locale);
}

QString menuBarSymbolName(const MeetingEvent& meeting)
{
    if (!meeting.link)
        return QStringLiteral("calendar");
    return meeting.link->provider == MeetingLink::Provider::generic ? QStringLiteral("link") : QStringLiteral("video.fill");
}

bool hasAgendaToday(const std::vector<MeetingEvent>& events, const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    // The half hour reaches over midnight: at 23:55 a meeting at 00:20 is tomorrow's but counts.
    // It also takes a meeting that began yesterday, if the filter still lets it through.
    for (const MeetingEvent& event : filterActiveMeetingEvents(events, now))
        if (event.start.toLocalTime().date() == local.date() || event.start <= now.addSecs(30 * 60))
            return true;
    return false;
}

CalendarTray::CalendarTray(CalendarCoordinator& coordinator, QString appName, Actions actions)
    : m_coordinator(coordinator), m_appName(std::move(appName)), m_actions(std::move(actions)), m_menu(std::make_unique<QMenu>()),
      m_tray(openStatusItem(StatusItemIdentity::of(QStringLiteral("Calendar"), trayText("Calendar"))))
{
    m_menu->setObjectName(QStringLiteral("calendarTrayMenu"));
    // The tray gets a plain pointer; the menu stays owned by m_menu.
    m_tray->setMenu(m_menu.get());
    // The menu reads the minute it opens in.
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
    m_tray->onActivated = [this](StatusItem::Activation activation) {
        if (activation == StatusItem::Activation::trigger) {
            rebuildMenu();
            m_menu->popup(QCursor::pos());
        }
    };
    // m_icon is still null here, so this first refresh is sure to draw and set an icon.
    refresh();
}

// The tray lets go of the menu before either is destroyed. The members then go in reverse order of
// declaration, m_tray before m_menu.
CalendarTray::~CalendarTray()
{
    m_tray->setVisible(false);
    m_tray->setMenu(nullptr);
}

bool CalendarTray::isShown() const
{
    return m_tray->isVisible();
}

QString CalendarTray::toolTip() const
{
    return m_tray->toolTip();
}

void CalendarTray::refresh()
{
    // Must come before the reads below, which ask the coordinator for the meeting it settled on.
    m_coordinator.refreshMenuBar();
    const CalendarSettingsValues s = m_coordinator.settingsValues();
    // Having no meeting hides the item only if menuBarHidesWhenEmpty is set; otherwise it stays,
    // with the plain calendar symbol.
    const bool shown = s.menuBarDisplay != CalendarMenuBarDisplay::disabled && !(s.menuBarHidesWhenEmpty && !m_coordinator.hasMenuBarEvent());
    const auto meeting = m_coordinator.menuBarEvent();
    const QDateTime now = m_coordinator.clock().now();
    QString symbol = QStringLiteral("calendar");
    QString tip;
    if (meeting) {
        symbol = menuBarSymbolName(*meeting);
        tip = s.menuBarDisplay == CalendarMenuBarDisplay::meetingTitle ? menuBarTitleText(*meeting, now, QLocale()) : meeting->title;
    } else if (s.menuBarDisplay == CalendarMenuBarDisplay::meetingTitle && !hasAgendaToday(m_coordinator.store().events(), now)) {
        tip = trayText("No upcoming events");
    } else {
        tip = trayText("no current meeting");
    }
    const std::optional<MeetingEvent::CalendarColor> color = meeting ? meeting->calendarColor : std::nullopt;
    if (m_icon.isNull() || symbol != m_iconSymbol || color != m_iconColor) {
        m_icon = symbolIcon(symbol, color);
        m_iconSymbol = symbol;
        m_iconColor = color;
        m_tray->setIcon(m_icon);
    }
    m_tray->setToolTip(m_appName + QStringLiteral(": ") + tip);
    m_tray->setVisible(shown);
    // aboutToShow does not come again while the menu is up, so an open menu is refilled here to
    // keep its countdown current.
    if (m_menu->isVisible())
        rebuildMenu();
}

void CalendarTray::rebuildMenu()
{
    // clear() deletes the actions the menu owns, so no QAction pointer from an earlier build may
    // be used after this.
    m_menu->clear();
    const QDateTime now = m_coordinator.clock().now();
    const QLocale locale;
    if (const auto meeting = m_coordinator.menuBarEvent()) {
        QAction* title = m_menu->addAction(symbolIcon(menuBarSymbolName(*meeting), meeting->calendarColor),
                                           kit::literalMenuText(menuBarTitleText(*meeting, now, locale)));
        // Disabled, as this row is a heading and has nothing to trigger.
        title->setEnabled(false);
        if (meeting->link)
            m_menu->addAction(symbolIcon(menuBarSymbolName(*meeting), std::nullopt), trayText("Join %1").arg(kit::literalMenuText(meeting->title)), this,
                              [this, m = *meeting] { m_coordinator.join(m, false); });
        m_menu->addAction(symbolIcon(QStringLiteral("calendar"), std::nullopt), trayText("Open in Calendar"), this, [this, m = *meeting] {
            m_coordinator.dismissPaletteForAction();
            m_coordinator.openInCalendar(m);
        });
        // Only the id is captured. The refresh() after the dismissal moves icon and tooltip on to
        // the next meeting.
        m_menu->addAction(symbolIcon(QStringLiteral("xmark.circle"), std::nullopt), trayText("Dismiss Event"), this, [this, id = meeting->id] {
            m_coordinator.dismissFromMenuBar(id);
            refresh();
        });
    }
    for (const MeetingDayGroup& group : m_coordinator.scheduleGroups()) {
        m_menu->addSection(meetingDayTitle(group.day, locale));
        for (const MeetingEvent& meeting : group.meetings) {
            // The end is left out: a meeting from 10:00 to 10:30 runs at 10:00 but not at 10:30,
            // so of two back to back only one is marked.
            const bool running = meeting.start <= now && now < meeting.end;
            m_menu->addAction(symbolIcon(running ? QStringLiteral("circle.fill") : QStringLiteral("circle"), meeting.calendarColor),
                              meetingTimeRangeText(meeting, locale) + u' ' + kit::literalMenuText(meeting.title), this,
                              [this, m = meeting] { m_coordinator.join(m, false); });
        }
    }
    m_menu->addSeparator();
    QAction* schedule = m_menu->addAction(symbolIcon(QStringLiteral("calendar.day.timeline.left"), std::nullopt), trayText("My Schedule"),
                                          this, [this] {
                                              // Calling an empty std::function throws, and either
                                              // action may be left out by the caller.
                                              if (m_actions.showSchedule)
                                                  m_actions.showSchedule();
                                          });
    schedule->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    QAction* settings = m_menu->addAction(symbolIcon(QStringLiteral("gearshape"), std::nullopt), trayText("Calendar Settings…"), this, [this] {
        if (m_actions.showSettings)
            m_actions.showSettings();
    });
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
}

} // namespace kv
