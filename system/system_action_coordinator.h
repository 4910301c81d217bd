#pragma once
// The one place a system action starts, from a launcher row, a shortcut or a link: the palette
// closes, a question is asked where the action needs one, the action runs (off the main thread
// where it waits on a service) and its outcome shows in the message HUD, the volume HUD or a
// failure dialog. "Set Volume…" and "Quit All Applications" are carried out here. Main thread.

#include "palette/kit/dialog_request.h"
#include "system/system_action_runner.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

// The runner and what it runs on, shared with work still in flight at shutdown.
struct SystemActionBackends {
    SystemActionBackends(std::unique_ptr<AudioBackend> audioBackend, std::unique_ptr<SystemServices> services);
    std::unique_ptr<AudioBackend> audioBackend;
    std::unique_ptr<SystemServices> services;
    AudioControl audio;
    SystemActionRunner runner;
};

struct SystemActionHost {
    std::function<bool()> isPaletteVisible;
    // The program to return to: the one in front before the palette showed, else the one in front.
    std::function<std::optional<std::int64_t>()> returnPid;
    std::function<void()> hidePalette;
    std::function<void(kit::DialogRequest, std::function<void(int)>)> present;
    std::function<void(const QString&, kit::DialogTone)> showMessage;
    std::function<void(double level, bool muted)> showVolumeHUD;
    // Other programs, one process each, and the polite request to quit them.
    std::function<std::vector<std::int64_t>()> quittableApplications;
    std::function<void(const std::vector<std::int64_t>&)> quitApplications;
    // Runs `work` off the main thread, then what it returns on the main thread.
    std::function<void(std::function<std::function<void()>()> work)> offMain;
};

class SystemActionCoordinator {
public:
    SystemActionCoordinator(std::shared_ptr<SystemActionBackends> backends, WindowActions& windows, SystemActionHost host);
    ~SystemActionCoordinator();

    // `level` (0 to 1) is used by "Set Volume…" only; without one the user is asked.
    void perform(const SystemAction& action, std::optional<double> level = std::nullopt);
    void setVolume(double level);
    void presentFailure(const SystemAction& action, const QString& message);

    static bool showsVolumeHUD(SystemAction::ID id);
    bool isTogglingMicrophone() const { return m_isTogglingMicrophone; }

private:
    void runConfirmed(const SystemAction& action, std::optional<double> level, std::optional<std::int64_t> keepPid);
    void ask(const SystemAction& action, std::function<void(bool)> answer);
    void setVolumeLevel(const SystemAction& action, double level);
    void askVolume(const SystemAction& action);
    void quitAll();
    void finish(const SystemAction& action, const SystemActionResult& result, std::optional<AudioVolumeState> volume);

    std::shared_ptr<SystemActionBackends> m_backends;
    WindowActions& m_windows;
    SystemActionHost m_host;
    bool m_isTogglingMicrophone = false;
    std::shared_ptr<SystemActionCoordinator*> m_self;
};

} // namespace kv
