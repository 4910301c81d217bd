// Rooms in the running program; see rooms.h.

#include "app/features/rooms.h"

#include "app/kernel/app_core_environment.h"
#include "app/kernel/core_services.h"
#include "platform/clock.h"
#include "hotkeys/hot_key_services.h"
#include "launcher/app_index.h"
#include "launcher/apps/application_scan.h"
#include "palette/core/palette_state.h"
#include "settings/app_settings.h"
#include "launcher/apps/app_launcher.h"
#include "launcher/command_info.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_window_controller.h"
#include "palette/core/root_palette_controller.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "platform/application_windows.h"
#include "platform/desktop_session.h"
#include "platform/floating_window_state.h"
#include "platform/window_frames.h"
#include "platform/window_system.h"
#include "quicklinks/quicklink_launcher.h"
#include "windows/rooms/ui/room_picker_screen.h"
#include "windows/rooms/ui/rooms_screen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

namespace kv {

namespace {

// Looks the text up under the "RoomCoordinator" translation context, so strings passed here need
// their translations filed under that name and not under this class. The lookup happens at the
// call, not when the program loads.
QString appRoomsText(const char* text)
{
    return QCoreApplication::translate("RoomCoordinator", text);
}

// The set applySettings passes to the launcher's index as one group. runCommand has a case for
// each member and fillTables lists the same four, so a command added here needs an entry in both
// of those as well.
const std::set<CommandID> kRoomCommands{CommandID::switchRoom, CommandID::createRoom, CommandID::switchToPreviousRoom,
                                        CommandID::tidyCurrentRoom};

} // namespace

// Wires the runner first and the coordinator last, each through an Environment of callbacks into
// the core. The declaration order in the class matters: members go in reverse, so the coordinator
// is destroyed before the runner it was given, and the runner before the ledger and the minimum
// sizes.
AppRooms::AppRooms(CoreServices& core, Started started, WindowFrames* frames, ApplicationWindows& windows)
    : store(core.environment.defaults, core.environment.paths.applicationSupport() + QStringLiteral("/windowRooms-unreadable.json")),
      minimums(core.environment.defaults),
      ledger(core.environment.paths.applicationSupport() + QStringLiteral("/room-parking.json")), m_services(core),
      m_started(std::move(started)), m_frames(frames)
{
    RoomRunner::Environment e;
    e.frames = frames;
    e.ownPid = QCoreApplication::applicationPid();
    // Finds the application a window belongs to among the scanned identities. Either the window's
    // own application ID equals the identity's, or windowBelongsTo accepts its process, instance
    // and class. The first match ends the search; a window nothing matches yields no pair.
    e.applicationOf = [&core](const WindowFrames::Description& d) -> std::optional<std::pair<QString, QString>> {
        const ApplicationWindow described{d.window, d.pid, d.instanceName, d.className, d.minimized};
        for (const ApplicationIdentity& identity : core.appScan.identities())
            if ((d.applicationID && identity.bundleID == *d.applicationID) || windowBelongsTo(described, identity)) {
                // The identifier comes from the scan and the name from the launcher's index, so an
                // application the index does not list is still recognised, with an empty name.
                QString name;
                for (const AppEntry& app : core.appIndex.apps())
                    if (app.bundleID == identity.bundleID)
                        name = app.name;
                return std::pair{identity.bundleID, name};
            }
        return std::nullopt;
    };
    e.activate = [&windows](quintptr window) { return windows.activate(window); };
    e.iconify = [&windows](quintptr window) { return windows.minimize(window); };
    // Started the way the launcher starts an application: through its desktop entry, found in
    // the data folders the process was started with, as the quicklinks find theirs.
    e.launch = [&core, places = QuicklinkLauncher::Environment::fromProcess()](const QString& bundleID) {
        // The data folders were read once, when this callback was made, so later lookups use the
        // same places. False covers both an application without a desktop entry and a launch that
        // failed.
        const auto path = QuicklinkLauncher::desktopFileFor(bundleID, places.dataHome, places.dataDirs);
        if (!path)
            return false;
        const auto launched = core.appLauncher.launch(*path);
        return launched.has_value();
    };
    // Made before the coordinator, whose construction below dereferences it. The environment is
    // moved in, so `e` must not be used after this line.
    m_runner = std::make_unique<RoomRunner>(std::move(e), ledger, minimums);

    RoomCoordinator::Environment c;
    c.windowManagementEnabled = [&core] { return core.settings.windowManagementEnabled.value(); };
    c.gap = [&core] { return double(core.settings.windowGap.value()); };
    c.displayKey = [this] { return displayKey(); };
    c.now = [&core] {
        // Seconds since 2001-01-01 UTC, as rooms store their dates.
        const auto since1970 = std::chrono::duration<double>(core.clock.now().time_since_epoch()).count();
        // The constant is the number of seconds from 1970-01-01 to 2001-01-01 UTC. A clock at
        // 1000000000 seconds since 1970 gives 21692800. Changing the epoch would shift new dates
        // against those already stored.
        return since1970 - 978307200.0;
    };
    c.paletteVisible = [&core] { return core.isPaletteVisible(); };
    c.closePalette = [&core] { core.closePalette(false); };
    c.showMessage = [&core](const QString& message) { core.showMessage(message, kit::DialogTone::neutral); };
    // Without a presentHUD callback in the core's environment no HUD is made and showRoomHUD stays
    // unset. Setting both in one branch means the callback can use m_hud without checking it.
    if (core.environment.presentHUD) {
        m_hud = std::make_unique<RoomHUDController>(
            core.environment.kit, [this](const QString& bundleID) { return installedIcon(bundleID); },
            core.environment.presentHUD);
        c.showRoomHUD = [this](const Room& room) { m_hud->show(room); };
    }
    c.showFailure = [&core](const QString& title, const QString& message, std::function<void()> answered) {
        core.showNotice(title, message, QStringLiteral("door.left.hand.open"), kit::DialogTone::danger, std::move(answered));
    };
    // The palette closes before windows move.
    c.post = [context = &m_postContext](std::function<void()> work) { QTimer::singleShot(0, context, std::move(work)); };
    // Entries of another kind, and applications without an identifier, are left out. An entry with
    // an empty URL is kept but carries no URL, so an absent address is not mistaken for a usable
    // one.
    c.applications = [&core] {
        std::vector<RoomSessionApp> apps;
        for (const AppEntry& entry : core.appIndex.apps())
            if (entry.kind == AppEntry::Kind::application && entry.bundleID)
                apps.push_back({*entry.bundleID, entry.name, entry.url.isEmpty() ? std::nullopt : std::optional<QUrl>(entry.url)});
        return apps;
    };
    c.applicationURL = [&core](const QString& bundleID) -> std::optional<QUrl> {
        for (const AppEntry& entry : core.appIndex.apps())
            if (entry.kind == AppEntry::Kind::application && entry.bundleID == bundleID && !entry.url.isEmpty())
                return entry.url;
        return std::nullopt;
    };
    // Without a palette this does nothing. A palette that already shows gets the picker pushed
    // onto its state, while a hidden one has to be opened on it.
    c.showPicker = [&core] {
        if (!core.hasPalette())
            return;
        if (core.isPaletteVisible())
            core.palette.push(PaletteMode::roomWindows);
        else
            core.openPalette(PaletteMode::roomWindows);
    };
    c.showingRoomScreens = [&core] {
        // Visibility is tested as well as the mode, so a palette whose mode is still a room screen
        // after it was hidden does not count as showing one.
        return core.isPaletteVisible() && (core.palette.mode() == PaletteMode::rooms || core.palette.mode() == PaletteMode::roomWindows);
    };
    // Built afresh from the ledger at each call, so the answer follows windows being parked and
    // put back. X11 window identifiers fit in 32 bits, which is why the keys can be narrowed.
    c.parkedWindowIDs = [this] {
        std::set<std::uint32_t> parked;
        for (const auto& entry : ledger.entries())
            parked.insert(std::uint32_t(entry.first));
        return parked;
    };
    c.minimumSizes = [this] { return minimums.sizes(); };
    c.displays = [frames] { return frames ? frames->displays() : std::vector<WindowFrames::Display>{}; };
    c.showDangerMessage = [&core](const QString& message) { core.showMessage(message, kit::DialogTone::danger); };
    RoomPreviewController::Environment preview;
    preview.kit = &core.environment.kit;
    preview.iconOf = [this](const QString& bundleID) { return iconOf(bundleID); };
    preview.screens = [frames] {
        std::vector<QRect> screens;
        // The desktop preview covers the screens of a real desktop only.
        if (frames && QGuiApplication::platformName() == QLatin1StringView("xcb"))
            for (const QScreen* screen : QGuiApplication::screens())
                screens.push_back(screen->geometry());
        return screens;
    };
    // Takes a picture of a whole screen; window 0 stands for the screen itself. The area has to
    // equal a screen's geometry exactly, as the rectangles from the `screens` callback above do,
    // and any other area gives a null image.
    preview.snapshot = [](const QRect& area) {
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->geometry() == area)
                return screen->grabWindow(0).toImage();
        return QImage();
    };
    preview.seeThrough = [&core] {
        FloatingWindowState* floating = core.environment.floating;
        return floating && floating->hasCompositor();
    };
    m_preview = std::make_unique<RoomPreviewController>(std::move(preview));
    // An empty list of picks hides the preview instead of showing one with no cards. The picker's
    // cards are shown without a room ID, unlike those of showRoomPreview, so previewRoomID can
    // tell the two apart.
    c.showPickPreview = [this](const std::vector<RoomPreviewCard>& cards) {
        if (cards.empty())
            m_preview->hide(false);
        else
            m_preview->show(cards, std::nullopt, paletteFrame());
    };
    c.showRoomPreview = [this](const std::vector<RoomPreviewCard>& cards, const QUuid& roomID) {
        m_preview->show(cards, roomID, paletteFrame());
    };
    c.hidePreview = [this](bool slow) { m_preview->hide(slow); };
    c.previewRoomID = [this] { return m_preview->roomID(); };
    c.adoptPreview = [this](const QUuid& roomID) { m_preview->adopt(roomID); };
    c.showSuccessMessage = [&core](const QString& message) { core.showMessage(message, kit::DialogTone::success); };
    m_coordinator = std::make_unique<RoomCoordinator>(store, *m_runner, std::move(c));
}

// The frame in global coordinates, window decoration included. It is empty while the palette is
// hidden or has no panel, and it is asked for again at each preview, so a moved palette is taken
// into account.
std::optional<QRectF> AppRooms::paletteFrame() const
{
    if (!m_services.isPaletteVisible())
        return std::nullopt;
    if (const QWidget* panel = m_services.palettePanel())
        return QRectF(panel->frameGeometry());
    return std::nullopt;
}

// Two answers look alike but differ: no value means the scan does not know the application, while
// an empty string means it is installed and its entry names no icon. iconOf depends on the
// difference.
std::optional<QString> AppRooms::installedIcon(const QString& bundleID) const
{
    for (const ApplicationIdentity& identity : m_services.appScan.identities())
        if (identity.bundleID == bundleID)
            return identity.icon;
    return std::nullopt;
}

QString AppRooms::iconOf(const QString& bundleID) const
{
    // An installed application whose entry names no icon shows the generic one; only an
    // application that is not installed has none.
    const auto icon = installedIcon(bundleID);
    if (!icon)
        return {};
    return icon->isEmpty() ? QStringLiteral("application-x-executable") : *icon;
}

void AppRooms::editWindows(const QUuid& id)
{
    const Room* room = store.room(id);
    if (!room || !m_services.settings.windowManagementEnabled.value())
        return;
    // The pointer leads to a room held by the store. The copy keeps the room and its name valid if
    // opening the editor leads to a change of the store.
    const Room copy = *room;
    m_coordinator->openEditor(copy, copy.name);
}

// Static because the hook can be added before any rooms exist: `started` is asked when the hook
// runs, not now. The hook already in place is moved into the new one and runs first, so adding
// this one does not drop it.
void AppRooms::addPaletteHooks(Started started, RootPaletteHooks& hooks)
{
    hooks.cleanUpRooms = [started = std::move(started), earlier = std::move(hooks.cleanUpRooms)] {
        if (earlier)
            earlier();
        if (AppRooms* rooms = started())
            rooms->coordinator().endSession();
    };
}

AppRooms::~AppRooms() = default;

std::optional<QString> AppRooms::displayKey() const
{
    if (!m_frames)
        return std::nullopt;
    // The pointer is passed only while the setting to open on the cursor's screen is on. Without
    // it displayKeyOf falls back to the first display.
    return displayKeyOf(*m_frames, m_services.settings.openOnCursorScreen.value() ? m_services.environment.windows.pointerPosition()
                                                                            : std::nullopt);
}

// Uses the index of the screen under the pointer to pick from the list of displays, so both lists
// must be in the same order. With screens spanning x 0 to 1919 and 1920 to 3839, a pointer at x
// 2000, within the second one's height, selects index 1. A pointer outside all screens, or none,
// leaves index 0.
std::optional<QString> AppRooms::displayKeyOf(WindowFrames& frames, const std::optional<QPoint>& pointer)
{
    const auto screens = frames.placementScreens();
    const auto displays = frames.displays();
    std::size_t chosen = 0;
    if (pointer)
        for (std::size_t i = 0; i < screens.size(); ++i)
            if (screens[i].frame.contains(*pointer))
                chosen = i;
    // Covers an empty list of displays, where even index 0 is out of range, and a list shorter
    // than that of the screens.
    if (chosen >= displays.size())
        return std::nullopt;
    // The UUID is preferred and the display's name stands in when there is none. Both are
    // lower-cased, and the key must keep this form to match layouts already stored under it.
    return displays[chosen].uuid ? displays[chosen].uuid->toString(QUuid::WithoutBraces).toLower() : displays[chosen].name.toLower();
}

// Connects the store, the settings, destroyed windows and the room shortcuts before the first
// applySettings, so a change made from then on reaches the launcher's rows. It needs the
// coordinator and the runner, which the constructor has made.
void AppRooms::start()
{
    store.onChange = [this](const std::vector<Room>&) { applySettings(); };
    m_subscriptions.push_back(m_services.settings.windowManagementEnabled.observe([this](const bool&) {
        // The launcher's rows and commands and the palette's screen are brought in line first,
        // then the coordinator is told, so it reacts with the room screens already left when the
        // setting went off.
        applySettings();
        m_coordinator->windowManagementChanged();
    }));
    m_subscriptions.push_back(m_services.settings.windowRoomsShowInLauncher.observe([this](const bool&) { applySettings(); }));
    if (m_frames)
        m_subscriptions.push_back(m_frames->observeDestroyed([this](quintptr window) { m_runner->windowDestroyed(window); }));
    m_services.hotKeys.manager.onEnterRoom = [this](const QUuid& id) { m_coordinator->enter(id); };
    // The observers above report changes, so the rows and commands are set once here for the
    // values in force at the start.
    applySettings();
    // Windows a previous run left parked come back first.
    if (!ledger.entries().empty())
        m_coordinator->restoreParkedWindows();
}

void AppRooms::stop()
{
    m_coordinator->stop();
}

void AppRooms::finishQuit(std::function<void()> done)
{
    // `done` is handed to the coordinator and not called here, because putting windows back, begun
    // by stop(), may still be under way.
    m_coordinator->whenStopped(std::move(done));
}

// Recomputes all the launcher shows of rooms from the two settings and the store, so it can be
// called after any change and as often as needed.
void AppRooms::applySettings()
{
    const bool enabled = m_services.settings.windowManagementEnabled.value();
    const bool shown = m_services.settings.windowRoomsShowInLauncher.value();
    // Stays empty unless both settings are on, and the empty list is still set below: that is what
    // removes rows published earlier. Two stored rooms give two rows with both settings on and
    // none with either one off.
    std::vector<AppEntry> rows;
    if (enabled && shown)
        for (const Room& room : store.rooms())
            rows.push_back(AppEntry::roomEntry(room.id, room.name));
    m_services.appIndex.setEntries(AppIndex::List::rooms, std::move(rows));
    m_services.appIndex.setCommandsHidden(kRoomCommands, enabled);
    m_services.appIndex.setCommandsUnlisted(kRoomCommands, shown);
    // Someone on a room screen when window management goes off is taken back to the launcher.
    // hasPalette() is asked first, before the palette's mode is read.
    if (!enabled && m_services.hasPalette()
        && (m_services.palette.mode() == PaletteMode::rooms || m_services.palette.mode() == PaletteMode::roomWindows))
        m_services.palette.reset(PaletteMode::launcher);
}

// Text that does not parse as a UUID becomes a null one and is ignored. With window management off
// this overload says so, unlike the QUuid one, which stays silent.
void AppRooms::enter(const QString& id)
{
    const QUuid uuid = QUuid::fromString(id);
    if (uuid.isNull())
        return;
    if (!m_services.settings.windowManagementEnabled.value())
        return m_services.showFailure(appRoomsText("Window management is turned off in Settings."));
    m_coordinator->enter(uuid);
}

void AppRooms::createFromSettings()
{
    // Checked here although runCommand checks it too, because runCommand would show a failure
    // message where a request from the settings window is to do nothing.
    if (m_services.settings.windowManagementEnabled.value())
        runCommand(CommandID::createRoom);
}

void AppRooms::enter(const QUuid& id)
{
    if (m_services.settings.windowManagementEnabled.value())
        m_coordinator->enter(id);
}

// Removes the room through the coordinator, then clears what the launcher keeps under its hot key
// action and its entry identifier. The identifier is "window-room:" plus the UUID in lower case
// without braces; replaceRooms builds the same form, and a different spelling would leave the
// references behind.
void AppRooms::deleteRoom(const QUuid& id)
{
    if (!store.room(id))
        return;
    m_coordinator->remove(id);
    m_services.forgetLauncherItems({HotKeyAction::windowRoom(id)}, {QStringLiteral("window-room:") + id.toString(QUuid::WithoutBraces).toLower()});
}

int AppRooms::replaceRooms(const std::vector<Room>& rooms)
{
    // Starts with the IDs of all stored rooms; those still stored after the replacement are taken
    // out below. With A, B and C stored and a backup of B and D, A and C remain and lose their
    // launcher references, and the answer is 2 if both backup rooms pass sanitized(). B keeps its
    // shortcut because its ID survives.
    std::set<QUuid> gone;
    for (const Room& room : store.rooms())
        gone.insert(room.id);
    std::vector<Room> kept = store.sanitized(rooms);
    // Counted after sanitizing, so rooms dropped there are not reported, and before the list is
    // moved into the store, which would leave nothing to count.
    const int count = int(kept.size());
    store.replaceAll(std::move(kept));
    for (const Room& room : store.rooms())
        gone.erase(room.id);
    std::vector<HotKeyAction> actions;
    std::set<QString> entries;
    for (const QUuid& id : gone) {
        actions.push_back(HotKeyAction::windowRoom(id));
        entries.insert(QStringLiteral("window-room:") + id.toString(QUuid::WithoutBraces).toLower());
    }
    if (!gone.empty())
        m_services.forgetLauncherItems(actions, entries);
    return count;
}

// Handles the room commands after two checks. The setting comes first, so someone who turned
// window management off hears that and not a message about the desktop. Without window frames the
// reason depends on whether the session is Wayland.
void AppRooms::runCommand(CommandID command)
{
    if (!m_services.settings.windowManagementEnabled.value())
        return m_services.showFailure(appRoomsText("Window management is turned off in Settings."));
    if (!m_frames)
        return m_services.showFailure(isWaylandDesktopSession() ? windowsUnavailableReason(m_services.environment.switcherWindows != nullptr) : appRoomsText("Rooms need an X11 desktop."));
    switch (command) {
    case CommandID::switchRoom:
        // Makes the command a toggle: run again while the Rooms screen shows, it closes the
        // palette.
        if (m_services.isPaletteShowing(PaletteMode::rooms))
            return m_services.closePalette(true);
        return m_services.openPalette(PaletteMode::rooms);
    case CommandID::createRoom:
        // A new room is named on the Rooms screen, then made of the windows open now.
        if (m_services.isPaletteShowing(PaletteMode::rooms))
            return m_services.showMessage(appRoomsText("Type a name for the room first"), kit::DialogTone::neutral);
        return m_services.openPalette(PaletteMode::rooms);
    case CommandID::switchToPreviousRoom: return m_coordinator->enterPrevious();
    case CommandID::tidyCurrentRoom: return m_coordinator->tidyCurrentRoom();
    default: return;
    }
}

void AppRooms::confirmDelete(const Room& room)
{
    kit::DialogRequest request;
    request.title = appRoomsText("Delete “%1”?").arg(room.name);
    request.message = appRoomsText("Its windows stay open. Its shortcut goes with it.");
    request.symbol = QStringLiteral("door.left.hand.open");
    request.tone = kit::DialogTone::danger;
    // The order is tied to the lines around it: defaultIndex 0 and cancelIndex 1 refer to these
    // positions, and the answer handler deletes on 0. Swapping the two actions alone would make
    // Cancel delete the room.
    request.actions = {{appRoomsText("Delete"), kit::DialogAction::Role::destructive}, {appRoomsText("Cancel"), kit::DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    // The ID is copied because the dialog is answered later, when the caller's room may no longer
    // exist. deleteRoom ignores an ID that has left the store by then.
    const QUuid id = room.id;
    // The rooms may have gone (the feature turned off, the program quitting) by the answer.
    m_services.presentDialog(std::move(request), [started = m_started, id](int answer) {
        if (AppRooms* rooms = started ? started() : nullptr; rooms && answer == 0)
            rooms->deleteRoom(id);
    });
}

void AppRooms::cycleLayout(const Room& room, bool backwards)
{
    m_coordinator->cycleLayout(room, backwards);
}

void AppRooms::registerScreen(PaletteAssembly& assembly)
{
    // The screen factories capture the core and the lookup instead of `this`, and ask for the
    // rooms when a screen is made. If there are none by then they return an empty screen.
    CoreServices* core = &m_services;
    // Inside this method the local name hides the free function startedRooms(), which takes the
    // core. The calls below go through the module's weak lookup.
    const Started startedRooms = m_started;
    assembly.screens.registerScreen(PaletteMode::rooms, [core, startedRooms] {
        AppRooms* rooms = startedRooms();
        RoomsScreenServices services;
        services.palette = &core->palette;
        services.environment = &core->environment.kit;
        services.coordinator = [startedRooms]() -> RoomCoordinator& { return startedRooms()->coordinator(); };
        services.cycleLayout = [startedRooms](const Room& room, bool backwards) {
            if (AppRooms* r = startedRooms())
                r->cycleLayout(room, backwards);
        };
        services.confirmDelete = [startedRooms](const Room& room) {
            if (AppRooms* r = startedRooms())
                r->confirmDelete(room);
        };
        services.showFailure = [core](const QString& message) { core->showFailure(message); };
        services.showMessage = [core](const QString& message) { core->showMessage(message, kit::DialogTone::neutral); };
        services.displayKey = [rooms] { return rooms ? rooms->displayKey() : std::nullopt; };
        services.openEditor = [startedRooms](const std::optional<Room>& room, const QString& name) {
            if (AppRooms* r = startedRooms())
                r->coordinator().openEditor(room, name);
        };
        if (!rooms)
            return std::unique_ptr<PaletteScreen>(std::make_unique<EmptyPaletteScreen>());
        return std::unique_ptr<PaletteScreen>(std::make_unique<RoomsScreen>(std::move(services)));
    });
    assembly.screens.registerScreen(PaletteMode::roomWindows, [core, startedRooms] {
        AppRooms* rooms = startedRooms();
        if (!rooms)
            return std::unique_ptr<PaletteScreen>(std::make_unique<EmptyPaletteScreen>());
        RoomPickerScreenServices services;
        services.palette = &core->palette;
        services.environment = &core->environment.kit;
        services.coordinator = [startedRooms]() -> RoomCoordinator& { return startedRooms()->coordinator(); };
        services.iconOf = [startedRooms](const QString& bundleID) {
            AppRooms* r = startedRooms();
            return r ? r->iconOf(bundleID) : QString();
        };
        return std::unique_ptr<PaletteScreen>(std::make_unique<RoomPickerScreen>(std::move(services)));
    });
    // The picker shows the windows once they are read, and every change of the picks; the Rooms
    // screen previews its room once the windows are read.
    m_subscriptions.push_back(m_coordinator->session().observe([core] {
        const PaletteMode mode = core->palette.mode();
        if (mode == PaletteMode::roomWindows || mode == PaletteMode::rooms)
            core->refreshPalette();
    }));
    m_subscriptions.push_back(store.observe([core](const std::vector<Room>&) {
        // A changed store redraws the Rooms screen alone, as the picker is refreshed by the
        // observer of the session above.
        if (core->palette.mode() == PaletteMode::rooms)
            core->refreshPalette();
    }));
}

// Searches the core's modules by type and stops at the first RoomsFeature, whose rooms are null
// until its start step has run.
AppRooms* startedRooms(const CoreServicesHost& core)
{
    for (const auto& module : core.features())
        if (const auto* found = dynamic_cast<const RoomsFeature*>(module.get()))
            return found->rooms();
    return nullptr;
}

RoomsFeature::RoomsFeature(CoreServices& services) : m_services(services) {}

AppRooms::Started RoomsFeature::started() const
{
    // The lookup can come back empty in two ways: the weak pointer no longer locks once the module
    // goes, and rooms() is null before the start. m_self is declared last and so destroyed first,
    // which means lookups already answer null while the rooms themselves are being destroyed.
    return [weak = std::weak_ptr<RoomsFeature*>(m_self)]() -> AppRooms* {
        const auto self = weak.lock();
        return self ? (*self)->rooms() : nullptr;
    };
}

RoomsFeature::~RoomsFeature() = default;

std::vector<FeatureStep> RoomsFeature::startSteps()
{
    // Rows, commands, shortcuts and the screen; parked windows of a previous run come back.
    return {{"rooms", [this] {
                 const AppCoreEnvironment& environment = m_services.environment;
                 m_rooms = std::make_unique<AppRooms>(m_services, started(), environment.windowFrames,
                                                      environment.applicationWindows);
                 m_rooms->start();
                 // Together with registerScreens this registers the screens once whichever comes
                 // first. A palette made earlier is remembered in m_palette and served here; one
                 // made later finds m_rooms set and is served there.
                 if (m_palette)
                     m_rooms->registerScreen(*m_palette);
             }}};
}

std::vector<FeatureStep> RoomsFeature::shutdownSteps()
{
    // Parked windows go back where they were.
    return {{"restoreParkedWindows", [this] {
                 // A program that quits before the start step ran has no rooms and nothing to put
                 // back. This step only begins the restore; finishQuit waits for its end.
                 if (m_rooms)
                     m_rooms->stop();
             }}};
}

void RoomsFeature::finishQuit(std::function<void()> done)
{
    if (m_rooms)
        m_rooms->finishQuit(std::move(done));
    else
        done();
}

void RoomsFeature::registerScreens(PaletteAssembly& assembly)
{
    // A palette made before the start gets the screen at the start step.
    m_palette = &assembly;
    if (m_rooms)
        m_rooms->registerScreen(assembly);
}

void RoomsFeature::addPaletteHooks(RootPaletteHooks& hooks)
{
    // Safe to add before the start step, because the hook receives the lookup and not the rooms.
    AppRooms::addPaletteHooks(started(), hooks);
}

void RoomsFeature::fillTables(FeatureTables& tables)
{
    // The table entries test m_rooms when they are called, not when the tables are filled, so they
    // can be set up before the start. Until then the store is null and the commands report that
    // the feature is unavailable.
    tables.roomStore = [this]() -> RoomStore* { return m_rooms ? &m_rooms->store : nullptr; };
    for (const CommandID command : {CommandID::switchRoom, CommandID::createRoom, CommandID::switchToPreviousRoom, CommandID::tidyCurrentRoom})
        tables.commands[command] = [this, command] {
            if (m_rooms)
                m_rooms->runCommand(command);
            else
                m_services.showFailure(LauncherFeatures::featureUnavailableMessage(commandTitle(command)));
        };
}

// Complements the cleanUpRooms hook, which ends the same session when another screen takes over
// while the palette stays open.
void RoomsFeature::paletteDidHide()
{
    // Hiding the palette ends the window picker's session.
    if (m_rooms)
        m_rooms->coordinator().endSession();
}

void RoomsFeature::addBackupParts(BackupParts& parts)
{
    // Backed up and restored with the other window-management lists, once rooms have started.
    if (AppRooms* made = rooms()) {
        // The parts point into the rooms, so they may be used only while this module's rooms
        // exist. Before the start both fields are left as they were.
        parts.rooms = &made->store;
        parts.restoreRooms = [made](const std::vector<Room>& list) { return made->replaceRooms(list); };
    }
}

} // namespace kv
