#pragma once
// The calendar in the main program: the iCalendar folder ("calendars" in application support,
// watched) with the desktop's calendars, the store and the minute clock, the coordinator with the
// desktop's openers (meeting links through their applications, the chosen browser or xdg-open;
// events through the desktop's calendar application), the schedule screen, the launcher's meeting
// rows and card, and the calendar commands. A feature module: its start step applies the settings
// once the palette's first frame is drawn. Main thread.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "calendar/calendar_coordinator.h"
#include "calendar/camera_coordinator.h"
#include "calendar/camera_preview.h"
#include "calendar/desktop_calendar_source.h"
#include "launcher/apps/launcher_coordinator.h"
#include "palette/kit/popover_menu.h"
#include "platform/subscription.h"

#include <QColor>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class CameraPanel;
class CalendarTray;
class CameraPreviewPanel;
class SleepWatch;
class PaletteAssembly;
struct ScheduleScreenContext;
struct MeetingDetailsScreenContext;
struct EventEditorScreenContext;
struct RootPaletteHooks;
class Paths;
namespace launcher_ui {
struct MeetingCard;
struct MeetingTimingLine;
}

class CalendarFeature final : public FeatureModule, public MeetingEntryRunner {
public:
    explicit CalendarFeature(CoreServices& services);
    ~CalendarFeature() override;

    std::string_view name() const override { return "calendar"; }
    std::vector<FeatureStep> startSteps() override;
    void registerScreens(PaletteAssembly& palette) override { registerScreen(palette); }
    void addPaletteHooks(RootPaletteHooks& hooks) override;
    void fillTables(FeatureTables& tables) override;
    void addDeepLinks(DeepLinkServices& links) override;
    void followSettings() override;

    QString folder() const { return m_source->folder(); }
    CalendarStore& store() { return m_store; }
    MeetingClock& clock() { return m_clock; }
    CalendarCoordinator& coordinator();
    // The camera panel's coordinator, made at the first "Open Camera".
    CameraCoordinator& camera();
    // The preview before a join, made at the first join that asks for it.
    CameraPreviewController& preview();

    void start();
    // Reactions to later changes of the calendar settings.
    void applySettings();
    // From the settings window: off at once; on only once the user agreed to what it reads.
    void setCalendarEnabled(bool on);
    void launcherSettingsChanged();
    void registerScreen(PaletteAssembly& palette);
    // Loads the meeting's details and switches the palette to them.
    void showDetails(const MeetingEvent& meeting);
    void paletteDidShow() override;
    void paletteDidHide() override;
    std::map<CommandID, std::function<void()>> commands();

    // The launcher's lead card, rows and their actions.
    std::optional<launcher_ui::MeetingCard> upcomingCard();
    // The launcher's meetings are still on their way: the calendar is on and its first read
    // (which begins once the palette's first frame is drawn) has not published yet.
    bool meetingsLoading() const;
    std::optional<launcher_ui::MeetingCard> cardFor(const QString& entryID);
    std::optional<launcher_ui::MeetingTimingLine> entryTiming(const QString& entryID);
    // The calendar bar of a meeting entry's row: none once its event is gone.
    std::optional<QColor> entryCalendarColor(const QString& entryID) const;
    void joinCard(const launcher_ui::MeetingCard& card);
    void copyCardLink(const launcher_ui::MeetingCard& card);
    void openCardInCalendar(const launcher_ui::MeetingCard& card);
    void showCardDetails(const launcher_ui::MeetingCard& card);
    std::vector<kit::PopoverMenuItem> cardMenu(const launcher_ui::MeetingCard& card);
    std::int64_t revision() const { return m_store.revision(); }

    // MeetingEntryRunner
    bool join(const QString& eventID) override;

private:
    CalendarSettingsValues settingsValues() const;
    void openLink(const MeetingLink& link, const std::optional<QString>& browser, std::function<void(bool)> done);
    bool openEvent(const MeetingEvent& meeting);
    void refreshScreen(bool minute);

    CoreServices& m_services;
    std::shared_ptr<DesktopCalendarSource> m_source;
    CalendarStore m_store;
    MeetingClock m_clock;
    std::unique_ptr<CalendarCoordinator> m_coordinator;
    std::unique_ptr<ScheduleScreenContext> m_screen;
    std::unique_ptr<MeetingDetailsScreenContext> m_detailsScreen;
    std::unique_ptr<EventEditorScreenContext> m_editorScreen;
    // The Start or Duration choices the event editor's input menu shows.
    std::optional<kit::PopoverMenuContent> m_editorMenu;
    std::unique_ptr<CameraSource> m_cameraSource;
    std::unique_ptr<CameraCoordinator> m_camera;
    std::unique_ptr<CameraPanel> m_cameraPanel;
    std::unique_ptr<CalendarTray> m_tray;
    std::unique_ptr<CameraSource> m_previewSource;
    std::unique_ptr<CameraPreviewController> m_preview;
    std::unique_ptr<CameraPreviewPanel> m_previewPanel;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<SleepWatch> m_wake;
    std::vector<Subscription> m_subscriptions;
};

launcher_ui::MeetingCard meetingCard(const MeetingEvent& meeting, const QDateTime& now);

} // namespace kv
