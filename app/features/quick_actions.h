#pragma once
// Quick actions in the running program: the program's side of them (app/features/quick_actions_app.*:
// the coordinator's host, the result panel, the launcher's entries), made at the start step;
// the four built-ins' commands, the custom actions' shortcuts, and the shutdown step that stops
// a run in flight and closes its panel. The custom actions and the preferences are the core's
// stores, which the settings process, backup and sync read too. Main thread only.

#include "ai/providers/ai_provider.h"
#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"

#include <expected>
#include <functional>
#include <memory>

namespace kv {

class AISettingsStore;
class AppQuickActions;
class CustomQuickActionStore;
class NotesStore;
class QuickActionSettingsStore;
struct AIModelSelection;

// What quick actions work with beyond the services: the core's custom actions
// ("quick-actions.json") and preferences, the AI settings, the notes a note's selection is
// replaced in, and the AI chat's providers, which a run's model is made on.
struct QuickActionStores {
    CustomQuickActionStore& customActions;
    QuickActionSettingsStore& settings;
    AISettingsStore& aiSettings;
    NotesStore& notes;
    std::function<std::expected<std::shared_ptr<AIProvider>, AIProviderError>(const AIModelSelection&)> makeProvider;
};

class QuickActionsFeature final : public FeatureModule {
public:
    QuickActionsFeature(CoreServices& services, QuickActionStores stores);
    ~QuickActionsFeature() override;

    std::string_view name() const override { return "quickActions"; }
    std::vector<FeatureStep> teardownSteps() override;
    std::vector<FeatureStep> startSteps() override;
    std::vector<FeatureStep> shutdownSteps() override;
    void fillTables(FeatureTables& tables) override;
    // The last save of the custom actions is on disk before the program ends (the quit's
    // deadline bounds the wait).
    void finishQuit(std::function<void()> done) override;

    // Made on first use and kept.
    AppQuickActions& quickActions();
    bool hasQuickActions() const { return m_quickActions != nullptr; }
    // A run in flight stops and the result panel closes; the shortcuts reach nothing from here
    // on. The core calls it before the AI chat module goes, whose agents and servers the
    // providers of a run are made on.
    void release();

private:
    CoreServices& m_services;
    QuickActionStores m_stores;
    std::unique_ptr<AppQuickActions> m_quickActions;
    // Callbacks handed out hold the feature weakly; once it goes they do nothing.
    std::shared_ptr<QuickActionsFeature*> m_self;
};

} // namespace kv
