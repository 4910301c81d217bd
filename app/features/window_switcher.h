#pragma once
// Navigation in the running program: the window switcher and menu search (their sessions,
// coordinators and screens live in AppWindowSwitcher, made on first use and kept), the start step
// whose commands follow the navigation setting, the sweep of the windows before the switcher's
// screen opens, the palette's filters and the end of both sessions as the palette hides, and the
// three commands. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"

#include <memory>

namespace kv {

class AppCore;
class AppWindowSwitcher;

class WindowSwitcherFeature final : public FeatureModule {
public:
    WindowSwitcherFeature(CoreServices& services, AppCore& core);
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
    static AppWindowSwitcher* switcherIn(const AppCore& core);

private:
    CoreServices& m_services;
    AppCore& m_core;
    std::unique_ptr<AppWindowSwitcher> m_switcher;
};

} // namespace kv
