#pragma once
// Window management in the running program: the window commands (halves, thirds, custom sizes,
// their rows, shortcuts and links) and the saved window layouts, both made at the start step
// "windowManagement" over other programs' window frames. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"

#include <QUuid>

#include <memory>

namespace kv {

class AppWindowCommands;
class AppWindowLayouts;
class CustomWindowSizeStore;
class WindowLayoutStore;

// The window commands' rows and runner, and the saved layouts' rows, runs and clean-up, of the
// running program's module; none before the start or once the modules have gone.
AppWindowCommands* startedWindowCommands(const CoreServicesHost& core);
AppWindowLayouts* startedWindowLayouts(const CoreServicesHost& core);

// The stores the module owns the use of: the custom window sizes and the saved layouts.
struct WindowManagementStores {
    CustomWindowSizeStore& customWindowSizes;
    WindowLayoutStore& windowLayouts;
};

class WindowManagementFeature final : public FeatureModule {
public:
    WindowManagementFeature(CoreServices& services, WindowManagementStores stores);
    ~WindowManagementFeature() override;

    std::string_view name() const override { return "windowManagement"; }
    void linkArriving(const QUrl& url) override;
    std::vector<FeatureStep> startSteps() override;
    void fillTables(FeatureTables& tables) override;
    // Removes a size with its shortcut, favourite slot, hidden mark, alias and learned ranking.
    void deleteCustomWindowSize(const QUuid& id);
    void addDeepLinks(DeepLinkServices& links) override;
    void addBackupParts(BackupParts& parts) override;

    // None before the start.
    AppWindowCommands* commands() const { return m_windowCommands.get(); }
    AppWindowLayouts* layouts() const { return m_windowLayouts.get(); }

private:
    void start();

    CoreServices& m_services;
    WindowManagementStores m_stores;
    std::unique_ptr<AppWindowCommands> m_windowCommands;
    std::unique_ptr<AppWindowLayouts> m_windowLayouts;
};

} // namespace kv
