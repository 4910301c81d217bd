#pragma once
// Quick actions in the running program: the program's side of them (app/features/quick_actions_app.*:
// the coordinator's host, the result panel, the launcher's entries), made at the start step;
// the four built-ins' commands, the custom actions' shortcuts, and the shutdown step that stops
// a run in flight and closes its panel. The custom actions and the preferences are the core's
// stores, which the settings process, backup and sync read too. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"

#include <memory>

namespace kv {

class AppCore;
class AppQuickActions;
class CustomQuickActionStore;

class QuickActionsFeature final : public FeatureModule {
public:
    // `store` is the core's custom actions ("quick-actions.json").
    QuickActionsFeature(CoreServices& services, CustomQuickActionStore& store, AppCore& core);
    ~QuickActionsFeature() override;

    std::string_view name() const override { return "quickActions"; }
    std::vector<FeatureStep> teardownSteps() override;
    std::vector<FeatureStep> startSteps() override;
    std::vector<FeatureStep> shutdownSteps() override;
    void fillTables(FeatureTables& tables) override;

    // Made on first use and kept.
    AppQuickActions& quickActions();
    bool hasQuickActions() const { return m_quickActions != nullptr; }
    // A run in flight stops and the result panel closes; the shortcuts reach nothing from here
    // on. The core calls it before the AI chat module goes, whose agents and servers the
    // providers of a run are made on.
    void release();

private:
    CoreServices& m_services;
    CustomQuickActionStore& m_store;
    AppCore& m_core;
    std::unique_ptr<AppQuickActions> m_quickActions;
    // Callbacks handed out hold the feature weakly; once it goes they do nothing.
    std::shared_ptr<QuickActionsFeature*> m_self;
};

} // namespace kv
