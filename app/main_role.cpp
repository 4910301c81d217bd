#include "app/main_role.h"
#include "app/kernel/gnome_centred_windows.h"
#include "app/kernel/wayland_frame_settling.h"
#include "app/kernel/wayland_keyboard_focus.h"
#include "app/features/updates.h"

#include "platform/store_damage.h"
#include "settings/store_damage_window.h"
#include "platform/hyper_keymap.h"
#include "platform/async.h"
#include "platform/memory_advice.h"
#include "platform/session_state.h"
#include "platform/linux/linux_permission_probes.h"
#include "platform/reduce_motion.h"
#include "app/features/built_in_commands.h"
#include "app/features/language.h"
#include "app/features/onboarding.h"

#include "app/kernel/app_core.h"
#include "core/installed_app.h"
#include "core/launched_executable.h"
#include "core/signposts.h"
#include "app/command_line.h"
#include "app/kernel/instance_channel.h"
#include "palette/core/palette_window_controller.h"
#include "app/kernel/menu_bar_items.h"
#include "launcher/app_index.h"
#include "app/features/window_management_commands.h"
#include "system/system_action.h"
#include "launcher/apps/launcher_coordinator.h"
#include "launcher/ui/panel_animation.h"
#include "settings/app_language.h"
#include "settings/appearance_mode.h"
#include "settings/settings_file_switch.h"
#include "settings/link/settings_request.h"
#include "settings/link/ui/application_appearance.h"
#include "palette/kit/hud_presenter.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/kit_settings_binding.h"
#include "palette/kit/ui/message_box_symbols.h"
#include "palette/kit/message_hud.h"
#include "palette/kit/panel_transition.h"
#include "palette/kit/ui/dialog_panel.h"
#include "palette/kit/ui/kit_widget.h"
#include "platform/paste_keystroke.h"
#include "platform/pasteboard.h"
#include "platform/toolkit_input.h"
#include "platform/user_idle.h"
#include "platform/startup_notification.h"
#include "platform/bus_activation.h"
#include "platform/clock.h"
#include "platform/application_windows.h"
#include "platform/window_frames.h"
#include "platform/appearance.h"
#include "platform/floating_window_state.h"
#include "platform/hot_key_backends.h"
#include "platform/memory/memory_application_windows.h"
#include "platform/memory/memory_window_system.h"
#include "platform/linux/autostart_login_item.h"
#include "platform/linux/build_tree_desktop_entry.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "platform/desktop_session.h"
#include "platform/linux/wayland_session.h"
#include "platform/linux/kwin_script_toplevels.h"
#include "platform/linux/wlr_foreign_toplevels.h"
#include "platform/desktop_shortcut_guidance.h"
#include "platform/linux/desktop_notification_messages.h"
#include "platform/linux/gnome_shell_overview.h"
#include "platform/linux/sway_ipc.h"
#include "platform/linux/sway_windows.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/x11_window_element.h"
#include "platform/linux/xwayland_window_system.h"
#include "platform/text_input_backends.h"
#include "snippets/injection/qt_pasteboard_access.h"
#include "platform/paths.h"
#include "platform/scheduler.h"
#include "platform/session_bus.h"
#include "platform/termination_signals.h"
#include "platform/wayland_facilities.h"
#include "platform/window_system.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QLoggingCategory>
#include <QProcess>
#include <QCursor>
#include <QScopeGuard>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>

#include <vector>

namespace kv {

Q_LOGGING_CATEGORY(lcMainRole, "com.kestrova.main")

namespace {

// The search rows the expanded palette's first list reads that never change in a process: the
// built-in commands', and the search profiles of the window commands (as the two settings
// list them) and of the system actions, which the list then finds made. On a worker.
void prepareLauncherRows(bool windowManagement, bool windowCommandsListed)
{
    AppIndex::prepareCommandRows();
    (void)AppEntry::withSearchProfiles(AppWindowCommands::launcherEntries(windowManagement, windowCommandsListed));
    (void)AppEntry::withSearchProfiles(systemActionEntries());
}

// How long quitting may wait for work that must end first.
constexpr std::chrono::seconds kShutdownDeadline{5};
// After that, how long the stores have to write what they hold as they go, and the rest of the
// exit to end; past it the process ends without waiting for a worker that never returns.
constexpr std::chrono::seconds kExitAfterShutdown{5};
// What a main thread held when a signal came has to reach the quit, before the quit's own bound
// counts.
constexpr std::chrono::seconds kSignalQuitGrace{5};

// The desktop's light or dark preference, asked of the portal once the start's steps have run
// (after the palette's first frame when the start shows it): the session bus is still being
// connected while the program starts, asking waits on the bus for replies, and the portal's
// answer comes later anyway. Until then "system" follows the palette the program started with.
class PortalAppearanceAfterStart final : public SystemAppearance {
public:
    void ask()
    {
        m_portal = SystemAppearance::portal();
        m_forward = m_portal->observe([this](SystemColorScheme scheme) { m_observers.notify(scheme); });
        if (const auto scheme = m_portal->colorScheme())
            m_observers.notify(*scheme);
    }
    std::optional<SystemColorScheme> colorScheme() const override
    {
        return m_portal ? m_portal->colorScheme() : std::nullopt;
    }
    Subscription observe(std::function<void(SystemColorScheme)> callback) override
    {
        return m_observers.add(std::move(callback));
    }

private:
    std::unique_ptr<SystemAppearance> m_portal;
    Subscription m_forward;
    ObserverList<SystemColorScheme> m_observers;
};

// The login session's state from logind, watched once the start's steps have run: the watch
// connects to the system bus, which the first frame does not wait for. Until then the session
// counts as awake, unlocked and active, as it does until logind's first answer arrives.
class LogindSessionStateAfterStart final : public SessionStateSource {
public:
    void watch()
    {
        m_logind = SessionStateSource::logind();
        m_forward = m_logind->observe([this] { m_observers.notify(); });
    }
    SessionState state() const override { return m_logind ? m_logind->state() : SessionState{}; }
    Subscription observe(std::function<void()> callback) override { return m_observers.add(std::move(callback)); }

private:
    std::unique_ptr<SessionStateSource> m_logind;
    Subscription m_forward;
    ObserverList<> m_observers;
};

// The screen the core's HUD and dialogs appear on: the one under the pointer when the palette
// opens there, else the primary one.
std::optional<QRect> mainRoleVisibleFrame(const AppSettings* settings)
{
    QScreen* screen = nullptr;
    if (settings && settings->openOnCursorScreen.value())
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        return screen->availableGeometry();
    return std::nullopt;
}

// Starts the program again once this process has gone (a second instance started earlier would
// only hand over to this one): the shell waits for this process to end, so it is started before
// the quit, while the user can still be told that it failed. The path is an argument of the
// waiting shell, never part of its command text. False when the shell did not start.
bool startRelaunchAfterExit(const std::string& executable)
{
    const QString script = QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\"");
    const bool started = QProcess::startDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), script, QStringLiteral("kestrova-relaunch"), QString::number(QCoreApplication::applicationPid()),
         QString::fromStdString(executable)});
    if (!started)
        qCWarning(lcMainRole) << "could not start the relaunch";
    return started;
}

} // namespace

namespace {

constexpr int kWindowIconSizes[] = {16, 22, 24, 32, 48, 64, 128};

// Any thread: the images are decoded here, not when a window first asks for the icon.
std::vector<QImage> windowIconImages()
{
    std::vector<QImage> images;
    for (const int size : kWindowIconSizes)
        if (QImage image(QStringLiteral(":/kestrova/icons/%1x%1/apps/com.lornquist.kestrova.png").arg(size)); !image.isNull())
            images.push_back(std::move(image));
    return images;
}

void setWindowIconFrom(const std::vector<QImage>& images)
{
    QIcon windowIcon;
    for (const QImage& image : images)
        windowIcon.addPixmap(QPixmap::fromImage(image));
    QApplication::setWindowIcon(windowIcon);
}

} // namespace

void setProgramWindowIcon()
{
    setWindowIconFrom(windowIconImages());
}

namespace {

// A fresh install writes it whole and flushed to disk, milliseconds the first-run window's first
// frame need not wait for.
void writeStoreFolderReadmeOffMain(QObject& context, QString folder, QString settingsFile)
{
    runOffMain(&context, [folder = std::move(folder), settingsFile = std::move(settingsFile)] {
        writeStoreFolderReadme(folder, settingsFile);
    }, [] {});
}

} // namespace

void setProgramWindowIconOffMain(QObject* context)
{
    runOffMain(context, [] { return windowIconImages(); },
               [](std::vector<QImage> images) { setWindowIconFrom(images); });
}

int runMainRole(QApplication& app, X11SessionOpening& x11Opening, QuicklinkLibraryOpening* quicklinks)
{
    const Paths paths = Paths::fromEnvironment();
    const CommandLine commandLine = CommandLine::parse(app.arguments().mid(1), DeepLink::configuredScheme());
    const auto* request = std::get_if<CommandLine::Run>(&commandLine.request);
    const QStringList urls = request ? request->links : QStringList{};
    // What `toggle`, `show` or `hide` asked of the palette; none when no such word was given.
    const bool paletteAsked = request && request->palette.has_value();
    const bool paletteHideAsked = paletteAsked && *request->palette == PaletteCommand::hide;
    QStringList handOver = urls;
    if (paletteAsked)
        handOver << CommandLine::handOverLine(*request->palette);

    std::unique_ptr<InstanceChannel> channel;
    if (auto socketPath = InstanceChannel::socketPathFor(paths)) {
        InstanceChannel::Start start = InstanceChannel::settle(*socketPath, handOver);
        if (start.outcome == InstanceChannel::Start::Outcome::handedOver) {
            qCInfo(lcMainRole) << "handed over to the running instance";
            return 0;
        }
        if (start.outcome == InstanceChannel::Start::Outcome::failed) {
            qCWarning(lcMainRole).noquote() << start.message;
            return 1;
        }
        channel = std::move(start.channel);
        if (channel)
            channel->keepLockUntilExit();
        else
            qCWarning(lcMainRole) << "runs without single-instance hand-over:" << start.message;
    } else {
        qCWarning(lcMainRole) << "runs without single-instance hand-over:" << socketPath.error();
    }

    // Only the instance that runs: a start that handed its links over has no use for the bus.
    connectSessionBusInBackground();
    // What the program keeps is the user's alone, also in folders an older version made open.
    for (const QString& folder : {paths.applicationSupport(), paths.caches()})
        if (auto made = ensureOwnPrivateDirectory(folder); !made)
            qCWarning(lcMainRole).noquote() << made.error();
    QtScheduler scheduler(&app);
    const QString defaultsPath = FileUserDefaults::pathForDomain(paths, QStringLiteral("com.lornquist.kestrova"));
    FileUserDefaults defaults(defaultsPath, scheduler);
    writeStoreFolderReadmeOffMain(app, QFileInfo(defaultsPath).absolutePath(), settingsFileURL(paths, std::nullopt));
    // Before the first window or text: this process's texts come in the chosen language.
    const AppLanguage language = applyInterfaceLanguageToProcess(defaults);
    const std::string executable = LaunchedExecutable::ownExecutablePath();
    AutostartLoginItem loginItem(paths, executable.empty() ? QStringLiteral("kestrova")
                                                            : InstalledApp::launchPath(QString::fromStdString(executable),
                                                                                       InstalledApp::running()));
    loginItem.upgradeEarlierEntry();
    // GNOME Shell names a window by the desktop entry its application id finds; a copy run from
    // its build tree has none, and the top bar showed "com.lornquist.kestrova".
    if (!executable.empty() && !InstalledApp::running() && qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME"), Qt::CaseInsensitive)) {
        const QString path = QString::fromStdString(executable);
        const bool packaged = path.startsWith(QStringLiteral("/usr/")) || path.startsWith(QStringLiteral("/bin/"));
        const QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
        if (!packaged)
            if (const auto kept = keepBuildTreeDesktopEntry(
                    paths, (dirs.isEmpty() ? QStringLiteral("/usr/local/share:/usr/share") : dirs).split(QLatin1Char(':'), Qt::SkipEmptyParts), path);
                !kept)
                qCWarning(lcMainRole).noquote() << "the build tree's desktop entry could not be written:" << kept.error();
    }
    std::unique_ptr<X11Session> x11;
    if (auto session = x11Opening.take())
        x11 = std::move(*session);
    else
        qCWarning(lcMainRole) << "no X11 session:" << session.error();
    // A Wayland session: a connection of our own to the compositor, whose protocols the
    // clipboard and typing backends probe for.
    std::unique_ptr<WaylandSession> wayland;
    if (currentSessionKind() == SessionKind::wayland) {
        if (auto session = WaylandSession::open())
            wayland = std::move(*session);
        else
            qCWarning(lcMainRole).noquote() << "no Wayland connection:" << session.error();
    }
    // Snippets: typed keywords, synthetic keys and the clipboard they borrow. Made first: the
    // secure-input source follows password fields through its text backend.
    TextInputBackends textInput = makeTextInputBackends(x11.get(), wayland.get());
    HotKeyBackends hotKeyBackends = makeHotKeyBackends(
        x11.get(), shortcutProgram(QString::fromStdString(executable), qEnvironmentVariable("PATH")), textInput.accessibleText.get());
    QtPasteboardAccess snippetPasteboard;
    std::unique_ptr<WindowSystem> windows;
    std::unique_ptr<ApplicationWindows> applicationWindows;
    std::unique_ptr<FloatingWindowState> floating;
    // The clipboard history's clipboard and paste keystroke (in-memory stand-ins without X11).
    std::unique_ptr<Pasteboard> pasteboard;
    std::unique_ptr<PasteKeystroke> pasteKeystroke;
    std::unique_ptr<UserIdle> userIdle;
    // Window management: other programs' frames through the window manager.
    std::unique_ptr<WindowFrames> windowFrames;
    // In a Wayland session other programs' windows are the compositor's alone: sway hands them
    // over its IPC socket; XWayland would show only the X11 ones.
    std::shared_ptr<SwayIpc> sway;
    if (isWaylandDesktopSession()) {
        if (const auto socket = SwayIpc::socketPathFromEnvironment()) {
            if (auto connected = SwayIpc::connect(*socket))
                sway = std::move(*connected);
            else
                qCWarning(lcMainRole).noquote() << "no window management through sway:" << connected.error();
        }
    }
    // Messages and the dictation panel take no keyboard from the window in front, and sit where
    // the program puts them.
    std::shared_ptr<SwayUnfocusedWindows> swayMessages;
    if (sway && QGuiApplication::platformName() == QLatin1StringView("wayland")) {
        if (auto installed = SwayUnfocusedWindows::install(sway, QGuiApplication::desktopFileName())) {
            swayMessages = std::move(*installed);
            kit::setUnfocusedWindows({QGuiApplication::desktopFileName(),
                                      [messages = std::weak_ptr(swayMessages)](const QString& appID, const QRect& frame) {
                                          if (const auto alive = messages.lock())
                                              alive->place(appID, frame);
                                      }});
        } else {
            qCWarning(lcMainRole).noquote() << "messages may take the keyboard: sway refused its rule:" << installed.error();
        }
    }
    if (sway)
        windowFrames = makeSwayWindowFrames(sway);
    else if (x11 && !isWaylandDesktopSession())
        windowFrames = WindowFrames::x11(*x11);
    // In a Wayland session the clipboard comes through the compositor's data control where it
    // offers it, else through XWayland's, else only our own copies are kept; keys go through
    // its virtual keyboard or are refused (textInput.keys says why).
    std::optional<QString> clipboardLimitation;
    if (wayland) {
        pasteboard = Pasteboard::wayland(*wayland);
        pasteKeystroke = PasteKeystroke::through(*textInput.keys);
    }
    if (x11) {
        if (!pasteboard)
            pasteboard = Pasteboard::x11(*x11);
        if (!pasteKeystroke)
            pasteKeystroke = PasteKeystroke::x11(*x11);
        userIdle = UserIdle::x11(*x11);
    }
    // The palette is the toolkit's X11 window only where the toolkit runs on X11 itself.
    std::unique_ptr<ToolkitInput> toolkitInput;
    if (x11 && QGuiApplication::platformName() == QLatin1StringView("xcb"))
        toolkitInput = ToolkitInput::x11(*x11);
    if (currentSessionKind() == SessionKind::wayland && !pasteboard)
        clipboardLimitation = waylandClipboardUnavailableReason();
    const auto toolkitScreens = [] {
        std::vector<DesktopScreen> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens.push_back({screen->geometry(), screen->availableGeometry(), screen->name(), screen == QGuiApplication::primaryScreen()});
        return screens;
    };
    // Qt's windows on the compositor are no X11 windows, even where XWayland runs: the palette
    // is placed, stacked and watched by the compositor then, and X11 calls on it would miss.
    const bool windowsOnWayland = QGuiApplication::platformName() == QLatin1StringView("wayland");
    // No window is hidden while the compositor's answer to its last frame is on its way; before
    // the program's first window, and gone after its last.
    const std::unique_ptr<WaylandFrameSettling> frameSettling = windowsOnWayland ? WaylandFrameSettling::install() : nullptr;
    if (x11 && !windowsOnWayland) {
        // Screens in Qt's logical pixels, where the palette is placed (QT_SCALE_FACTOR, DPI).
        windows = WindowSystem::x11(*x11, [](QPoint screenTopLeft) {
            for (const QScreen* screen : QGuiApplication::screens())
                if (screen->geometry().topLeft() == screenTopLeft)
                    return screen->devicePixelRatio();
            return qApp->devicePixelRatio();
        });
        applicationWindows = ApplicationWindows::x11(*x11);
        floating = FloatingWindowState::x11(*x11);
    } else {
        auto memoryWindows = std::make_unique<MemoryWindowSystem>();
        // The palette's size follows the screen it opens on, which may have been plugged in
        // after the start: the compositor tells Qt its outputs as they come.
        memoryWindows->liveScreens = toolkitScreens;
        if (shortcutDesktopFromEnvironment() == ShortcutDesktop::gnome)
            memoryWindows->leaveOverview = [] { leaveGnomeShellOverview(QDBusConnection::sessionBus()); };
        windows = std::move(memoryWindows);
        applicationWindows = std::make_unique<MemoryApplicationWindows>(); // no other programs' windows to list
    }
    // Other wlroots compositors list their windows through the foreign-toplevel protocol: no
    // geometry there, but which window has the keyboard, to hand it back and to paste into.
    std::shared_ptr<ForeignToplevels> toplevels;
    if (wayland && isWaylandDesktopSession()
        && waylandFacilitiesOf(wayland.get(), sway != nullptr, x11 != nullptr).windows == WaylandFacilities::Windows::toplevelList)
        toplevels = ForeignToplevels::open(*wayland, QGuiApplication::desktopFileName());
    // KWin keeps its window list to Plasma's shell, but runs a script of ours that reports it,
    // frames too, and moves the windows as asked.
    if (!toplevels && !sway && isWaylandDesktopSession() && !paths.runtimeDir().isEmpty()) {
        KWinWindows kwin = openKWinScriptWindows(QDBusConnection::sessionBus(), paths.runtimeDir() + QStringLiteral("/com.lornquist.kestrova/kwin"),
                                                 QGuiApplication::desktopFileName(), [toolkitScreens](const QRect& frame) {
                                                     return toolkitScreenNameOf(frame, toolkitScreens());
                                                 });
        toplevels = std::move(kwin.toplevels);
        if (!windowFrames)
            windowFrames = std::move(kwin.frames);
        // Messages and the dictation panel take no keyboard from the window in front here
        // either: KWin's script hands it back as they map, and puts them where the program
        // places them.
        if (toplevels && QGuiApplication::platformName() == QLatin1StringView("wayland"))
            kit::setUnfocusedWindows({QGuiApplication::desktopFileName(),
                                      [windows = std::weak_ptr(toplevels)](const QString& appID, const QRect& frame) {
                                          const auto alive = windows.lock();
                                          const QScreen* screen = QGuiApplication::screenAt(frame.center());
                                          if (!screen)
                                              screen = QGuiApplication::primaryScreen();
                                          if (alive && screen)
                                              alive->placeOwnUnfocused(appID, frame, screen->geometry());
                                      }});
    }
    std::unique_ptr<WindowFrames> toplevelFrames = toplevels ? makeForeignToplevelWindowFrames(toplevels) : nullptr;
    // Tells the window system below of our windows' keyboard (under GNOME); gone before it.
    QObject ownKeyboardWatch;
    if (sway) {
        windows = makeSwayWindowSystem(sway);
        applicationWindows = makeSwayApplicationWindows(sway);
    } else if (toplevels) {
        windows = makeForeignToplevelWindowSystem(toplevels, toolkitScreens);
        applicationWindows = makeForeignToplevelApplicationWindows(toplevels);
    } else if (x11 && isWaylandDesktopSession()
               && waylandFacilitiesOf(wayland.get(), false, true).windows == WaylandFacilities::Windows::xwaylandWindows) {
        // Mutter lends no program its windows, but manages X11 programs' windows on XWayland
        // as any window manager does: the switcher lists and focuses those, and the window
        // commands, layouts and rooms move them. Which one was in front before the palette is
        // XWayland's to say: our own windows are Wayland ones there.
        toplevelFrames = WindowFrames::x11(*x11);
        applicationWindows = ApplicationWindows::x11(*x11);
        if (!windowFrames)
            windowFrames = WindowFrames::xwayland(*x11);
        // (Where Qt itself runs on XWayland, QT_QPA_PLATFORM=xcb, our windows are X11 ones and
        // the X11 window system above names them.)
        if (windowsOnWayland) {
            const auto ownWindowHasKeyboard = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
            auto xwaylandWindows = std::make_unique<XWaylandWindowSystem>(*x11, std::move(windows), ownWindowHasKeyboard);
            QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &ownKeyboardWatch,
                             [front = xwaylandWindows.get()](Qt::ApplicationState state) { front->ownKeyboardChanged(state == Qt::ApplicationActive); });
            windows = std::move(xwaylandWindows);
        }
    } else if (isWaylandDesktopSession()) {
        applicationWindows = std::make_unique<MemoryApplicationWindows>(); // the compositor lists none
    }
    if (!windows)
        windows = std::make_unique<MemoryWindowSystem>();
    if (!applicationWindows)
        applicationWindows = std::make_unique<MemoryApplicationWindows>(); // no other programs' windows to list

    // The message HUD and the dialog of the core.
    const AppSettings* hudSettings = nullptr; // the core's, once it exists
    // Where the desktop names the output the user works on (sway), messages and questions go
    // there: elsewhere they would pull sway's focus over to the first output.
    auto visibleFrame = [&hudSettings, &windows]() -> std::optional<QRect> {
        if (const auto focused = windows->focusedScreen())
            if (const auto screen = screenAt(windows->screens(), focused->center()))
                return screen->availableGeometry;
        return mainRoleVisibleFrame(hudSettings);
    };
    kit::PanelTransition transition(scheduler, SystemClock::instance());
    kit::HUDPresenter hud({kit::HUDAnchor::Kind::edgeInset, kit::messageHUDEdgeInset}, kit::messageHUDDwell,
                          visibleFrame, scheduler, transition);
    kit::MessageHUDController messages(hud, kit::KitEnvironment::shared());
    kit::DialogController dialogs(kit::KitEnvironment::shared(), scheduler, [](bool) {}, visibleFrame);

    AppCoreEnvironment environment{defaults,      loginItem,           scheduler,
                                   SystemClock::instance(), hotKeyBackends, *windows,
                                   *applicationWindows,     kit::KitEnvironment::shared(), paths};
    environment.floating = floating.get();
    environment.quicklinkLibrary = quicklinks;
    // A Wayland compositor draws every window's transparency; on X11 a compositor runs or not.
    // Where it does, glass is painted with alpha and the corners round its cards show what lies
    // behind; elsewhere they would reach the screen black, and windows are filled square.
    // Questions, messages and the dictation panel stay above other windows on every workspace,
    // asked of an X11 window manager; a Wayland compositor takes no such request from a program.
    kit::setFloatingWindowState(floating.get());
    const auto floatingEnds = qScopeGuard([] { kit::setFloatingWindowState(nullptr); });
    kit::setTranslucentWindowsAvailable(windowsOnWayland || (floating && floating->hasCompositor()));
    // Mutter and sway blur no program's window, and KWin only those that ask it to through a
    // protocol of its own (which Qt 6.4 does not speak on Wayland) or a window property the
    // program does not set on X11: there the glass is opaque, or the window behind would show
    // through its text.
    const ShortcutDesktop shortcutDesktop = shortcutDesktopFromEnvironment();
    kit::setDesktopBlursBehindWindows(shortcutDesktop == ShortcutDesktop::other);
    // The compositor's own word on the keyboard, which the palette needs where Qt merges a
    // keyboard that came and went into nothing.
    const std::unique_ptr<WaylandKeyboardFocus> keyboardFocus =
        windowsOnWayland ? WaylandKeyboardFocus::onToolkitConnection() : nullptr;
    // Mutter places the palette itself: centred, once GNOME's shell protocol calls it a dialog.
    std::unique_ptr<GnomeCentredWindows> centredWindows =
        windowsOnWayland && shortcutDesktop == ShortcutDesktop::gnome ? GnomeCentredWindows::onToolkitConnection() : nullptr;
    if (centredWindows) {
        kit::setCentreShownPanel([windows = centredWindows.get()](QWidget* panel) { windows->centre(panel->windowHandle()); });
        // Without its fractional scaling Mutter lays its screens out in pixels, which Qt passes
        // on, while windows keep their size in points: the palette's height is chosen from the
        // screen in points. Asked without waiting; the answer comes long before a user's first
        // show.
        QDBusMessage state = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.DisplayConfig"), QStringLiteral("/org/gnome/Mutter/DisplayConfig"),
                                                            QStringLiteral("org.gnome.Mutter.DisplayConfig"), QStringLiteral("GetCurrentState"));
        auto* asked = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(state, 10000), qApp);
        QObject::connect(asked, &QDBusPendingCallWatcher::finished, qApp, [](QDBusPendingCallWatcher* answer) {
            answer->deleteLater();
            const QDBusMessage reply = answer->reply();
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 4)
                return;
            // The properties' layout mode: 1 logical, 2 physical.
            const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().at(3));
            kit::setCentringScreensInPixels(properties.value(QStringLiteral("layout-mode")).toUInt() == 2);
        });
    }
    const auto centringEnds = qScopeGuard([] {
        kit::setCentreShownPanel({});
        kit::setCentringScreensInPixels(false);
    });
    // Startup notification goes where the launched programs' windows go: the X server, or the
    // Wayland compositor of a Wayland desktop.
    if (x11 && !isWaylandDesktopSession())
        environment.startupNotification = StartupNotification::x11(*x11);
    else if (wayland && isWaylandDesktopSession())
        environment.startupNotification = StartupNotification::wayland(*wayland);
    environment.busActivator = BusApplicationActivator::sessionBus();
    environment.launchOutput = defaultLaunchOutputPlaces();
    environment.switcherWindows = toplevelFrames.get();
    // AI providers: secrets live in the session's keyring, never in a file.
    // Shared, so that a keyring call still waiting as the quit ends keeps it.
    const auto secrets = std::make_shared<QtKeychainSecretStore>();
    environment.secrets = secrets.get();
    environment.pasteboard = pasteboard.get();
    environment.pasteKeystroke = pasteKeystroke.get();
    environment.toolkitInput = toolkitInput.get();
    environment.clipboardLimitation = clipboardLimitation;
    environment.userIdle = userIdle.get();
    environment.keywordKeys = textInput.keywordKeys.get();
    environment.keySynthesizer = textInput.keys.get();
    environment.snippetPasteboard = &snippetPasteboard;
    environment.accessibleText = textInput.accessibleText.get();
    environment.windowFrames = windowFrames.get();
    // Hyper key: the chosen key is changed in this X server's keymap.
    std::unique_ptr<HyperKeymap> hyperKeymap = x11 ? HyperKeymap::x11(*x11) : nullptr;
    environment.hyperKeymap = hyperKeymap.get();
    LogindSessionStateAfterStart sessionState;
    environment.sessionState = &sessionState;
    if (x11) {
        environment.primarySelection = [] { return x11PrimarySelectionText(); };
        environment.primarySelectionOwnerPid = [] { return x11PrimarySelectionOwnerPid(); };
    }
    // GNOME Shell on Wayland gives each new window of a program the keyboard, from whichever
    // program the user is typing in, whatever the window asks (no focus, a tooltip's type): the
    // messages go to its notification banners there, which take none.
    std::unique_ptr<DesktopNotificationMessages> notificationMessages;
    if (windowsOnWayland && isWaylandDesktopSession() && shortcutDesktopFromEnvironment() == ShortcutDesktop::gnome)
        notificationMessages = std::make_unique<DesktopNotificationMessages>(QDBusConnection::sessionBus());
    environment.showMessage = [&messages, banners = notificationMessages.get()](const QString& message, kit::DialogTone tone) {
        // A refusal goes to the journal too, where a user asking for help finds what the HUD said.
        if (tone == kit::DialogTone::danger)
            qCInfo(lcMainRole).noquote() << "said:" << message;
        // Where no notification server takes it, the message is shown as elsewhere.
        if (banners)
            banners->show(message, [&messages, message, tone] { messages.show(message, tone); });
        else
            messages.show(message, tone);
    };
    // A preferences save that fails leaves the changes only in memory; the user is told, and
    // the save is tried again on its own.
    defaults.onSaveFailed = [showMessage = environment.showMessage](const QString& reason) {
        showMessage(QCoreApplication::translate("MainRole", "Couldn't save your settings (%1). Kestrova keeps them and tries "
                                                            "again; check that your home folder has space and can be written.")
                        .arg(reason),
                    kit::DialogTone::danger);
    };
    struct ForgetSaveFailures {
        FileUserDefaults& defaults;
        ~ForgetSaveFailures() { defaults.onSaveFailed = {}; }
    } forgetSaveFailures{defaults};
    // --- Quick actions: the progress message of a run, with its Cancel button.
    environment.showProgress = [&messages, banners = notificationMessages.get()](const QString& message, std::function<void()> onCancel) {
        if (banners)
            banners->showProgress(message, std::move(onCancel), [&messages, message](std::function<void()> cancel) {
                messages.showProgress(message, std::move(cancel));
            });
        else
            messages.showProgress(message, std::move(onCancel));
    };
    environment.dismissProgress = [&hud, banners = notificationMessages.get()] {
        // Both: a progress no notification server took is on the HUD.
        if (banners)
            banners->dismissProgress();
        hud.dismissNow();
    };
    // There the room HUD's badge says the room's name as a message instead.
    if (!notificationMessages)
        environment.presentHUD = [&hud](QWidget* view) { hud.present(view, std::nullopt, true, false); };
    else
        environment.keyboardFreeNotice = [] {
            auto banner = std::make_shared<DesktopNotificationMessages>(QDBusConnection::sessionBus());
            banner->progressStaysOnScreen = true;
            auto notice = std::make_unique<AppCoreEnvironment::KeyboardFreeNotice>();
            notice->show = [banner](const QString& text, std::function<void()> onCancel, std::function<void()> undelivered) {
                banner->showProgress(text, std::move(onCancel), [undelivered = std::move(undelivered)](std::function<void()>) {
                    if (undelivered)
                        undelivered();
                });
            };
            notice->dismiss = [banner] { banner->dismissProgress(); };
            return notice;
        };
    environment.presentDialog = [&dialogs](kit::DialogRequest question, std::function<void(int)> answer) {
        dialogs.present(question, std::move(answer));
    };
    environment.dismissDialog = [&dialogs] { dialogs.dismiss(); };
    std::function<void()> quitForRelaunch; // the quit below, once it exists
    if (!executable.empty())
        environment.relaunch = [&quitForRelaunch, &executable] {
            // An installation starts through its link, which names the version in place when the
            // shell gets to it (an update installed at quit included).
            const auto installed = InstalledApp::running();
            if (!startRelaunchAfterExit(installed ? (installed->prefix() + QStringLiteral("/bin/kestrova")).toStdString()
                                                  : executable))
                return false;
            if (quitForRelaunch)
                quitForRelaunch();
            return true;
        };
    environment.quit = [&quitForRelaunch] {
        // After the command that asked has returned, as the Quit item does.
        QTimer::singleShot(0, [&quitForRelaunch] {
            if (quitForRelaunch)
                quitForRelaunch();
        });
    };
    // The first-run flow: the input-control probe, and the desktop's wish for less motion.
    const bool keysAvailable = keysReachOtherApps(x11.get(), wayland.get());
    LinuxPermissionProbes permissions(keysAvailable, keysAvailable ? QString() : keysUnavailableReason(x11 != nullptr));
    permissions.setAccessibilityAskedAtFirstUse(keysAskedAtFirstUseNote(wayland.get()));
    environment.permissions = &permissions;
    // Dictation: hold to talk needs the X server to report a held key without repeats.
    environment.detectableAutoRepeat = [session = x11.get()] { return session && session->hasDetectableAutoRepeat(); };
    environment.keysUnavailableReason = [hasX11 = x11 != nullptr] { return keysUnavailableReason(hasX11); };
    // Asked of the portal once the event loop runs, so the start never waits for the bus.
    struct PortalReduceMotionAfterStart final : ReduceMotionPreference {
        std::unique_ptr<ReduceMotionPreference> portal;
        bool reducesMotion() const override { return portal && portal->reducesMotion(); }
    } reduceMotion;
    environment.reduceMotion = &reduceMotion;
    AppCore* onboardingCore = nullptr; // the core below, once it exists
    environment.startOnboarding = [&onboardingCore] {
        if (onboardingCore)
            onboardingCore->feature<OnboardingFeature>().coordinator().start();
    };
    // --- Updates: a staged update takes the installation's place as the program quits.
    AppCore* coreForUpdate = nullptr;
    environment.finishUpdate = [&coreForUpdate](std::function<void()> finished) {
        if (coreForUpdate)
            if (auto* updates = coreForUpdate->findFeature<UpdatesFeature>())
                updates->installStagedUpdate();
        finished();
    };
    // --- end Updates ---
    // Jobs still on the shared pool or on threads of their own as the program goes (a server's
    // keyring record, an icon still queued, a command's output still read) use the keyring store
    // and the backends above: they end, within the quit's bound, after the core and before those go.
    const auto poolBeforeBackends = qScopeGuard([] { waitForBackgroundWork(quitWaitDeadline(std::chrono::seconds(2))); });
    AppCore core(std::move(environment));
    // A dialog asked while the palette shows belongs to it, so a compositor stacks it above.
    dialogs.transientParent = [&core]() -> QWindow* {
        const PalettePanelHost* panel = core.windowController().panel();
        if (!panel || !panel->isVisible())
            return nullptr;
        const QWidget* widget = QWidget::find(WId(panel->windowId()));
        return widget ? widget->windowHandle() : nullptr;
    };
    struct ForgetTransientParent {
        kit::DialogController& dialogs;
        ~ForgetTransientParent() { dialogs.transientParent = {}; }
    } forgetTransientParent{dialogs};
    onboardingCore = &core;
    coreForUpdate = &core;
    core.feature<LanguageFeature>().launchLocalization = QString::fromLatin1(rawValue(language).data());
    hudSettings = &core.settings;
    // The whole application and the kit's views follow the appearance, the interface size and
    // the animations setting, from the start and on every change.
    PortalAppearanceAfterStart desktop;
    AppearanceMode appearance(core.settings, desktop, QApplication::palette().color(QPalette::Window));
    ApplicationAppearance::setMessageBoxSymbols(kit::messageBoxSymbol);
    ApplicationAppearance applicationAppearance(appearance.isDark());
    kit::KitSettingsBinding kitSettings(kit::KitEnvironment::shared(), core.settings.interfaceSize,
                                        core.settings.animationsEnabled, appearance.isDark());
    // The panels' animation behaviour follows the same setting, once now and after every
    // change, in a task of its own so that it reads the stored value.
    applyAnimationsSetting(core.settings.animationsEnabled.value());
    QObject panelAnimationRule;
    const Subscription panelAnimations = core.settings.animationsEnabled.observe([&panelAnimationRule, &core](const bool&) {
        QTimer::singleShot(0, &panelAnimationRule,
                           [&core] { applyAnimationsSetting(core.settings.animationsEnabled.value()); });
    });
    // The HUD and dialogs outlive the core; they stop reading its settings before it goes.
    struct ForgetCoreSettings {
        const AppSettings*& settings;
        ~ForgetCoreSettings() { settings = nullptr; }
    } forgetCoreSettings{hudSettings};

    for (const QString& url : urls)
        core.route(DeepLink::urlFromText(url));
    if (channel) {
        channel->openLink = [&core](const QString& url) {
            // The link itself is the user's text and stays out of the log.
            qCInfo(lcMainRole) << "a link arrived from another start";
            bool taken = false;
            core.runHoldingTypedKeys([&] { taken = core.route(DeepLink::urlFromText(url)); });
            return taken;
        };
        QObject::connect(channel.get(), &InstanceChannel::reopenRequested, &app, [&core] { core.reopen(); });
        QObject::connect(channel.get(), &InstanceChannel::paletteCommandReceived, &app, [&core](PaletteCommand command) {
            switch (command) {
            case PaletteCommand::toggle:
                core.togglePaletteFromOutside();
                break;
            case PaletteCommand::show:
                core.runHoldingTypedKeys([&core] { core.openLauncher(std::nullopt, true); });
                break;
            case PaletteCommand::hide:
                core.windowController().hide(true);
                break;
            }
        });
    }

    auto quit = [&core, &channel] {
        // A link that came now would be lost with the program; a start meanwhile waits for it
        // to end and then runs in its place.
        if (channel)
            channel->stopListening();
        quitIsUnderWay(kShutdownDeadline + kExitAfterShutdown, 0);
        core.shutdown(kShutdownDeadline, [] { QCoreApplication::exit(0); });
    };
    // A main thread held past the quit's own bound (a call into a service that does not answer)
    // still ends a quit asked for by a signal: the session that sent it waits for no longer.
    boundQuitsFromTheirSignal(kShutdownDeadline + kExitAfterShutdown + kSignalQuitGrace, 0);
    installTerminationSignals(&app, [quit](int) { quit(); });
    quitForRelaunch = quit;

    // The heaps keep what is freed for the next allocations while the palette shows, and give it
    // back from a second after it is put away: by then its screens are gone, and the workers
    // that drew them (the shared pool's, idle 3 s before they end) end afterwards, so that what
    // they held goes back with them.
    QTimer heapsAtRest;
    heapsAtRest.setSingleShot(true);
    heapsAtRest.setInterval(std::chrono::seconds(1));
    QObject::connect(&heapsAtRest, &QTimer::timeout, &app, [&core] {
        if (!core.palette.isVisible())
            keepFreedHeapTops(false);
    });
    // The code and read-only data a show ran (the rows, the search, each screen opened) stay
    // mapped after it is put away, some twenty megabytes after a few dozen shows; once the palette
    // has been away for a while they are let go, as the start's are, and a later show maps what
    // it runs again from the page cache.
    QTimer codeAtRest;
    codeAtRest.setSingleShot(true);
    codeAtRest.setInterval(std::chrono::seconds(5));
    QObject::connect(&codeAtRest, &QTimer::timeout, &app, [&core] {
        if (!core.palette.isVisible())
            releaseStartOnlyPages();
    });
    const Subscription heapsFollowThePalette =
        core.palette.observeChanges([&core, &heapsAtRest, &codeAtRest](const PaletteState::Changes& changes) {
            if (!changes.contains(PaletteState::Property::isVisible))
                return;
            if (core.palette.isVisible()) {
                heapsAtRest.stop();
                codeAtRest.stop();
                keepFreedHeapTops(true);
            } else {
                heapsAtRest.start();
                codeAtRest.start();
            }
        });
    core.onReady = [&heapsAtRest] {
        heapsAtRest.start();
        // The start's workers have done their reading; what they freed need not stay resident.
        // Their threads end a few seconds later (the scan's readers after 2 s, the shared
        // pool's and the font pools' after 3 s at most), and their caches go free then.
        releaseFreedHeapPages();
        releaseFreedHeapPagesAfter(std::chrono::seconds(5));
        QTimer::singleShot(std::chrono::seconds(5), [] { releaseStartOnlyPages(); });
        releaseLoadTimeRelocations();
        qCInfo(lcMainRole) << "ready";
    };
    // Started by the session's autostart (which names the start with DESKTOP_AUTOSTART_ID):
    // stay in the background.
    const bool launchedByUser = qEnvironmentVariableIsEmpty("DESKTOP_AUTOSTART_ID");
    // `kestrova toggle` or `show` with nothing running starts the program with the palette open;
    // `hide` starts it without.
    const bool showPalette = paletteAsked ? !paletteHideAsked : launchedByUser && urls.isEmpty();
    // The built-in commands' search rows take a millisecond or two to make, and the expanded
    // palette's first list reads them: for that start a worker of the shared pool makes them
    // beside the start's steps, with the window commands' and system actions' profiles. Any
    // other start reads them at its first search, and they are made once its first frame is on
    // screen, so that the worker takes nothing from the steps before it.
    const auto prepareCommandRows = [&app, &settings = core.settings] {
        runOffMain(&app, [windowManagement = settings.windowManagementEnabled.value(),
                          windowCommandsListed = settings.windowManagementShowInLauncher.value()] {
            prepareLauncherRows(windowManagement, windowCommandsListed);
        }, [] {});
    };
    if (showPalette && !core.settings.compactMode.value())
        prepareCommandRows();
    else
        core.afterStartSteps(prepareCommandRows);
    Signposts::measure("AppCore.start", [&] { core.start(showPalette); });
    core.drainPendingURLs();
    // Both portals are asked over the session bus, a round trip each (longer while the bus is
    // still connecting), and logind over the system bus; the first frame waits for none of them.
    // Until the portals answer, motion follows the program's own setting and "system" the
    // palette the program started with.
    core.afterStartSteps([&reduceMotion, &desktop, &sessionState] {
        reduceMotion.portal = ReduceMotionPreference::portal();
        desktop.ask();
        sessionState.watch();
    });
    // Stores found damaged are named to the user once the start has drawn its first frame; a
    // store opened later (the chats, at their first use) adds its entry then.
    const auto showStoreDamage = [&core] {
        StoreDamageWindow::showIfDamaged(StoreDamageReport::shared(), [&core](const StoreDamage&) { core.reloadFromDefaults(); });
    };
    StoreDamageReport::shared().setOnAdded([&app, showStoreDamage] {
        QMetaObject::invokeMethod(&app, showStoreDamage, Qt::QueuedConnection);
    });
    struct ForgetStoreDamage {
        ~ForgetStoreDamage() { StoreDamageReport::shared().setOnAdded({}); }
    } forgetStoreDamage;
    core.afterStartSteps([&app] { setProgramWindowIconOffMain(&app); });
    core.afterStartSteps(showStoreDamage);
    // The menu-bar item is built after the start's steps (once the palette's first frame is
    // drawn, when the start shows it), behind the first application scan, which then runs on its
    // worker meanwhile: the tray asks the session bus for a StatusNotifier host and builds its
    // menu, and neither has to hold up the start.
    std::unique_ptr<MenuBarItems> menuBar;
    core.afterStartSteps([&menuBar, &core, quit] {
        menuBar = std::make_unique<MenuBarItems>(
            core.settings, QApplication::applicationDisplayName(),
            [&core, quit](MenuBarItems::Command command) -> std::function<void()> {
                // The menu's choices come over the session bus, while a toggle may still wait to
                // hide the palette: what they open stays.
                const auto fromOutside = [&core](std::function<void()> handler) -> std::function<void()> {
                    return [&core, handler = std::move(handler)] {
                        core.runHoldingTypedKeys([&core, &handler] { core.runRequestFromOutside(handler); });
                    };
                };
                using C = MenuBarItems::Command;
                switch (command) {
                case C::openPalette: return fromOutside([&core] { core.openLauncher(std::nullopt, true); });
                case C::about: return [&core] { core.showSettings(SettingsRequest{QStringLiteral("about"), {}, {}}); };
                case C::settings: return [&core] { core.showSettings(SettingsRequest{}); };
                case C::quit: return quit;
                case C::support:
                    return [&core] { core.feature<BuiltInCommandsFeature>().commands().runCommand(CommandID::support); };
                case C::clipboardHistory:
                    return fromOutside([&core] { core.feature<BuiltInCommandsFeature>().commands().runCommand(CommandID::clipboardHistory); });
                case C::checkForUpdates:
                    return [&core] { core.feature<BuiltInCommandsFeature>().commands().runCommand(CommandID::checkForUpdates); };
                default: return {};
                }
            });
    });
    const int status = app.exec();
    qCInfo(lcMainRole) << "quit";
    // Also when the loop ended otherwise than through the quit above.
    quitIsUnderWay(kShutdownDeadline + kExitAfterShutdown, status);
    return status;
}

} // namespace kv
