#pragma once
// The first-run flow in the running program: the onboarding coordinator, made on first use and
// kept, which the start runs without the "onboarded" marker and which a start of the program
// while its window is open brings forward. Main thread only.

#include "app/features/onboarding_app.h"
#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"

#include <memory>

class QWidget;

namespace kv {

class ActivationPolicy;

// Without the first-run flow: the first start stores the launcher shortcut the flow would
// suggest (where it is free) and says once how to open the palette and where to change it.
void storeFirstRunShortcut(CoreServices& services);

class OnboardingFeature final : public FeatureModule {
public:
    OnboardingFeature(CoreServices& services, ActivationPolicy& activation, OnboardingCoordinator::RaycastImporter importer);
    ~OnboardingFeature() override;

    std::string_view name() const override { return "onboarding"; }
    void fillTables(FeatureTables& tables) override;
    QWidget* startWindow() const override { return shownWindow(); }

    OnboardingCoordinator& coordinator();
    // None until the flow was first asked for.
    OnboardingCoordinator* coordinatorIfMade() const { return m_coordinator.get(); }
    // The first-run window while it is open (also while its intro still hides it), else none.
    QWidget* shownWindow() const;
    // The program was started again: an open first-run window comes forward, and one whose
    // intro still plays is left to be revealed by it; false when there is no such window.
    bool bringForward();

private:
    CoreServices& m_services;
    ActivationPolicy& m_activation;
    OnboardingCoordinator::RaycastImporter m_importer;
    std::unique_ptr<OnboardingCoordinator> m_coordinator;
};

} // namespace kv
