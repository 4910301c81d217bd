#pragma once
// System actions in the running program: their launcher rows, running one from a row, a
// shortcut or a link, the volume HUD, and the windows of other programs that "Show Desktop",
// "Hide All Apps Except Frontmost", "Unhide All Hidden Apps" and "Quit All Applications" act
// on. Nothing of it exists before its start step. Main thread.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "launcher/app_entry.h"
#include "launcher/apps/launcher_coordinator.h"
#include "system/system_action_coordinator.h"

#include <memory>
#include <optional>
#include <vector>

namespace kv {

class VolumeHUDController;

class SystemActionsFeature final : public FeatureModule, public SystemActionEntryRunner {
public:
    explicit SystemActionsFeature(CoreServices& services);
    ~SystemActionsFeature() override;

    std::string_view name() const override { return "systemActions"; }
    std::vector<FeatureStep> startSteps() override;
    void fillTables(FeatureTables& tables) override;
    void addDeepLinks(DeepLinkServices& links) override;

    // The launcher rows' runner; none before the start.
    SystemActionEntryRunner* entryRunner() { return m_started ? this : nullptr; }
    bool perform(const QString& entryID) override;
    // A shortcut or a link: the raw id of the action.
    void performRaw(const QString& rawID);
    SystemActionCoordinator& coordinator();
    VolumeHUDController* volumeHUD() const { return m_volumeHUD.get(); }

private:
    class Windows;

    void start();

    CoreServices& m_services;
    bool m_started = false;
    std::shared_ptr<SystemActionBackends> m_backends;
    std::unique_ptr<Windows> m_windows;
    std::unique_ptr<VolumeHUDController> m_volumeHUD;
    std::unique_ptr<SystemActionCoordinator> m_coordinator;
    std::unique_ptr<QObject> m_context; // receiver of work coming back from other threads
};

} // namespace kv
