#pragma once
// System actions in the running program: their launcher rows, running one from a row, a
// shortcut or a link, the volume HUD, and the windows of other programs that "Show Desktop",
// "Hide All Apps Except Frontmost", "Unhide All Hidden Apps" and "Quit All Applications" act
// on. Main thread.

#include "launcher/app_entry.h"
#include "launcher/apps/launcher_coordinator.h"
#include "platform/paths.h"
#include "system/system_action_coordinator.h"

#include <memory>
#include <optional>
#include <vector>

namespace kv {

class AppCore;
class ApplicationWindows;
class Clock;
class Scheduler;
class VolumeHUDController;
namespace kit {
class KitEnvironment;
}

class AppSystemActions final : public SystemActionEntryRunner {
public:
    AppSystemActions(AppCore& core, Scheduler& scheduler, const Clock& clock, kit::KitEnvironment& kit,
                     ApplicationWindows& windows, const Paths& paths);
    ~AppSystemActions() override;

    void start();

    bool perform(const QString& entryID) override;
    // A shortcut or a link: the raw id of the action.
    void performRaw(const QString& rawID);
    SystemActionCoordinator& coordinator();
    VolumeHUDController* volumeHUD() const { return m_volumeHUD.get(); }

private:
    class Windows;

    AppCore& m_core;
    Scheduler& m_scheduler;
    const Clock& m_clock;
    kit::KitEnvironment& m_kit;
    std::shared_ptr<SystemActionBackends> m_backends;
    std::unique_ptr<Windows> m_windows;
    std::unique_ptr<VolumeHUDController> m_volumeHUD;
    std::unique_ptr<SystemActionCoordinator> m_coordinator;
    std::unique_ptr<QObject> m_context; // receiver of work coming back from other threads
};

} // namespace kv
