#pragma once
// Navigation in the running program: the window switcher and menu search (their sessions,
// coordinators and screens live in AppWindowSwitcher, made on first use and kept), the start step
// whose commands follow the navigation setting, the sweep of the windows before the switcher's
// screen opens, the palette's filters and the end of both sessions as the palette hides, and the
// three commands. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "platform/subscription.h"
#include "windows/menusearch/menu_search.h"
#include "windows/switcher/window_switch_coordinator.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

class AppWindowSwitcher;
class ApplicationWindows;
class PaletteAssembly;
class WindowFrames;
struct PaletteSessions;
struct RootPaletteHooks;

// The one switcher session, the coordinator over the window manager (EWMH: the stacking list,
// _NET_ACTIVE_WINDOW, WM_CHANGE_STATE, _NET_CLOSE_WINDOW), the held-chord watch (key releases the
// palette sees, and the keyboard's modifier state), the palette screen, and the commands'
// visibility that follows the navigation setting. Beside it, navigation's other half: menu
// search over the accessibility bus (its session, reader, coordinator and screen).
class AppWindowSwitcher {
public:
    // The switcher of the running module: the one made (none once it has gone, or with the
    // module), and the one made on first use.
    struct Lookup {
        std::function<AppWindowSwitcher*()> made;
        std::function<AppWindowSwitcher&()> make;
    };
    // Without window frames (no X11 desktop) the switcher lists nothing and says why.
    AppWindowSwitcher(CoreServices& services, Lookup lookup, WindowFrames* frames, ApplicationWindows& windows);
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

    CoreServices& m_services;
    // The palette's hooks and screens find the switcher through the module, which may let it go
    // before the palette.
    Lookup m_lookup;
    WindowFrames* m_frames;
    ApplicationWindows& m_windows;
    std::unique_ptr<WindowSwitchCoordinator> m_coordinator;
    std::unique_ptr<MenuReader> m_menuReader;
    std::unique_ptr<MenuSearchCoordinator> m_menuSearchCoordinator;
    std::vector<Subscription> m_subscriptions;
    // Work posted to the event loop dies with this object.
    QObject m_postContext;
};


class WindowSwitcherFeature final : public FeatureModule {
public:
    explicit WindowSwitcherFeature(CoreServices& services);
    ~WindowSwitcherFeature() override;

    std::string_view name() const override { return "windowSwitcher"; }
    std::vector<FeatureStep> teardownSteps() override;
    std::vector<FeatureStep> startSteps() override;
    void registerScreens(PaletteAssembly& assembly) override;
    void addPaletteSessions(PaletteSessions& sessions) override;
    void addPaletteHooks(RootPaletteHooks& hooks) override;
    void fillTables(FeatureTables& tables) override;
    void paletteScreenOpening(PaletteMode mode) override;
    void paletteDidHide() override;

    AppWindowSwitcher& switcher();
    // Never makes it; none once released.
    AppWindowSwitcher* switcherIfMade() const { return m_switcher.get(); }
    // The switcher goes ahead of the rest of the core's teardown; the palette's hooks find it
    // gone.
    void release();
    // The one made in `core`, when the module is in the list and has made it.
    static AppWindowSwitcher* switcherIn(const CoreServicesHost& core);

private:
    AppWindowSwitcher::Lookup lookup() const;

    CoreServices& m_services;
    std::unique_ptr<AppWindowSwitcher> m_switcher;
    // What the lookups hold: this module while it exists.
    std::shared_ptr<WindowSwitcherFeature*> m_self = std::make_shared<WindowSwitcherFeature*>(this);
};

} // namespace kv
