// Navigation in the running program; see window_switcher.h.

#include "app/features/window_switcher.h"

#include "app/app_core.h"
#include "app/app_window_switcher.h"
#include "platform/desktop_session.h"

#include <QCoreApplication>

namespace kv {

WindowSwitcherFeature::WindowSwitcherFeature(CoreServices& services, AppCore& core) : m_services(services), m_core(core) {}

WindowSwitcherFeature::~WindowSwitcherFeature() = default;

AppWindowSwitcher& WindowSwitcherFeature::switcher()
{
    if (!m_switcher)
        m_switcher = std::make_unique<AppWindowSwitcher>(
            m_core, m_services.environment.windowFrames ? m_services.environment.windowFrames : m_services.environment.switcherWindows,
            m_services.environment.applicationWindows);
    return *m_switcher;
}

void WindowSwitcherFeature::release()
{
    m_switcher.reset();
}

AppWindowSwitcher* WindowSwitcherFeature::switcherIn(const AppCore& core)
{
    const auto* module = core.findFeature<WindowSwitcherFeature>();
    return module ? module->switcherIfMade() : nullptr;
}

std::vector<FeatureStep> WindowSwitcherFeature::startSteps()
{
    // Its commands follow the navigation setting.
    return {{"windowSwitcher", [this] { switcher().start(); }}};
}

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
        switcher().menuSearchCoordinator().open(std::nullopt);
    };
}

void WindowSwitcherFeature::paletteScreenOpening(PaletteMode mode)
{
    // The windows are swept, or the menu bar of the program in front is read, before the
    // screen shows: also when the palette comes back on a screen it was left on.
    if (mode == PaletteMode::switchWindows)
        switcher().coordinator().refresh();
    else if (mode == PaletteMode::menuSearch)
        switcher().menuSearchCoordinator().refresh();
}

void WindowSwitcherFeature::paletteDidHide()
{
    // Hiding the palette ends its run.
    if (m_switcher)
        m_switcher->paletteDidHide();
}

std::vector<FeatureStep> WindowSwitcherFeature::teardownSteps()
{
    return {{"windowSwitcher", [this] { release(); }}};
}

} // namespace kv
