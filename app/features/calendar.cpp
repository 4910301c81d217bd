/*
 * Connects the calendar to the running program: it builds the coordinator, the two camera
 * controllers and the menu-bar tray, and hands them the palette, dialogs, clipboard and link
 * opening as callbacks. Control starts in `startSteps`, which puts `start` off until the first
 * frame is drawn; from then on changes in the store, ticks of the minute clock and changed
 * settings refresh the tray and the palette. Actions from commands, launcher cards and deep links
 * look the meeting up in the store or the coordinator and pass it on. The coordinator is made on
 * first use, so the read-only queries and the hide hook test for it rather than create it.
 */
#include "app/features/calendar.h"
#include "app/kernel/app_core_environment.h"
#include "app/kernel/deep_link_coordinator.h"

#include "app/kernel/core_confirmations.h"
#include "calendar/meeting_launcher.h"
#include "calendar/ui/calendar_tray.h"
#include "calendar/ui/camera_panel.h"
#include "calendar/ui/camera_preview_panel.h"
#include "calendar/ui/event_editor_screen.h"
#include "calendar/ui/meeting_details_screen.h"
#include "calendar/ui/schedule_screen.h"
#include "launcher/app_index.h"
#include "launcher/apps/app_launcher.h"
#include "launcher/apps/desktop_entry.h"
#include "launcher/ui/launcher_screen_model.h"
#include "launcher/ui/panel_animation.h"
#include "palette/core/palette_state.h"
#include "palette/core/root_palette_controller.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "platform/async.h"
#include "platform/pasteboard.h"
#include "platform/paths.h"
#include "settings/app_settings.h"
#include "settings/link/settings_request.h"
#include "platform/sleep_watch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kv {
namespace {

// Looks the text up in the translation context "Calendar", so the strings passed here must be
// listed under that context to appear translated; a string without a translation comes back as
// written.
QString appCalendarText(const char* text)
{
    return QCoreApplication::translate("Calendar", text);
}

int joinMinutes(JoinWindow window)
{
    return int(rawValue(window));
}

} // namespace

launcher_ui::MeetingCard meetingCard(const MeetingEvent& meeting, const QDateTime& now)
{
    launcher_ui::MeetingCard card;
    card.eventID = meeting.id;
    card.title = meeting.title;
    if (meeting.link)
        card.link = meeting.link->url;
    const QLocale locale;
    card.subtitle = meetingTimeRangeText(meeting, locale);
    if (meeting.link)
        card.subtitle += QStringLiteral(" \u00b7 ") + displayName(meeting.link->provider);
    card.badge = meetingCountdownText(meeting.start, now, locale);
    // The symbol tells three cases apart: no link gives "calendar", a link of the generic provider
    // gives "link", and a link of a named provider gives "video.fill". The link test must come
    // first, since the second case dereferences it.
    card.symbol = !meeting.link ? QStringLiteral("calendar")
                  : meeting.link->provider == MeetingLink::Provider::generic ? QStringLiteral("link")
                                                                              : QStringLiteral("video.fill");
    // The stored channels are fractions from 0 to 1, as `fromRgbF` expects: red 1, green 0.5, blue
    // 0 makes an orange. A meeting without a colour leaves the card's field as it was constructed.
    if (meeting.calendarColor)
        card.calendarColor = QColor::fromRgbF(float(meeting.calendarColor->red), float(meeting.calendarColor->green),
                                              float(meeting.calendarColor->blue));
    return card;
}

// Members are initialised in the order the class declares them, not in the order written here.
// `m_source` therefore has to be declared ahead of `m_store`, which receives it.
CalendarFeature::CalendarFeature(CoreServices& services)
    : m_services(services),
      m_source(std::make_shared<DesktopCalendarSource>(QDir(services.paths.applicationSupport()).filePath(QStringLiteral("calendars")),
                                                       DesktopCalendars::create())),
      m_store(m_source, services.clock, services.scheduler), m_clock(services.clock, services.scheduler),
      m_context(std::make_unique<QObject>())
{
}

CalendarFeature::~CalendarFeature()
{
    // The panel and the tray refer to the coordinator: they go first.
    m_cameraPanel.reset();
    m_previewPanel.reset();
    m_tray.reset();
}

// Takes a snapshot of the settings. The coordinator gets this method as a callback and not the
// values, so each time it asks it sees what the settings hold then.
CalendarSettingsValues CalendarFeature::settingsValues() const
{
    const AppSettings& s = m_services.settings;
    CalendarSettingsValues v;
    v.enabled = s.calendarEnabled.value();
    v.showInLauncher = s.calendarShowInLauncher.value();
    v.launcherLimit = s.calendarLauncherLimit.value();
    v.span = s.calendarSpan.value();
    v.joinWindowMinutes = joinMinutes(s.joinWindowMinutes.value());
    v.autoJoin = s.autoJoinMeetings.value();
    v.autoJoinConfirms = s.autoJoinConfirms.value();
    v.autoJoinNamedProvidersOnly = s.autoJoinNamedProvidersOnly.value();
    v.cameraPreview = s.cameraPreview.value();
    v.meetingBrowser = s.meetingBrowserBundleID.value();
    v.menuBarDisplay = s.calendarMenuBarDisplay.value();
    // Only a positive raw value is a number of minutes: 30 sets a lead of 30, while zero or a
    // negative value leaves `menuBarLeadMinutes` at its default.
    if (const auto lead = rawValue(s.menuBarEvents.value()); lead > 0)
        v.menuBarLeadMinutes = int(lead);
    v.menuBarLinkedOnly = s.menuBarLinkedEventsOnly.value();
    v.menuBarHidesWhenEmpty = s.calendarMenuBarHidesWhenEmpty.value();
    // One setting feeds two fields. The automatic choice sets the flag, and a positive raw value
    // is a delay in minutes, so 10 gives `hideAfterMinutes` 10; otherwise that field keeps its
    // default.
    v.hideCurrentAtStart = s.hideCurrentEvent.value() == HideCurrentEvent::automatically;
    if (const auto after = rawValue(s.hideCurrentEvent.value()); after > 0)
        v.hideAfterMinutes = int(after);
    return v;
}

// Made on the first call and kept. The callbacks reach back into this object and the core, so both
// must outlive the coordinator. Callers that must not bring it into being test `m_coordinator`
// instead of calling this.
CalendarCoordinator& CalendarFeature::coordinator()
{
    if (!m_coordinator) {
        CoreServices& core = m_services;
        CalendarCoordinator::Services services;
        services.settings = [this] { return settingsValues(); };
        // An equal list is not set again, so the index is written only when the meeting rows
        // really differ, however often the coordinator publishes them.
        services.setMeetingEntries = [&core](std::vector<AppEntry> entries) {
            if (entries != core.appIndex.entries(AppIndex::List::meetings))
                core.appIndex.setEntries(AppIndex::List::meetings, std::move(entries));
        };
        services.setCommandsVisible = [&core](bool visible) { core.appIndex.setCommandsHidden(CalendarCoordinator::kCommands, visible); };
        services.dismissPalette = [&core] {
            core.hidePalette(false);
        };
        services.openLink = [this](const MeetingLink& link, const std::optional<QString>& browser, std::function<void(bool)> done) {
            openLink(link, browser, std::move(done));
        };
        services.openInCalendar = [this](const MeetingEvent& meeting) { return openEvent(meeting); };
        services.copyText = [&core](const QString& text) { core.copyText(text); };
        services.showMessage = [&core](const QString& message, kit::DialogTone tone) { core.showMessage(message, tone); };
        services.isShowingDialog = [&core] { return core.isShowingDialog(); };
        services.presentDialog = [&core](kit::DialogRequest request, std::function<void(int)> answer) {
            core.presentDialog(std::move(request), std::move(answer));
        };
        services.now = [&core] { return toDateTime(core.clock.now()); };
        services.cameraPreview = [this, &core](const MeetingEvent& meeting, std::function<void(bool)> answer) {
            preview().present(meeting, toDateTime(core.clock.now()), std::move(answer));
        };
        // Without a palette there is nowhere to show the editor, and the request is dropped
        // without a message.
        services.showEventEditor = [&core] {
            if (core.hasPalette())
                core.openPalette(PaletteMode::eventEditor);
        };
        // Does nothing unless the editor is the current screen, so a late call cannot close
        // another screen the user has moved to.
        services.leaveEventEditor = [&core] {
            if (!core.hasPalette() || core.palette.mode() != PaletteMode::eventEditor)
                return;
            // Going back one screen is tried first. When `pop` returns false the palette is hidden
            // with the focus given back, and its mode is then set to the launcher so that the
            // editor does not stay the current screen.
            if (!core.palette.pop(true)) {
                core.hidePalette(true);
                core.palette.reset(PaletteMode::launcher);
            }
        };
        m_coordinator = std::make_unique<CalendarCoordinator>(m_store, m_clock, std::move(services));
    }
    return *m_coordinator;
}

// The controller, its camera source and its panel are three separate first uses: making the
// controller neither loads the camera library nor builds a window. `showPanel` dereferences
// `m_camera`, so it may run only after the assignment at the end of this block.
CameraCoordinator& CalendarFeature::camera()
{
    if (!m_camera) {
        CoreServices& core = m_services;
        CameraCoordinator::Services services;
        services.source = [this]() -> CameraSource& {
            // The library is found relative to the executable and loaded once. With the program in
            // /opt/app/bin the path is /opt/app/bin/../lib/kestrova/libkestrova-camera.so, which
            // `cleanPath` shortens to /opt/app/lib/kestrova/libkestrova-camera.so. Moving either
            // the executable or the library alone breaks this lookup.
            if (!m_cameraSource)
                m_cameraSource = loadCameraSource(QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                                  QStringLiteral("/../lib/kestrova/libkestrova-camera.so")));
            return *m_cameraSource;
        };
        services.showPanel = [this, &core] {
            if (!m_cameraPanel)
                m_cameraPanel = std::make_unique<CameraPanel>(*m_camera, core.kit, core.environment.floating, &core.scheduler);
            // Each opening comes up on the screen the user is looking at.
            if (!m_cameraPanel->isVisible())
                placeCameraPanel(*m_cameraPanel);
            // The content is refreshed before the window shows, so a reopened panel does not first
            // draw its old state. `raise` and `activateWindow` matter when it is already visible,
            // where `show` changes nothing: they bring it to the front and ask for the keyboard.
            m_cameraPanel->refresh();
            m_cameraPanel->show();
            m_cameraPanel->raise();
            m_cameraPanel->activateWindow();
        };
        services.dismissPanel = [this] {
            if (m_cameraPanel)
                m_cameraPanel->hide();
        };
        services.copyPNG = [&core](const QByteArray& png) { return writeClipboard(core, {{QStringLiteral("image/png"), png}}); };
        services.showMessage = [&core](const QString& message, kit::DialogTone tone) { core.showMessage(message, tone); };
        // The controller may report a change before its panel was ever opened; the panel is then
        // built later and refreshed by `showPanel`.
        services.changed = [this] {
            if (m_cameraPanel)
                m_cameraPanel->refresh();
        };
        m_camera = std::make_unique<CameraCoordinator>(m_services.scheduler, std::move(services));
    }
    return *m_camera;
}

// Built in the same way as `camera()`, but with its own controller, source and panel. The
// coordinator reaches it through its `cameraPreview` callback, and the user's answer travels back
// through the function given to `present`.
CameraPreviewController& CalendarFeature::preview()
{
    if (!m_preview) {
        CameraPreviewController::Services services;
        // A camera of its own: the camera panel may hold the other one.
        services.source = [this]() -> CameraSource& {
            if (!m_previewSource)
                m_previewSource = loadCameraSource(QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                                   QStringLiteral("/../lib/kestrova/libkestrova-camera.so")));
            return *m_previewSource;
        };
        services.showPanel = [this] {
            if (!m_previewPanel)
                m_previewPanel = std::make_unique<CameraPreviewPanel>(*m_preview, m_services.kit, m_services.environment.floating, &m_services.scheduler);
            // A hidden panel is placed again at each opening; one already on screen stays where
            // the user has it.
            if (!m_previewPanel->isVisible())
                placeCameraPanel(*m_previewPanel);
            m_previewPanel->refresh();
            m_previewPanel->show();
            m_previewPanel->raise();
            m_previewPanel->activateWindow();
        };
        services.dismissPanel = [this] {
            if (m_previewPanel)
                m_previewPanel->hide();
        };
        services.changed = [this] {
            if (m_previewPanel)
                m_previewPanel->refresh();
        };
        m_preview = std::make_unique<CameraPreviewController>(std::move(services));
    }
    return *m_preview;
}

// Runs once, after the first frame. It calls `coordinator()` whether or not the calendar is
// switched on, so the coordinator exists from here on; the null tests elsewhere cover the time
// before.
void CalendarFeature::start()
{
    const QString folder = m_source->folder();
    // `mkpath` also succeeds for a folder that already exists, so the permissions are set again at
    // each start: read, write and enter for the owner, nothing for others. If the folder cannot be
    // made, the permissions are left alone and the watch is still requested.
    if (QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_store.watchFolder(folder);
    // The argument tells `refreshScreen` what happened: false for a change in the store, true for
    // a tick of the minute clock.
    m_subscriptions.push_back(m_store.observe([this] { refreshScreen(false); }));
    m_subscriptions.push_back(m_clock.observe([this] { refreshScreen(true); }));
    m_wake = SleepWatch::watchWake([this] { coordinator().didWake(); });
    coordinator().applySettings();

    CoreServices& core = m_services;
    CalendarTray::Actions actions;
    // Works as a toggle: with the schedule already on view the palette hides and gives the focus
    // back; with the palette hidden or on another screen the schedule opens.
    actions.showSchedule = [&core] {
        if (!core.hasPalette())
            return;
        if (core.isPaletteVisible() && core.isPaletteShowing(PaletteMode::schedule))
            core.hidePalette(true);
        else
            core.openPalette(PaletteMode::schedule);
    };
    actions.showSettings = [&core] { core.showSettings(SettingsRequest{QStringLiteral("calendar"), {}, {}}); };
    // The tray must exist before the subscriptions below are made, since their callbacks use
    // `m_tray` without testing it.
    m_tray = std::make_unique<CalendarTray>(coordinator(), QGuiApplication::applicationDisplayName(), std::move(actions));
    m_subscriptions.push_back(m_store.observe([this] { m_tray->refresh(); }));
    m_subscriptions.push_back(m_clock.observe([this] { m_tray->refresh(); }));
    // One generic function serves settings of different types. The value it receives is ignored,
    // because the refresh is the same whichever setting changed.
    const auto refreshTray = [this](const auto&) { m_tray->refresh(); };
    AppSettings& s = m_services.settings;
    m_subscriptions.push_back(s.calendarEnabled.observe(refreshTray));
    m_subscriptions.push_back(s.calendarMenuBarDisplay.observe(refreshTray));
    m_subscriptions.push_back(s.menuBarEvents.observe(refreshTray));
    m_subscriptions.push_back(s.menuBarLinkedEventsOnly.observe(refreshTray));
    m_subscriptions.push_back(s.calendarMenuBarHidesWhenEmpty.observe(refreshTray));
    m_subscriptions.push_back(s.hideCurrentEvent.observe(refreshTray));
}

void CalendarFeature::applySettings()
{
    coordinator().applySettings();
}

// Switching off takes effect at once, and switching on waits for the user's agreement. With the
// calendar already on no dialog appears. Only the setting is written here; the observer from
// `followSettings` then applies it.
void CalendarFeature::setCalendarEnabled(bool on)
{
    Setting<bool>& enabled = m_services.settings.calendarEnabled;
    if (!on) {
        enabled.set(false);
        return;
    }
    if (enabled.value())
        return;
    // Calendars are files on this computer: the user's agreement is the only access to ask for.
    // A dialog already showing answers as a refusal.
    m_services.presentDialog(confirmations::enableCalendar(m_services.settings.calendarSpan.value()), [this](int index) {
        if (confirmations::confirmed(index))
            m_services.settings.calendarEnabled.set(true);
    });
}

// The span goes to the store first, so that the launcher's meetings are published and the clock is
// decided on with the new span already in place.
void CalendarFeature::launcherSettingsChanged()
{
    m_store.setSpan(m_services.settings.calendarSpan.value());
    coordinator().publishLauncherMeetings();
    coordinator().updateClock();
}

void CalendarFeature::refreshScreen(bool minute)
{
    // The schedule and the launcher's card and meeting rows follow the store and the minute; the
    // meeting's details show no time that moves, so only the store rebuilds them (a rebuild
    // would scroll them back to the top every minute).
    const PaletteMode mode = m_services.palette.mode();
    // For example, a minute tick with the details on view gives false and nothing is rebuilt,
    // while a store change on the same screen gives true. Screens other than these three are left
    // alone in both cases.
    const bool follows = mode == PaletteMode::schedule || mode == PaletteMode::launcher || (mode == PaletteMode::meetingDetails && !minute);
    // `m_screen` stays null until `registerScreen` has run, so a store change that arrives earlier
    // has no screen to refresh.
    if (!m_screen || !follows || !m_services.hasPalette())
        return;
    if (PalettePanel* panel = m_services.palettePanel())
        panel->requestRefresh();
}

// The contexts are kept as members because each factory below hands its screen a dereferenced
// context; they have to outlive the screens. The callbacks also keep a plain pointer to the root
// controller, so the assembly must live as long as they can be called.
void CalendarFeature::registerScreen(PaletteAssembly& assembly)
{
    RootPaletteController* root = &assembly.root;
    m_screen = std::make_unique<ScheduleScreenContext>(ScheduleScreenContext{
        [this]() -> CalendarCoordinator& { return coordinator(); }, m_services.palette, m_services.kit,
        [root] { root->openActions(); }, m_source->folder(), [this](const MeetingEvent& meeting) { showDetails(meeting); },
        &m_services.scheduler});
    assembly.screens.registerScreen(PaletteMode::schedule, [this] { return std::make_unique<ScheduleScreen>(*m_screen); });
    m_detailsScreen = std::make_unique<MeetingDetailsScreenContext>(MeetingDetailsScreenContext{
        [this]() -> CalendarCoordinator& { return coordinator(); }, m_services.kit, &m_services.scheduler});
    assembly.screens.registerScreen(PaletteMode::meetingDetails,
                                    [this] { return std::make_unique<MeetingDetailsScreen>(*m_detailsScreen); });
    // The last callback is the opposite of `motionEnabled()`: it gives true when motion is
    // switched off. It is asked at each use, so a change needs no new context.
    m_editorScreen = std::make_unique<EventEditorScreenContext>(EventEditorScreenContext{
        [this]() -> CalendarCoordinator& { return coordinator(); }, m_services.kit, [] { return !motionEnabled(); }});
    // The Start and Duration choices open as the palette's input menu, trailing-aligned below
    // their control.
    m_editorScreen->openInputMenu = [this, root](PopoverMenuContent content, QRectF control, int index) {
        // The content is stored before the menu opens, because the `menuModel` hook from
        // `addPaletteHooks` answers from `m_editorMenu`. In the opposite order the opening menu
        // could get the previous content, or none the first time.
        m_editorMenu = std::move(content);
        root->openMenuAt(OpenMenu{OpenMenu::Kind::inputOptions, MenuPanelCorner::below(control, true)}, index);
    };
    // Gives the control's rectangle only while the editor's own kind of menu is open: input
    // options, placed below a control and aligned to its trailing edge, just as `openInputMenu`
    // places it. The other cases give none, and the kind of corner is tested before its control is
    // read.
    m_editorScreen->openMenuFrame = [root]() -> std::optional<QRectF> {
        const auto& menu = root->openMenu();
        if (!menu || menu->kind != OpenMenu::Kind::inputOptions || !menu->corner
            || menu->corner->kind != MenuPanelCorner::Kind::belowControl || !menu->corner->trailing)
            return std::nullopt;
        return menu->corner->control;
    };
    assembly.screens.registerScreen(PaletteMode::eventEditor, [this] { return std::make_unique<EventEditorScreen>(*m_editorScreen); });
}

void CalendarFeature::addPaletteHooks(RootPaletteHooks& hooks)
{
    // The hook already installed is moved into the capture before the new one replaces it, which
    // makes a chain: the editor's menu is answered here and the rest goes to the earlier hook, if
    // there was one. Calling this method twice would add a second link to the chain.
    hooks.menuModel = [this, earlier = std::move(hooks.menuModel)](OpenMenu::Kind kind) -> std::optional<PopoverMenuContent> {
        if (kind == OpenMenu::Kind::inputOptions && m_services.palette.mode() == PaletteMode::eventEditor && m_editorMenu)
            return m_editorMenu;
        return earlier ? earlier(kind) : std::nullopt;
    };
    // Every change of screen passes here: leaving the event editor drops its draft too.
    hooks.dropMeetingDetails = [this] {
        m_store.clearDetails();
        // When the mode is the editor's, the user is entering it and the draft must stay. The
        // member is tested directly, since calling `coordinator()` would build one merely to drop
        // a draft it cannot have.
        if (m_coordinator && m_services.palette.mode() != PaletteMode::eventEditor)
            m_coordinator->dropEditor();
    };
}

void CalendarFeature::showDetails(const MeetingEvent& meeting)
{
    // Loading is asked for before the screen changes, so that the details screen opens on this
    // meeting. The mode switch is skipped when there is no palette, though the load still takes
    // place.
    m_store.loadDetails(meeting);
    if (m_services.hasPalette())
        m_services.switchPaletteMode(PaletteMode::meetingDetails);
}

// A card carries the identifier and not the meeting, so the store is asked again at the click. If
// the meeting has gone since the card was drawn, nothing happens.
void CalendarFeature::showCardDetails(const launcher_ui::MeetingCard& card)
{
    if (const auto meeting = m_store.meeting(card.eventID))
        showDetails(*meeting);
}

void CalendarFeature::paletteDidShow()
{
    // With the calendar off and no coordinator yet, showing the palette does not create one. Once
    // it exists it is told in either case, so that its shows and hides stay paired.
    if (m_coordinator || m_services.settings.calendarEnabled.value())
        coordinator().paletteDidShow();
}

void CalendarFeature::paletteDidHide()
{
    if (m_coordinator)
        m_coordinator->paletteDidHide();
}

std::vector<FeatureStep> CalendarFeature::startSteps()
{
    // The folder is watched and the calendar settings applied once the first frame is drawn.
    return {{"calendar", [this] { m_services.afterFirstFrame([this] { start(); }); }}};
}

// Assigning by key replaces an earlier entry for the same command or screen. `commands()` returns
// a fresh map, so its functions can be moved out. The two editor entries let the palette save or
// close the event editor without knowing this class.
void CalendarFeature::fillTables(FeatureTables& tables)
{
    // The next meeting's join, link and calendar commands.
    for (auto& [command, run] : commands())
        tables.commands[command] = std::move(run);
    tables.saveEditor[PaletteMode::eventEditor] = [this] { coordinator().createEvent(); };
    tables.closeEditor[PaletteMode::eventEditor] = [this] { coordinator().closeEditor(); };
}

void CalendarFeature::followSettings()
{
    // The switch applies everything; the launcher, span, menu-bar and auto-join values refresh
    // the entries and decide whether the minute clock runs.
    AppSettings& s = m_services.settings;
    // The observers see the setting however it was changed, so code that writes `calendarEnabled`,
    // such as `setCalendarEnabled`, need not call `applySettings` itself.
    m_services.observe({trackValue(s.calendarEnabled)}, [this] { applySettings(); });
    m_services.observe({trackValue(s.calendarShowInLauncher), trackValue(s.calendarLauncherLimit), trackValue(s.calendarSpan),
                        trackValue(s.calendarMenuBarDisplay), trackValue(s.autoJoinMeetings)},
                       [this] { launcherSettingsChanged(); });
}

// Each function calls an accessor when the command runs, so building this map creates neither the
// coordinator nor the camera controller.
std::map<CommandID, std::function<void()>> CalendarFeature::commands()
{
    return {
        {CommandID::joinNextMeeting, [this] { coordinator().joinNextMeeting(); }},
        {CommandID::copyMeetingLink, [this] { coordinator().copyNextMeetingLink(); }},
        {CommandID::openInCalendar, [this] { coordinator().openNextMeetingInCalendar(); }},
        {CommandID::openCamera, [this] { camera().open(); }},
        {CommandID::createEvent, [this] { coordinator().openEventEditor(); }},
    };
}

std::optional<launcher_ui::MeetingCard> CalendarFeature::upcomingCard()
{
    // This is a query made while the launcher draws, so it answers with no card rather than
    // building the coordinator. The countdown is then worked out from the meeting clock's time.
    if (!m_coordinator)
        return std::nullopt;
    const auto meeting = m_coordinator->upcomingMeeting();
    if (!meeting)
        return std::nullopt;
    return meetingCard(*meeting, m_clock.now());
}

bool CalendarFeature::meetingsLoading() const
{
    const AppSettings& s = m_services.settings;
    // True only while meetings are wanted in the launcher and the store has not read them yet,
    // which keeps "still loading" apart from "no meetings". After the first reading it stays false
    // as long as `hasRead` holds.
    return s.calendarEnabled.value() && s.calendarShowInLauncher.value() && !m_store.hasRead();
}

// Takes the identifier of a launcher row, which the coordinator turns into a meeting; the card
// methods below take the event's identifier and ask the store. The two are not interchangeable.
std::optional<launcher_ui::MeetingCard> CalendarFeature::cardFor(const QString& entryID)
{
    if (!m_coordinator)
        return std::nullopt;
    const auto meeting = m_coordinator->meetingForEntry(entryID);
    if (!meeting)
        return std::nullopt;
    return meetingCard(*meeting, m_clock.now());
}

// Makes the range and the badge of one launcher row. The reserved texts are samples for measuring
// only: at 14:20 they are the countdown to 15:20 and the day label of the same time tomorrow,
// whatever the row's own meeting is.
std::optional<launcher_ui::MeetingTimingLine> CalendarFeature::entryTiming(const QString& entryID)
{
    if (!m_coordinator)
        return std::nullopt;
    const auto meeting = m_coordinator->meetingForEntry(entryID);
    if (!meeting)
        return std::nullopt;
    const QLocale locale;
    // The meeting clock's minute, so that the rows and the card of one moment agree.
    const QDateTime now = m_clock.isRunning() ? m_clock.now() : toDateTime(m_services.clock.now());
    const MeetingBadge badge = meetingBadge(*meeting, now, locale);
    launcher_ui::MeetingTimingLine line;
    line.range = meetingTimeRangeText(*meeting, locale);
    line.badge = badge.text;
    line.emphasised = badge.emphasised;
    line.running = badge.running;
    // The widest countdown in minutes and a representative day label hold the badge's width.
    line.reserved = {meetingCountdownText(now.addSecs(3600), now, locale), meetingDayLabel(now.addSecs(24 * 3600), locale)};
    return line;
}

// Three answers must be kept apart: none when the row is not a known meeting, an invalid `QColor`
// when the meeting has no calendar colour, and otherwise the colour. A caller has to test both the
// optional and `isValid()`.
std::optional<QColor> CalendarFeature::entryCalendarColor(const QString& entryID) const
{
    if (!m_coordinator)
        return std::nullopt;
    const auto meeting = m_coordinator->meetingForEntry(entryID);
    if (!meeting)
        return std::nullopt;
    if (const auto& c = meeting->calendarColor)
        return QColor::fromRgbF(float(c->red), float(c->green), float(c->blue));
    return QColor();
}

void CalendarFeature::joinCard(const launcher_ui::MeetingCard& card)
{
    join(card.eventID);
}

// The result says whether the meeting was found, not whether the joining worked; that is settled
// later by the coordinator. `joinCard` ignores it, while the deep link passes it on.
bool CalendarFeature::join(const QString& eventID)
{
    const auto meeting = m_store.meeting(eventID);
    if (!meeting)
        return false;
    coordinator().join(*meeting, false);
    return true;
}

void CalendarFeature::copyCardLink(const launcher_ui::MeetingCard& card)
{
    if (const auto meeting = m_store.meeting(card.eventID))
        coordinator().copyLink(*meeting);
}

void CalendarFeature::openCardInCalendar(const launcher_ui::MeetingCard& card)
{
    if (const auto meeting = m_store.meeting(card.eventID)) {
        // The palette is dismissed before the calendar application is asked for, and only once the
        // meeting is found, so a card whose meeting has gone leaves the palette open.
        coordinator().dismissPaletteForAction();
        coordinator().openInCalendar(*meeting);
    }
}

std::vector<kit::PopoverMenuItem> CalendarFeature::cardMenu(const launcher_ui::MeetingCard& card)
{
    // A meeting no longer in the store gives an empty menu. The items get `showDetails` as a
    // callback, so choosing details from the menu takes the same path as `showCardDetails`.
    const auto meeting = m_store.meeting(card.eventID);
    if (!meeting)
        return {};
    return meetingMenuItems(*meeting, coordinator(), [this](const MeetingEvent& m) { showDetails(m); });
}

void CalendarFeature::openLink(const MeetingLink& link, const std::optional<QString>& browser, std::function<void(bool)> done)
{
    // Which applications handle the schemes is read from desktop files off the main thread; the
    // opening itself happens back here.
    struct Found {
        bool zoom = false;
        bool teams = false;
        std::optional<QString> browserPath;
    };
    CoreServices& core = m_services;
    // The first function runs on another thread, so it captures only its own copy of the browser
    // name and hands back a plain `Found`. Members and the core are used only in the second
    // function.
    runOffMain(m_context.get(),
               [browser] {
                   const QStringList folders = MeetingLauncher::applicationFolders();
                   Found found;
                   found.zoom = !MeetingLauncher::handlers(QStringLiteral("zoommtg"), folders).empty();
                   found.teams = !MeetingLauncher::handlers(QStringLiteral("msteams"), folders).empty();
                   // The setting is taken as the bare name of a desktop file: "browser" in
                   // /usr/share/applications is looked for as
                   // /usr/share/applications/browser.desktop, and the first folder that has it
                   // wins. An empty name, or one with a slash or "..", finds nothing, and
                   // `openWith` then returns false.
                   if (browser && !browser->isEmpty() && !browser->contains(u'/') && !browser->contains(QLatin1String("..")))
                       for (const QString& folder : folders)
                           if (const QString path = folder + u'/' + *browser + QStringLiteral(".desktop"); QFileInfo::exists(path)) {
                               found.browserPath = path;
                               break;
                           }
                   return found;
               },
               [&core, link, browser, done = std::move(done)](Found found) {
                   MeetingLauncher::Workspace workspace;
                   // Only the two schemes looked up above can be true; another scheme, such as
                   // https, falls to the last test and gives false.
                   workspace.handlesScheme = [found](const QString& scheme) {
                       return scheme == QLatin1String("zoommtg") ? found.zoom : scheme == QLatin1String("msteams") && found.teams;
                   };
                   // The desktop's handler is reached through xdg-open, which only tells whether
                   // anything opened the link when it ends: the answer waits for it, so a link
                   // nothing opens says so instead of passing for joined.
                   std::optional<QUrl> forDesktop;
                   // Nothing is opened yet: the address is noted and true is returned for the time
                   // being. The variable is captured by reference, so `workspace` must not be used
                   // after this function returns.
                   workspace.open = [&forDesktop](const QUrl& url) {
                       forDesktop = url;
                       return true;
                   };
                   workspace.openWith = [&core, found](const QString&, const QUrl& url) {
                       if (!found.browserPath)
                           return false;
                       ExecFields fields;
                       fields.urls = {url};
                       return core.appLauncher.launch(*found.browserPath, fields).has_value();
                   };
                   const bool opened = MeetingLauncher::open(link, browser, workspace);
                   // An empty `forDesktop` means the desktop's handler was not asked for, so the
                   // result is already final and `done` gets it now. Otherwise `done` is called
                   // once the desktop has answered, and not here as well.
                   if (!forDesktop) {
                       done(opened);
                       return;
                   }
                   // The absence of a failure text counts as success. `toEncoded` keeps the
                   // address percent-encoded, so a space in it travels as %20.
                   core.openLink(QString::fromUtf8(forDesktop->toEncoded()), std::nullopt,
                                 [done](std::optional<QString> failure) { done(!failure); });
               });
}

// True means that the event has a file and the search for a handler has begun, not that anything
// opened. What goes wrong later is told in a message, as the caller has its answer by then.
bool CalendarFeature::openEvent(const MeetingEvent& meeting)
{
    // The event's own calendar file, opened by the desktop's handler of calendar files.
    const auto location = m_store.eventLocation(meeting);
    if (!location)
        return false;
    CoreServices& core = m_services;
    const QString calendarName = meeting.calendarName;
    runOffMain(m_context.get(),
               [] {
                   const QStringList folders = MeetingLauncher::applicationFolders();
                   bool any = false;
                   for (const QString& folder : folders) {
                       QDir dir(folder);
                       for (const QString& name : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
                           QFile file(dir.filePath(name));
                           // The size is tested first, so a file of 262144 bytes or more is
                           // neither opened nor read. This is a plain search of the whole text,
                           // not a parse: "text/calendar" counts wherever it stands in the file.
                           if (file.size() < 256 * 1024 && file.open(QIODevice::ReadOnly) && file.readAll().contains("text/calendar")) {
                               any = true;
                               break;
                           }
                       }
                       // The `break` above leaves only the loop over one folder's files; this test
                       // ends the loop over the folders as well, so one match stops the search.
                       if (any)
                           break;
                   }
                   return any;
               },
               [&core, path = *location, calendarName](bool handled) {
                   // No desktop file mentions calendar files, so the opening is not tried at all
                   // and the message names the calendar the event belongs to.
                   if (!handled) {
                       core.showMessage(appCalendarText("No calendar application on this computer opens “%1”.").arg(calendarName),
                                        kit::DialogTone::danger);
                       return;
                   }
                   // The desktop's answer is awaited: a handler that fails says why, and how to set another.
                   core.openLink(path, std::nullopt, [&core](std::optional<QString> failure) {
                       if (failure)
                           core.showMessage(*failure, kit::DialogTone::danger);
                   });
               });
    return true;
}

// Both answers allow for an identifier the store does not know: joining returns false, and the
// title is none because `transform` leaves an empty optional empty.
void CalendarFeature::addDeepLinks(DeepLinkServices& links)
{
    links.joinMeeting = [this](const QString& eventID) { return join(eventID); };
    links.meetingTitle = [this](const QString& eventID) { return m_store.meeting(eventID).transform([](const auto& m) { return m.title; }); };
}

} // namespace kv
