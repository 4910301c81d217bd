#pragma once
// Support in the running program: the reminder that comes due (it waits while the user is busy)
// and the support window, made on first use. The reminder store stays in the core, as the
// settings window and backup read it. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"

#include <QObject>

#include <memory>

namespace kv {

class ActivationPolicy;
class SupportCoordinator;
class SupportReminderStore;

class SupportFeature final : public FeatureModule {
public:
    SupportFeature(CoreServices& services, SupportReminderStore& reminders, ActivationPolicy& activation);
    ~SupportFeature() override;

    std::string_view name() const override { return "support"; }
    void fillTables(FeatureTables& tables) override;
    std::vector<FeatureStep> startSteps() override;

    SupportCoordinator& coordinator();
    // None until something first asked for the window.
    SupportCoordinator* coordinatorIfMade() const { return m_coordinator.get(); }

private:
    // A busy user is not interrupted: the reminder stays due and comes back at the next check.
    void showReminderIfIdle();

    CoreServices& m_services;
    SupportReminderStore& m_reminders;
    ActivationPolicy& m_activation;
    std::unique_ptr<SupportCoordinator> m_coordinator;
    // A browser's answer that comes after the feature has gone reaches nothing.
    QObject m_linkContext;
};

} // namespace kv
