#pragma once
// The calendar feature of the main program: applying the calendar settings (commands shown,
// store and clock wired, started and stopped), the launcher's "meeting:" entries, the meeting of
// the lead card, the schedule's day groups, the menu-bar event, joining (with the optional camera
// preview and, for automatic joins, the optional question), copying links, opening events in the
// calendar application, auto-join at the minute ticks, and creating events. What it needs of the
// program comes through `Services`, so tests drive it with fakes. Main thread only.

#include "calendar/calendar_store.h"
#include "calendar/event_editor.h"
#include "launcher/app_entry.h"
#include "palette/kit/dialog_request.h"
#include "settings/setting_value_types.h"

#include <QSet>

#include <functional>
#include <optional>
#include <set>

namespace kv {

struct CalendarSettingsValues {
    bool enabled = false;
    bool showInLauncher = true;
    CalendarLauncherLimit launcherLimit = CalendarLauncherLimit::three;
    MeetingSpan span = MeetingSpan::todayAndTomorrow;
    int joinWindowMinutes = 5;
    bool autoJoin = false;
    bool autoJoinConfirms = true;
    bool autoJoinNamedProvidersOnly = false;
    bool cameraPreview = false;
    std::optional<QString> meetingBrowser;
    CalendarMenuBarDisplay menuBarDisplay = CalendarMenuBarDisplay::disabled;
    std::optional<int> menuBarLeadMinutes;
    bool menuBarLinkedOnly = false;
    bool menuBarHidesWhenEmpty = false;
    bool hideCurrentAtStart = false;
    std::optional<int> hideAfterMinutes;
};

class CalendarCoordinator {
public:
    struct Services {
        std::function<CalendarSettingsValues()> settings;
        // The launcher's meeting entries (the index rebuilds only when they differ).
        std::function<void(std::vector<AppEntry>)> setMeetingEntries;
        std::function<void(bool visible)> setCommandsVisible;
        // Ends the menu search and window switcher and hides the palette without handing focus back.
        std::function<void()> dismissPalette;
        // Opens a join link; `done` hears whether something opened it.
        std::function<void(const MeetingLink&, const std::optional<QString>& browser, std::function<void(bool)> done)> openLink;
        // Shows the event in the calendar application; false when nothing could.
        std::function<bool(const MeetingEvent&)> openInCalendar;
        std::function<void(const QString&)> copyText;
        std::function<void(const QString&, kit::DialogTone)> showMessage;
        std::function<bool()> isShowingDialog;
        std::function<void(kit::DialogRequest, std::function<void(int)>)> presentDialog;
        // The camera preview before a join; answers whether to join. Absent: no preview.
        std::function<void(const MeetingEvent&, std::function<void(bool)>)> cameraPreview;
        // The present moment (system clock).
        std::function<QDateTime()> now;
        // Shows the palette on the event editor.
        std::function<void()> showEventEditor;
        // Leaves the event editor's screen: back to the previous screen, else hidden on the launcher.
        std::function<void()> leaveEventEditor;
    };

    CalendarCoordinator(CalendarStore& store, MeetingClock& clock, Services services);

    void applySettings();
    CalendarSettingsValues settingsValues() const { return m_services.settings(); }
    // After a wake from sleep: the events are read again and the minute's work runs at once.
    void didWake();
    void paletteDidShow();
    void paletteDidHide();
    void updateClock();
    void publishLauncherMeetings();
    void refreshMenuBar();

    std::optional<MeetingEvent> upcomingMeeting() const;
    std::vector<MeetingDayGroup> scheduleGroups() const;
    std::optional<MeetingEvent> menuBarEvent() const;
    bool hasMenuBarEvent() const { return m_hasMenuBarEvent; }
    void dismissFromMenuBar(const QString& id);
    std::optional<MeetingEvent> meetingForEntry(const QString& entryID) const;

    void join(const MeetingEvent& meeting, bool automatic);
    void joinNextMeeting();
    void copyNextMeetingLink();
    void copyLink(const MeetingEvent& meeting);
    void openNextMeetingInCalendar();
    void openInCalendar(const MeetingEvent& meeting);
    // Ends the palette's sessions and hides it without handing focus back.
    void dismissPaletteForAction()
    {
        if (m_services.dismissPalette)
            m_services.dismissPalette();
    }
    // The event editor: a fresh session, the palette on its screen.
    void openEventEditor();
    // Leaves the editor's screen and drops its session.
    void closeEditor();
    // Forgets the session without touching the palette (its screen has gone).
    void dropEditor();
    Observable<std::shared_ptr<EventEditorSession>>& editor() { return m_editor; }
    // Saves the editor's draft into the calendar for new events.
    void createEvent();

    void rearmAutoJoin();
    void autoJoinTick();
    const std::set<QString>& autoJoined() const { return m_autoJoined; }
    std::optional<QDateTime> armedAt() const { return m_armedAt; }

    static AppEntry launcherEntry(const MeetingEvent& meeting);
    static inline const std::set<CommandID> kCommands{CommandID::joinNextMeeting, CommandID::copyMeetingLink,
                                                      CommandID::mySchedule, CommandID::openInCalendar, CommandID::createEvent};

    CalendarStore& store() { return m_store; }
    MeetingClock& clock() { return m_clock; }

private:
    void tick();
    void openMeeting(const MeetingEvent& meeting, const MeetingLink& link, bool automatic);
    void openLink(const MeetingLink& link);
    std::optional<MeetingEvent> nextJoinableMeeting() const;

    CalendarStore& m_store;
    MeetingClock& m_clock;
    Services m_services;
    bool m_paletteVisible = false;
    std::optional<QDateTime> m_armedAt; // none: the distant future
    std::set<QString> m_autoJoined;
    bool m_hasMenuBarEvent = false;
    QSet<QString> m_dismissedFromMenuBar;
    Observable<std::shared_ptr<EventEditorSession>> m_editor;
    bool m_saving = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
