#include "app/app_system_actions.h"

#include "app/app_core.h"
#include "palette/core/palette_placement.h"
#include "palette/core/palette_window_controller.h"
#include "palette/kit/ui/kit_widget.h"
#include "platform/application_windows.h"
#include "platform/async.h"
#include "system/ui/volume_hud.h"

#include <QCoreApplication>

#include <set>
#include <unistd.h>

namespace kv {
namespace {

QString systemActionsText(const char* text) { return QCoreApplication::translate("AppSystemActions", text); }

} // namespace

// Other programs' windows through the window manager: "hidden" is minimised here.
class AppSystemActions::Windows final : public WindowActions {
public:
    explicit Windows(ApplicationWindows& windows) : m_windows(windows) {}

    SystemActionResult showDesktop() override
    {
        for (const ApplicationWindow& window : others())
            if (!window.minimized)
                m_windows.minimize(window.id);
        return SystemActionOutcome{};
    }
    SystemActionResult hideOthers(std::optional<std::int64_t> keepPid) override
    {
        for (const ApplicationWindow& window : others())
            if (!window.minimized && !(keepPid && window.pid == *keepPid))
                m_windows.minimize(window.id);
        if (keepPid)
            for (const ApplicationWindow& window : others())
                if (window.pid == *keepPid) {
                    m_windows.activate(window.id);
                    break;
                }
        return SystemActionOutcome{};
    }
    SystemActionResult unhideAll() override
    {
        int shown = 0;
        for (const ApplicationWindow& window : others())
            if (window.minimized && m_windows.activate(window.id))
                ++shown;
        if (shown == 0)
            return SystemActionOutcome{systemActionsText("Nothing Was Hidden"), true};
        return SystemActionOutcome{systemActionsText("All Apps Unhidden"), false};
    }
    std::optional<std::int64_t> activePid() const
    {
        const quintptr active = m_windows.activeWindow();
        for (const ApplicationWindow& window : others())
            if (window.id == active && window.pid > 0)
                return window.pid;
        return std::nullopt;
    }
    // One process per application, in the window manager's order, without this program.
    std::vector<std::int64_t> applications() const
    {
        std::vector<std::int64_t> pids;
        std::set<std::int64_t> seen;
        for (const ApplicationWindow& window : others())
            if (window.pid > 0 && seen.insert(window.pid).second)
                pids.push_back(window.pid);
        return pids;
    }
    void quit(const std::vector<std::int64_t>& pids)
    {
        const std::set<std::int64_t> wanted(pids.begin(), pids.end());
        // Closing every window is the polite request: each program may ask to save.
        for (const ApplicationWindow& window : others())
            if (wanted.contains(window.pid))
                m_windows.close(window.id);
    }

private:
    std::vector<ApplicationWindow> others() const
    {
        std::vector<ApplicationWindow> list;
        const std::int64_t own = ::getpid();
        for (ApplicationWindow& window : m_windows.clientWindows())
            if (window.pid != own)
                list.push_back(std::move(window));
        return list;
    }
    ApplicationWindows& m_windows;
};

AppSystemActions::AppSystemActions(AppCore& core, Scheduler& scheduler, const Clock& clock, kit::KitEnvironment& kit,
                                   ApplicationWindows& windows, const Paths& paths)
    : m_core(core), m_scheduler(scheduler), m_clock(clock), m_kit(kit),
      m_backends(std::make_shared<SystemActionBackends>(AudioBackend::pulse(),
                                                        SystemServices::desktop(paths.dataHome() + QStringLiteral("/Trash")))),
      m_windows(std::make_unique<Windows>(windows)), m_context(std::make_unique<QObject>())
{
}

AppSystemActions::~AppSystemActions() = default;

void AppSystemActions::start()
{
    m_core.appIndex.setEntries(AppIndex::List::systemActions, systemActionEntries());
}

bool AppSystemActions::perform(const QString& entryID)
{
    const SystemAction* action = SystemAction::byCommandID(entryID);
    if (!action)
        return false;
    coordinator().perform(*action);
    return true;
}

void AppSystemActions::performRaw(const QString& rawID)
{
    if (const auto id = SystemAction::idFromRaw(rawID))
        coordinator().perform(SystemAction::byID(*id));
}

SystemActionCoordinator& AppSystemActions::coordinator()
{
    if (m_coordinator)
        return *m_coordinator;
    SystemActionHost host;
    host.isPaletteVisible = [this] { return m_core.hasPalette() && m_core.windowController().isPanelVisible(); };
    host.returnPid = [this]() -> std::optional<std::int64_t> {
        if (m_core.hasPalette() && m_core.windowController().isPanelVisible()) {
            if (const auto& previous = m_core.windowController().previousApp(); previous && previous->pid > 0)
                return previous->pid;
            return std::nullopt;
        }
        return m_windows->activePid();
    };
    host.hidePalette = [this] { m_core.windowController().hide(false); };
    host.present = [this](kit::DialogRequest request, std::function<void(int)> answer) {
        m_core.presentDialog(std::move(request), std::move(answer));
    };
    host.showMessage = [this](const QString& message, kit::DialogTone tone) { m_core.showMessage(message, tone); };
    host.showVolumeHUD = [this](double level, bool muted) {
        if (!m_volumeHUD) {
            m_volumeHUD = std::make_unique<VolumeHUDController>(
                m_kit, m_scheduler, m_clock,
                [] {
                    if (auto frame = kit::screenUnderPointer())
                        return frame;
                    return kit::primaryScreenFrame();
                },
                [this] { return interfaceScale(m_core.settings.interfaceSize.value()); });
        }
        m_volumeHUD->show(level, muted);
    };
    host.quittableApplications = [this] { return m_windows->applications(); };
    host.quitApplications = [this](const std::vector<std::int64_t>& pids) { m_windows->quit(pids); };
    host.offMain = [this](std::function<std::function<void()>()> work) {
        runOffMain(m_context.get(), std::move(work), [](const std::function<void()>& done) { done(); });
    };
    m_coordinator = std::make_unique<SystemActionCoordinator>(m_backends, *m_windows, std::move(host));
    return *m_coordinator;
}

} // namespace kv
