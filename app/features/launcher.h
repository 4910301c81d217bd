#pragma once
// The launcher in the running program: the coordinator that runs its entries (made on first
// use, with the features as they reach it), the fallback rows under a typed search, the start
// step that drops the shortcuts of user items that are gone, and a shortcut bound to an
// application. The screen, its row decorations and the palette stay in the core, as the screen
// outlives the palette that shows it. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "app/kernel/store_inputs.h"
#include "launcher/apps/application_scan.h"

#include <memory>
#include <vector>

namespace kv {

class AppCore;
class AppCoreLauncherServices;
class AppSettings;
class FallbackCoordinator;
class LauncherCoordinator;
struct AppCoreEnvironment;
struct AppEntry;

class LauncherFeature final : public FeatureModule {
public:
    LauncherFeature(CoreServices& services, AppCore& core);
    ~LauncherFeature() override;

    std::string_view name() const override { return "launcher"; }
    std::vector<FeatureStep> startSteps() override;
    void fillTables(FeatureTables& tables) override;

    LauncherCoordinator& coordinator();
    // The rows under a typed search that hand the text to another feature; made on first use.
    FallbackCoordinator& fallbacks();
    // Runs an entry through the coordinator (it records the visit and hands the entry to the
    // feature that owns its kind); a built-in command that takes the typed text gets it.
    void runEntry(const AppEntry& entry, const QString& query);
    // A shortcut bound to an application: hides it when it is in front, else brings it
    // forward, else starts it.
    void toggleApplication(const QString& bundleID);

private:
    void loadUserItemBindings();

    CoreServices& m_services;
    AppCore& m_core;
    std::unique_ptr<AppCoreLauncherServices> m_launcherServices;
    std::unique_ptr<LauncherCoordinator> m_coordinator;
    std::unique_ptr<FallbackCoordinator> m_fallbacks;
};

} // namespace kv
