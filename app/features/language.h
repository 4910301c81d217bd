#pragma once
// The interface language in the running program: the language this process started with, and
// the question whether to relaunch, asked when the chosen language no longer matches it (once
// at a time, and not after a relaunch was asked for). Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "platform/subscription.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kv {


class LanguageFeature final : public FeatureModule {
public:
    explicit LanguageFeature(CoreServices& services);
    ~LanguageFeature() override;

    std::string_view name() const override { return "language"; }
    std::vector<FeatureStep> startSteps() override;

    // The interface language this process started with, as its code ("en", "zh-Hans").
    std::optional<QString> launchLocalization;
    bool needsRelaunch() const;
    // Asks whether to relaunch now that the language changed; relaunches when the user agrees.
    void confirmRelaunch();

private:
    CoreServices& m_services;
    // Callbacks handed out hold the feature weakly; once it goes they do nothing.
    std::shared_ptr<LanguageFeature*> m_self;
    Subscription m_languageSubscription;
    bool m_askingRelaunch = false;
};

} // namespace kv
