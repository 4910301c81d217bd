#pragma once
// The window switcher in the running program: the one session, the coordinator over the window
// manager (EWMH: the stacking list, _NET_ACTIVE_WINDOW, WM_CHANGE_STATE, _NET_CLOSE_WINDOW), the
// held-chord watch (key releases the palette sees, and the keyboard's modifier state), the
// palette screen, and the commands' visibility that follows the navigation setting. Beside it,
// navigation's other half: menu search over the accessibility bus (its session, reader,
// coordinator and screen). Main thread.

#include "platform/subscription.h"
#include "windows/menusearch/menu_search.h"
#include "windows/switcher/window_switch_coordinator.h"

#include <QObject>

#include <memory>
#include <vector>

namespace kv {

class AppCore;
class ApplicationWindows;
class PaletteAssembly;
class WindowFrames;
struct PaletteSessions;
struct RootPaletteHooks;

class AppWindowSwitcher {
public:
    // Without window frames (no X11 desktop) the switcher lists nothing and says why.
    AppWindowSwitcher(AppCore& core, WindowFrames* frames, ApplicationWindows& windows);
    ~AppWindowSwitcher();

    WindowSwitchSession session;
    WindowSwitchCoordinator& coordinator();
    MenuSearchSession menuSearch;
    MenuSearchCoordinator& menuSearchCoordinator();

    // Applies the navigation setting now and whenever it changes.
    void start();
    void addPaletteSessions(PaletteSessions& sessions);
    void addPaletteHooks(RootPaletteHooks& hooks);
    void registerScreen(PaletteAssembly& assembly);
    void paletteDidHide();

private:
    WindowSwitchCoordinator::Environment environment();

    AppCore& m_core;
    WindowFrames* m_frames;
    ApplicationWindows& m_windows;
    std::unique_ptr<WindowSwitchCoordinator> m_coordinator;
    std::unique_ptr<MenuReader> m_menuReader;
    std::unique_ptr<MenuSearchCoordinator> m_menuSearchCoordinator;
    std::vector<Subscription> m_subscriptions;
    // Work posted to the event loop dies with this object.
    QObject m_postContext;
};

} // namespace kv
