// Navigation in the running program; see window_switcher.h.

#include "app/features/window_switcher.h"

#include "app/kernel/app_core_environment.h"
#include "app/kernel/core_services.h"
#include "launcher/app_index.h"
#include "launcher/apps/application_scan.h"
#include "palette/core/palette_state.h"
#include "settings/app_settings.h"
#include "launcher/apps/app_launcher.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_window_controller.h"
#include "palette/core/root_palette_controller.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "platform/application_windows.h"
#include "platform/desktop_session.h"
#include "platform/process_signals.h"
#include "platform/window_frames.h"
#include "platform/window_system.h"
#include "windows/menusearch/ui/menu_search_screen.h"
#include "windows/switcher/ui/window_switch_screen.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>

#include <map>

namespace kv {

namespace {

// Calls back on every key release or focus change the program sees, and every 30 ms besides:
// a release that happened while another window had the keyboard is still noticed through the
// keyboard's modifier state.
class ModifierWatch final : public QObject {
public:
    explicit ModifierWatch(std::function<void()> changed) : m_changed(std::move(changed))
    {
        // A filter on the application object sees the events of the program's main-thread objects
        // before their receivers do, so one watch covers the palette and its child widgets without
        // installing anything on them.
        qApp->installEventFilter(this);
        m_poll.setInterval(30);
        // The timer calls back whether or not a key has changed, about 33 times a second. The
        // callback therefore has to read the modifier state itself and cope with being told
        // nothing new.
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { m_changed(); });
        m_poll.start();
    }
    ~ModifierWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const auto type = event->type();
        // The filter runs before the event is delivered, so the callback waits for the next turn
        // of the event loop, when the release or focus change has been handled. With `this` as
        // context, a waiting call is dropped if the watch is deleted first.
        if (type == QEvent::KeyRelease || type == QEvent::FocusOut || type == QEvent::WindowDeactivate)
            QTimer::singleShot(0, this, [this] { m_changed(); });
        // False passes the event on to its receiver; true would swallow key releases for the whole
        // program.
        return false;
    }

private:
    std::function<void()> m_changed;
    QTimer m_poll;
};

} // namespace

// Only stores what it is given. `frames` may be null, and both coordinators wait for their first
// use.
AppWindowSwitcher::AppWindowSwitcher(CoreServices& services, Lookup lookup, WindowFrames* frames, ApplicationWindows& windows)
    : m_services(services), m_lookup(std::move(lookup)), m_frames(frames), m_windows(windows)
{
}

AppWindowSwitcher::~AppWindowSwitcher() = default;

// Made on the first call and kept, so environment() is run once and later calls get the same
// object. The reference is good for as long as this switcher lives.
WindowSwitchCoordinator& AppWindowSwitcher::coordinator()
{
    if (!m_coordinator)
        m_coordinator = std::make_unique<WindowSwitchCoordinator>(session, environment());
    return *m_coordinator;
}

// Builds the functions through which the coordinator reaches the palette, the settings and the
// desktop. They capture the services, the windows and the frames pointer rather than `this`, so
// those objects have to outlive the coordinator.
WindowSwitchCoordinator::Environment AppWindowSwitcher::environment()
{
    WindowSwitchCoordinator::Environment e;
    CoreServices& core = m_services;
    WindowFrames* frames = m_frames;
    ApplicationWindows& windows = m_windows;
    e.navigationEnabled = [&core] { return core.settings.navigationEnabled.value(); };
    e.sweep = [&core, frames] {
        if (!frames)
            return WindowSwitchSweep::Result{};
        // Display names by bundle identifier. Entries without an identifier are left out, and
        // emplace keeps the first of two: with "One" and then "Two" under the same identifier, the
        // name is "One".
        std::map<QString, QString> names;
        for (const AppEntry& app : core.appIndex.apps())
            if (app.bundleID)
                names.emplace(*app.bundleID, app.name);
        const auto& identities = core.appScan.identities();
        // Finds the application of one window. The first identity in list order that matches by
        // application identifier or by windowBelongsTo wins, so an earlier match of the second
        // kind beats a later exact identifier. It refers to locals of this sweep and must not be
        // kept beyond it.
        const auto applicationOf = [&](const WindowFrames::Description& d) -> std::optional<WindowSwitchSweep::Application> {
            const ApplicationWindow described{d.window, d.pid, d.instanceName, d.className, d.minimized};
            for (const ApplicationIdentity& identity : identities)
                if ((d.applicationID && identity.bundleID == *d.applicationID) || windowBelongsTo(described, identity)) {
                    const auto name = names.find(identity.bundleID);
                    // An identity missing from the index still claims its window; only the name
                    // stays empty.
                    return WindowSwitchSweep::Application{identity.bundleID, name == names.end() ? QString() : name->second,
                                                          identity.icon};
                }
            return std::nullopt;
        };
        return WindowSwitchSweep::sweep(*frames, applicationOf, QCoreApplication::applicationPid());
    };
    // Without frames these two stay empty functions, and calling an empty std::function throws, so
    // they have to be tested before use.
    if (frames) {
        e.watchDestroyed = [frames](std::function<void(quintptr)> callback) { return frames->observeDestroyed(std::move(callback)); };
        e.whenListed = [frames](std::function<void()> listed) {
            // When the windows are listed already, the answer is an empty subscription and
            // `listed` is not called. A caller that waits for the call has to expect that it may
            // not come.
            return frames->isListed() ? Subscription() : frames->observeListed(std::move(listed));
        };
    }
    e.isShowing = [&core] { return core.isPaletteShowing(PaletteMode::switchWindows); };
    // Looks at the palette's mode alone, which can still be the switcher's while the palette is
    // hidden; isShowing asks about this mode on a palette that is showing.
    e.paletteInSwitcherMode = [&core] { return core.palette.mode() == PaletteMode::switchWindows; };
    e.open = [&core](std::optional<QString> query) { core.openPaletteWithQuery(PaletteMode::switchWindows, std::move(query)); };
    e.selection = [&core] { return core.palette.selection(); };
    e.setSelection = [&core](std::int64_t selection) { core.palette.setSelection(selection); };
    e.follow = [&core] { core.palette.bumpFollowToken(); };
    // The argument differs from the one menu search passes when it hides the palette (true), so
    // the two functions can't be shared.
    e.hidePalette = [&core] { core.closePalette(false); };
    e.bringBackIfLostKeyboard = [&core] { return bringPaletteBackIfLostKeyboard(core); };
    e.resetToLauncher = [&core] { core.palette.reset(PaletteMode::launcher); };
    e.setCommandsHidden = [&core](bool hidden) {
        // The flag is turned round: hidden = true passes false. start() uses the same sense for
        // menu search, where navigation switched on passes true.
        core.appIndex.setCommandsHidden({CommandID::switchWindows, CommandID::switchWindowsBackwards}, !hidden);
    };
    // queryKeyboardModifiers() asks the window system for the state right now. keyboardModifiers()
    // would repeat what the last event this program received said, and miss a key released over
    // another window.
    e.heldModifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
    e.watchModifiers = [](std::function<void()> changed) {
        // The shared pointer makes the closure copyable although the watch has a single owner.
        // Ending it releases the inner pointer, so a second call finds null and does nothing; a
        // closure dropped without being called deletes the watch through the unique_ptr.
        auto watch = std::make_shared<std::unique_ptr<ModifierWatch>>(std::make_unique<ModifierWatch>(std::move(changed)));
        // The watch may end from inside its own callback: it is deleted once that has returned.
        return Subscription([watch] {
            if (*watch)
                (*watch).release()->deleteLater();
        });
    };
    e.activate = [&windows](quintptr window) { return windows.activate(window); };
    e.minimize = [&windows](quintptr window) { return windows.minimize(window); };
    e.close = [&windows](quintptr window) { return windows.close(window); };
    // None means that nothing can be said about the window, which is different from false.
    e.isFullScreen = [frames](quintptr window) { return frames ? frames->isFullScreen(window) : std::nullopt; };
    // A window listed without a frame (a compositor's toplevel list) exists while it is described.
    e.exists = [frames](quintptr window) { return frames && (frames->frame(window).has_value() || frames->isStandardWindow(window).has_value()); };
    e.showFailure = [&core](const QString& title, const QString& message) {
        core.showNotice(title, message, QStringLiteral("macwindow.on.rectangle"), kit::DialogTone::danger, [] {});
    };
    return e;
}

// Makes the reader and the coordinator on first use and keeps both. The functions below are asked
// again at each use, so a change of settings or of the window in front is seen without making the
// coordinator anew.
MenuSearchCoordinator& AppWindowSwitcher::menuSearchCoordinator()
{
    if (m_menuSearchCoordinator)
        return *m_menuSearchCoordinator;
    m_menuReader = MenuReader::desktop();
    MenuSearchCoordinator::Environment e;
    CoreServices& core = m_services;
    WindowFrames* frames = m_frames;
    e.navigationEnabled = [&core] { return core.settings.navigationEnabled.value(); };
    e.disabledApps = [&core] { return core.settings.menuSearchDisabledApps.value(); };
    e.frontApplication = [&core, frames]() -> std::optional<MenuSearchCoordinator::FrontApplication> {
        // While the palette shows, the window in front is the one it came up over.
        std::optional<DesktopWindow> front;
        if (core.isPaletteVisible())
            front = core.previousApp();
        else
            front = core.environment.windows.activeWindow();
        // No window in front means no application at all, rather than one with empty fields.
        if (!front)
            return std::nullopt;
        MenuSearchCoordinator::FrontApplication app;
        app.pid = front->pid;
        app.window = std::uint32_t(front->id);
        // The name is settled in up to three steps. If this one comes back empty, the window's
        // title is taken, or its class when the title is empty too; an index entry with the
        // matched identifier then replaces either. A window titled "Draft" whose entry is called
        // "Notes" goes from "" to "Draft" to "Notes".
        app.name = shownApplicationName(front->applicationName, core.appScan.identities(), core.appIndex.apps());
        // The settings window is this program too, in a process of its own.
        app.isSelf = front->pid == QCoreApplication::applicationPid() || processRunsThisProgram(front->pid);
        // describe() answers with a list that may be empty or hold an empty place for the window,
        // so both are tested before it is read. Without a description the identifier stays empty,
        // and the index lookup further down matches nothing.
        if (frames)
            if (const auto described = frames->describe({front->id}); !described.empty() && described[0]) {
                const WindowFrames::Description& d = *described[0];
                const ApplicationWindow window{d.window, d.pid, d.instanceName, d.className, d.minimized};
                for (const ApplicationIdentity& identity : core.appScan.identities())
                    if ((d.applicationID && identity.bundleID == *d.applicationID) || windowBelongsTo(window, identity)) {
                        app.bundleID = identity.bundleID;
                        app.iconName = identity.icon;
                        break;
                    }
                if (app.name.isEmpty())
                    app.name = !d.title.isEmpty() ? d.title : d.className;
            }
        // There is no break, so of several entries with the same identifier the last one gives the
        // name. The test for an empty identifier keeps an unmatched window from taking an entry's
        // name.
        for (const AppEntry& entry : core.appIndex.apps())
            if (!app.bundleID.isEmpty() && entry.bundleID == app.bundleID)
                app.name = entry.name;
        return app;
    };
    e.openPalette = [&core](std::optional<QString> query) { core.openPaletteWithQuery(PaletteMode::menuSearch, std::move(query)); };
    e.isShowing = [&core] { return core.isPaletteShowing(PaletteMode::menuSearch); };
    e.paletteInMenuSearch = [&core] { return core.palette.mode() == PaletteMode::menuSearch; };
    e.resetToLauncher = [&core] { core.palette.reset(PaletteMode::launcher); };
    e.hidePalette = [&core] { core.closePalette(true); };
    e.bringBackIfLostKeyboard = [&core] { return bringPaletteBackIfLostKeyboard(core); };
    // The context object is the switcher's last member and so the first destroyed: posted work
    // still waiting is dropped before the coordinator it would call has gone.
    e.post = [context = &m_postContext](std::function<void()> work) { QTimer::singleShot(0, context, std::move(work)); };
    // Reading a menu bar and pressing an item wait on the other program: never on the main thread.
    e.readerOffMainThread = true;
    // A process identifier of zero or less counts as not running, without asking the system.
    e.isRunning = [](std::int64_t pid) { return pid > 0 && processExists(pid); };
    e.showFailure = [&core](const QString& title, const QString& message) {
        core.showNotice(title, message, QStringLiteral("menubar.rectangle"), kit::DialogTone::danger, [] {});
    };
    // The coordinator is handed a reference to the reader, so the reader is made first. It is also
    // declared first in the class, which means it is destroyed after the coordinator.
    m_menuSearchCoordinator = std::make_unique<MenuSearchCoordinator>(menuSearch, *m_menuReader, std::move(e));
    return *m_menuSearchCoordinator;
}

void AppWindowSwitcher::start()
{
    // The subscription is kept with the switcher because the closure uses `this`. It is declared
    // after the coordinators and therefore ends before they are destroyed.
    m_subscriptions.push_back(m_services.settings.navigationEnabled.observe([this](const bool&) {
        coordinator().applySettings();
        menuSearchCoordinator().applySettings();
        m_services.appIndex.setCommandsHidden({CommandID::searchMenuItems}, m_services.settings.navigationEnabled.value());
    }));
    // The current value is applied once by hand. This makes the switcher's coordinator, while menu
    // search's, along with its reader, waits for the first use or the first change of the setting.
    coordinator().applySettings();
    m_services.appIndex.setCommandsHidden({CommandID::searchMenuItems}, m_services.settings.navigationEnabled.value());
}

namespace {

// Through the module, which may let the switcher go before the palette.
std::function<void(const QString&)> windowFilter(std::function<AppWindowSwitcher*()> made)
{
    return [made = std::move(made)](const QString& query) {
        // The switcher is looked up at each keystroke and not made for it: once it has gone, the
        // text is ignored.
        if (AppWindowSwitcher* self = made()) {
            // applyFilter() takes no text of its own, so the query has to be stored before it
            // runs.
            self->session.setQuery(query);
            self->session.applyFilter();
        }
    };
}

std::function<void(const QString&)> menuFilter(std::function<AppWindowSwitcher*()> made)
{
    return [made = std::move(made)](const QString& query) {
        if (AppWindowSwitcher* self = made())
            self->menuSearch.setQuery(query);
    };
}

} // namespace

void AppWindowSwitcher::addPaletteSessions(PaletteSessions& sessions)
{
    sessions.windowSwitch = windowFilter(m_lookup.made);
    sessions.menuSearch = menuFilter(m_lookup.made);
}

// The two filters replace whatever the hooks held, while the three ending hooks are chained: what
// was there before runs first, and still runs when the switcher has gone.
void AppWindowSwitcher::addPaletteHooks(RootPaletteHooks& hooks)
{
    hooks.windowSwitch = windowFilter(m_lookup.made);
    hooks.menuSearch = menuFilter(m_lookup.made);
    // The earlier hook is moved into the closure before the closure is assigned to the same
    // member. Calling the member from inside instead would make it call itself without end.
    hooks.endMenuSearchAndWindowSwitch = [made = m_lookup.made, earlier = std::move(hooks.endMenuSearchAndWindowSwitch)] {
        if (earlier)
            earlier();
        if (AppWindowSwitcher* self = made()) {
            self->session.end();
            self->menuSearch.end();
        }
    };
    // Ends menu search alone and leaves a window switch under way; endWindowSwitch does the
    // opposite.
    hooks.endMenuSearch = [made = m_lookup.made, earlier = std::move(hooks.endMenuSearch)] {
        if (earlier)
            earlier();
        if (AppWindowSwitcher* self = made())
            self->menuSearch.end();
    };
    hooks.endWindowSwitch = [made = m_lookup.made, earlier = std::move(hooks.endWindowSwitch)] {
        if (earlier)
            earlier();
        if (AppWindowSwitcher* self = made())
            self->session.end();
    };
}

// Registers how the two screens are made, not the screens themselves. The factories go through the
// module's lookup instead of `this`, since the palette may outlast the switcher.
void AppWindowSwitcher::registerScreen(PaletteAssembly& assembly)
{
    CoreServices* core = &m_services;
    const auto make = m_lookup.make;
    assembly.screens.registerScreen(PaletteMode::switchWindows, [core, make] {
        WindowSwitchScreenServices services;
        // A plain pointer into the switcher, good only while the switcher lives.
        services.session = &make().session;
        services.palette = &core->palette;
        services.environment = &core->environment.kit;
        services.scheduler = &core->scheduler;
        // Passed as a function, so that building the screen does not make the coordinator; it is
        // looked up at each call.
        services.coordinator = [make]() -> WindowSwitchCoordinator& { return make().coordinator(); };
        return std::make_unique<WindowSwitchScreen>(std::move(services));
    });
    assembly.screens.registerScreen(PaletteMode::menuSearch, [core, make] {
        MenuSearchScreenServices services;
        services.session = &make().menuSearch;
        services.palette = &core->palette;
        services.environment = &core->environment.kit;
        services.scheduler = &core->scheduler;
        services.coordinator = [make]() -> MenuSearchCoordinator& { return make().menuSearchCoordinator(); };
        return std::make_unique<MenuSearchScreen>(std::move(services));
    });
    // A session can change while another screen is up, for example when it is ended; the palette
    // is refreshed only if it is in that session's mode.
    const auto refresh = [core](PaletteMode mode) {
        if (core->palette.mode() == mode)
            core->refreshPalette();
    };
    m_subscriptions.push_back(session.observeChanges([refresh] { refresh(PaletteMode::switchWindows); }));
    m_subscriptions.push_back(menuSearch.observeChanges([refresh] { refresh(PaletteMode::menuSearch); }));
}

void AppWindowSwitcher::paletteDidHide()
{
    // Tests the member instead of calling coordinator(), so hiding the palette doesn't make a
    // coordinator that was not needed before.
    if (m_coordinator)
        m_coordinator->removeReleaseMonitor();
    session.end();
    menuSearch.end();
}

WindowSwitcherFeature::WindowSwitcherFeature(CoreServices& services) : m_services(services) {}

WindowSwitcherFeature::~WindowSwitcherFeature() = default;

// Both functions hold a weak pointer to a small cell with the module's address. The cell is the
// module's last member and goes first, so by the time the switcher is being destroyed with the
// module the lookups already find nothing.
AppWindowSwitcher::Lookup WindowSwitcherFeature::lookup() const
{
    const std::weak_ptr<WindowSwitcherFeature*> weak = m_self;
    AppWindowSwitcher::Lookup found;
    // Null has two causes here: the module has gone, or it is there and holds no switcher, either
    // not made yet or released.
    found.made = [weak]() -> AppWindowSwitcher* {
        const auto self = weak.lock();
        return self ? (*self)->switcherIfMade() : nullptr;
    };
    found.make = [weak]() -> AppWindowSwitcher& {
        const auto self = weak.lock();
        // The function returns a reference and has no way to answer "none", so the program stops
        // here rather than go on with a dangling one.
        if (!self)
            qFatal("the window switcher's screen was asked for after its module had gone");
        return (*self)->switcher();
    };
    return found;
}

// Makes the switcher whenever there is none, which includes after release(). Code that must leave
// a released switcher gone has to use switcherIfMade().
AppWindowSwitcher& WindowSwitcherFeature::switcher()
{
    // The full window frames are preferred and the switcher's own window list stands in when they
    // are missing. With neither, the switcher gets null and its sweep finds no windows.
    if (!m_switcher)
        m_switcher = std::make_unique<AppWindowSwitcher>(
            m_services, lookup(), m_services.environment.windowFrames ? m_services.environment.windowFrames : m_services.environment.switcherWindows,
            m_services.environment.applicationWindows);
    return *m_switcher;
}

void WindowSwitcherFeature::release()
{
    m_switcher.reset();
}

// Stops at the first module of this type and answers with its switcher, or null if it holds none.
// It does not make one.
AppWindowSwitcher* WindowSwitcherFeature::switcherIn(const CoreServicesHost& core)
{
    for (const auto& module : core.features())
        if (const auto* found = dynamic_cast<const WindowSwitcherFeature*>(module.get()))
            return found->switcherIfMade();
    return nullptr;
}

std::vector<FeatureStep> WindowSwitcherFeature::startSteps()
{
    // Its commands follow the navigation setting.
    return {{"windowSwitcher", [this] { switcher().start(); }}};
}

// Registering a screen makes the switcher, as do the start step and the two functions below, so
// these may run in any order.
void WindowSwitcherFeature::registerScreens(PaletteAssembly& assembly)
{
    switcher().registerScreen(assembly);
}

void WindowSwitcherFeature::addPaletteSessions(PaletteSessions& sessions)
{
    switcher().addPaletteSessions(sessions);
}

void WindowSwitcherFeature::addPaletteHooks(RootPaletteHooks& hooks)
{
    switcher().addPaletteHooks(hooks);
}

void WindowSwitcherFeature::fillTables(FeatureTables& tables)
{
    // A link's text is the query of the menu search or the switcher.
    for (const CommandID command : {CommandID::searchMenuItems, CommandID::switchWindows})
        tables.linkTexts[command] = [this, command](const QString& text) {
            // The setting is read at each link, not when the tables are filled, so switching
            // navigation off takes effect at once.
            if (!m_services.settings.navigationEnabled.value())
                m_services.showFailure(QCoreApplication::translate("WindowSwitcher", "Navigation is turned off in Settings."));
            else if (command == CommandID::searchMenuItems)
                switcher().menuSearchCoordinator().open(text);
            else
                switcher().coordinator().open(text);
        };
    // Each run opens the switcher or moves its selection.
    for (const auto& [command, reverse] : {std::pair{CommandID::switchWindows, false}, std::pair{CommandID::switchWindowsBackwards, true}})
        tables.commands[command] = [this, reverse] {
            if (!m_services.settings.navigationEnabled.value())
                return m_services.showFailure(QCoreApplication::translate("WindowSwitcher", "Navigation is turned off in Settings."));
            // Either source of windows is enough, the same pair switcher() chooses from. It is
            // tested before the switcher is asked for, so the user gets a reason instead of an
            // empty list.
            if (!m_services.environment.windowFrames && !m_services.environment.switcherWindows)
                return m_services.showFailure(isWaylandDesktopSession() ? windowsUnavailableReason()
                                                                        : QStringLiteral("Switching windows needs an X11 desktop."));
            switcher().coordinator().handleHotKey(reverse);
        };
    tables.commands[CommandID::searchMenuItems] = [this] {
        if (!m_services.settings.navigationEnabled.value())
            return m_services.showFailure(QCoreApplication::translate("WindowSwitcher", "Navigation is turned off in Settings."));
        // Which app is in front is the compositor's secret in a Wayland session without an IPC.
        if (isWaylandDesktopSession() && !m_services.environment.windowFrames)
            return m_services.showFailure(waylandFrontAppUnavailableReason());
        // Under GNOME only an X11 program in front is named, through XWayland.
        if (const auto reason = waylandFrontMenusUnreadableReason()) {
            const bool visible = m_services.isPaletteVisible();
            // Picks the window as frontApplication does: the one the palette came up over, or else
            // the active one. If a window is known, the command goes on in spite of the reason;
            // only with none is the reason shown.
            if (!(visible ? m_services.previousApp() : m_services.environment.windows.activeWindow()))
                return m_services.showFailure(*reason);
        }
        // None opens menu search without a query, whereas a link passes its text even when that is
        // empty.
        switcher().menuSearchCoordinator().open(std::nullopt);
    };
}

// Other modes pass through without making the switcher.
void WindowSwitcherFeature::paletteScreenOpening(PaletteMode mode)
{
    // The windows are swept, or the menu bar of the program in front is read, before the
    // screen shows: also when the palette comes back on a screen it was left on.
    if (mode == PaletteMode::switchWindows)
        switcher().coordinator().refresh();
    else if (mode == PaletteMode::menuSearch)
        switcher().menuSearchCoordinator().refresh();
}

// A switcher that was not made, or has been released, is left alone: asking switcher() here would
// make one just to end its sessions.
void WindowSwitcherFeature::paletteDidHide()
{
    // Hiding the palette ends its run.
    if (m_switcher)
        m_switcher->paletteDidHide();
}

// After this step the palette's hooks find no switcher and run only the hooks chained before them.
std::vector<FeatureStep> WindowSwitcherFeature::teardownSteps()
{
    return {{"windowSwitcher", [this] { release(); }}};
}

} // namespace kv
