#pragma once
// AI chat in the running program, as far as the palette and the start see it: the start step
// that reports failed saves, prunes by retention and starts the coordinator, the palette's AI
// screen and the Quick AI header's model, reasoning and attachments menus, the reaction to the
// AI switch, and the shutdown step that ends running replies and closes the chat database. The
// chat stores and the coordinator with its window stay in the core, which other features ask.
// Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "platform/subscription.h"

#include <QObject>

namespace kv {

class AppCore;

class AIChatFeature final : public FeatureModule {
public:
    AIChatFeature(CoreServices& services, AppCore& core);
    ~AIChatFeature() override;

    std::string_view name() const override { return "aiChat"; }
    std::vector<FeatureStep> startSteps() override;
    std::vector<FeatureStep> shutdownSteps() override;
    void registerScreens(PaletteAssembly& palette) override;
    void addPaletteHooks(RootPaletteHooks& hooks) override;
    void followSettings() override;

private:
    void start();

    CoreServices& m_services;
    AppCore& m_core;
    Subscription m_retentionSubscription;
    // The failed-save report goes with the feature, not with the chat database.
    QObject m_context;
};

} // namespace kv
