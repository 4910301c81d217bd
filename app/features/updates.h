#pragma once
// Updates in the running program: the coordinator (made on first use) with the program's
// messages, dialogs and relaunch, its pill beside the palette's menu button, the automatic
// checks following their setting, the notice of an update installed at the last quit, the
// "Check for Updates" command, and the swap at quit. The check store stays in the core, as the
// settings window reads it. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "app/kernel/store_inputs.h"
#include "platform/subscription.h"
#include "updates/update_check_store.h"

#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace kv {

namespace updates {
class UpdateCoordinator;
}

class UpdatesFeature final : public FeatureModule {
public:
    UpdatesFeature(CoreServices& services, updates::UpdateCheckStore& store);
    ~UpdatesFeature() override;

    std::string_view name() const override { return "updates"; }
    std::vector<FeatureStep> startSteps() override;
    void registerScreens(PaletteAssembly& assembly) override;
    void fillTables(FeatureTables& tables) override;

    updates::UpdateCoordinator& coordinator();
    // "Check for Updates" from the launcher, the palette's menu, the menu-bar item and settings.
    void checkForUpdates();
    // At quit: a staged update takes the installation's place.
    void installStagedUpdate();

private:
    void start();
    void showNotice();

    CoreServices& m_services;
    updates::UpdateCheckStore& m_store;
    std::unique_ptr<updates::UpdateCoordinator> m_coordinator;
    std::vector<Subscription> m_subscriptions;
    // Callbacks handed out hold the feature weakly; once it goes they do nothing.
    std::shared_ptr<UpdatesFeature*> m_self;
};

} // namespace kv
