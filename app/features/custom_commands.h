#pragma once
// Custom commands in the running program: the program's side of the commands (runs, the output
// window, the launcher's entries, the list and editor screens), made on first use; the start
// step that follows the stored list and the two settings, the shortcuts and links that run a
// command with its argument values, and the shutdown step that ends live runs. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "platform/subscription.h"

#include <memory>
#include <vector>

namespace kv {

class AppCore;
class AppCustomCommands;
class CustomCommandStore;

class CustomCommandsFeature final : public FeatureModule {
public:
    // `store` is the core's stored list; the program's side reaches the palette through `core`.
    CustomCommandsFeature(CoreServices& services, CustomCommandStore& store, AppCore& core);
    ~CustomCommandsFeature() override;

    std::string_view name() const override { return "customCommands"; }
    std::vector<FeatureStep> startSteps() override;
    std::vector<FeatureStep> shutdownSteps() override;
    void registerScreens(PaletteAssembly& palette) override;
    void addPaletteHooks(RootPaletteHooks& hooks) override;
    void fillTables(FeatureTables& tables) override;
    void addBackupParts(BackupParts& parts) override;
    std::optional<BusyReason> busyReason() const override;

    // Made on first use and kept.
    AppCustomCommands& customCommands();
    AppCustomCommands* customCommandsIfMade() const { return m_customCommands.get(); }
    // The program was started again: an open output window comes forward; false when none is
    // open.
    bool bringOutputForward();

private:
    void start();

    CoreServices& m_services;
    CustomCommandStore& m_store;
    AppCore& m_core;
    std::unique_ptr<AppCustomCommands> m_customCommands;
    std::vector<Subscription> m_subscriptions;
};

} // namespace kv
