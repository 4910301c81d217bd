#pragma once
// The uninstaller in the running program: its screen in the palette, the coordinator with the
// live removal sequence (the core's dialogs, quitting through the application launcher, the
// desktop Trash off the main thread, the message HUD) and the launcher forgetting a removed
// application. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "app/kernel/store_inputs.h"
#include "platform/subscription.h"
#include "uninstall/uninstall_session.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace kv {

struct AppCoreEnvironment;

namespace uninstall {
class UninstallCoordinator;
class UninstallListView;
class UninstallSession;
}

class UninstallFeature final : public FeatureModule {
public:
    // `session` is the core's one run of the process.
    UninstallFeature(CoreServices& services, uninstall::UninstallSession& session);
    ~UninstallFeature() override;

    std::string_view name() const override { return "uninstall"; }
    void registerScreens(PaletteAssembly& assembly) override;
    // While applications are being moved to the Trash.
    std::optional<BusyReason> busyReason() const override;

    uninstall::UninstallCoordinator& coordinator();

private:
    CoreServices& m_services;
    uninstall::UninstallSession& m_session;
    std::unique_ptr<uninstall::UninstallCoordinator> m_coordinator;
    Subscription m_sessionSubscription;
    // The screen's list, updated in place from one render to the next.
    QPointer<uninstall::UninstallListView> m_listView;
    // Receives the Trash's answers off the main thread; they go with the feature.
    QObject m_offMainAnswers;
};

} // namespace kv
