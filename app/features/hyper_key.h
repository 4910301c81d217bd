#pragma once
// The hyper key in the running program: the manager that turns the chosen key into the four
// modifiers, made at its start step (an earlier run's keymap change is given back before
// anything else), told of sleep and screen locks, and stopped in the shutdown while the X
// connection is still open. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"

#include <memory>
#include <vector>

namespace kv {

class HyperKeyManager;

class HyperKeyFeature final : public FeatureModule {
public:
    explicit HyperKeyFeature(CoreServices& services);
    ~HyperKeyFeature() override;

    std::string_view name() const override { return "hyperKey"; }
    std::vector<FeatureStep> startSteps() override;
    std::vector<FeatureStep> shutdownSteps() override;
    void followSettings() override;

    // None before the start.
    HyperKeyManager* manager() const { return m_hyperKey.get(); }

private:
    void syncRecorder();
    void followSecureInput();

    CoreServices& m_services;
    std::unique_ptr<HyperKeyManager> m_hyperKey;
    std::vector<Subscription> m_subscriptions;
};

} // namespace kv
