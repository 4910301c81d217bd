/*
 * Connects the system actions to the launcher, hotkeys, links and other programs' windows. start()
 * creates the backends and the window helper, publishes the launcher rows and hooks up the hotkey
 * manager. Rows arrive at perform() and raw ids at performRaw(), and both end in the one
 * coordinator, which is built on first use. The coordinator reaches the palette, dialogs, volume
 * display and windows through a host of callbacks filled in here.
 */
#include "app/features/system_actions.h"
#include "app/kernel/app_core_environment.h"
#include "app/kernel/deep_link_coordinator.h"

#include "hotkeys/hot_key_services.h"
#include "launcher/app_index.h"
#include "settings/app_settings.h"
#include "system/volume_level.h"
#include "palette/core/palette_placement.h"
#include "palette/core/palette_window_controller.h"
#include "palette/kit/ui/kit_widget.h"
#include "platform/application_windows.h"
#include "platform/async.h"
#include "system/ui/volume_hud.h"

#include <QCoreApplication>

#include <algorithm>

#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {
namespace {

// Whether the process runs this program's own executable (the Settings window's process, say):
// the same file, compared by device and inode, so a rebuilt or moved binary still matches.
bool runsThisProgram(std::int64_t pid)
{
    struct stat own {}, other {};
    if (::stat("/proc/self/exe", &own) != 0)
        return false;
    // This path is a link to the process's executable, and stat follows it. If the process has
    // ended or may not be inspected, the call fails and the process counts as another program.
    const QByteArray path = "/proc/" + QByteArray::number(qlonglong(pid)) + "/exe";
    return ::stat(path.constData(), &other) == 0 && own.st_dev == other.st_dev && own.st_ino == other.st_ino;
}

QString systemActionsText(const char* text) { return QCoreApplication::translate("AppSystemActions", text); }

} // namespace

// Other programs' windows through the window manager: "hidden" is minimised here.
class SystemActionsFeature::Windows final : public WindowActions {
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
        // Without a pid to keep, each window not yet minimised is minimised, just as in
        // showDesktop().
        for (const ApplicationWindow& window : others())
            if (!window.minimized && !(keepPid && window.pid == *keepPid))
                m_windows.minimize(window.id);
        // Brings one window of the kept program forward, the first in the window manager's order.
        // It may be one that was minimised before.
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
        // Only successful activations count, so the "Nothing Was Hidden" answer also comes when
        // windows were minimised but none could be activated.
        for (const ApplicationWindow& window : others())
            if (window.minimized && m_windows.activate(window.id))
                ++shown;
        if (shown == 0)
            return SystemActionOutcome{systemActionsText("Nothing Was Hidden"), true};
        return SystemActionOutcome{systemActionsText("All Apps Unhidden"), false};
    }
    std::optional<std::int64_t> activePid() const
    {
        // The active window is looked up among the others, so the result is empty when it belongs
        // to this process, has no known pid or is not listed.
        const quintptr active = m_windows.activeWindow();
        for (const ApplicationWindow& window : others())
            if (window.id == active && window.pid > 0)
                return window.pid;
        return std::nullopt;
    }
    // One process per application, in the window manager's order, without this program: its
    // Settings window runs in a process of its own.
    std::vector<std::int64_t> applications() const
    {
        std::vector<std::int64_t> pids;
        std::set<std::int64_t> seen;
        // The set drops repeats while the vector keeps the order: pids 5, 7, 5 give 5, 7. The
        // insert comes before the executable check, so /proc is read once per process, however
        // many windows it has.
        for (const ApplicationWindow& window : others())
            if (window.pid > 0 && seen.insert(window.pid).second && !runsThisProgram(window.pid))
                pids.push_back(window.pid);
        return pids;
    }
    void quit(const std::vector<std::int64_t>& pids)
    {
        // The windows are listed afresh here, so those a chosen program has opened since the pids
        // were gathered are closed too.
        const std::set<std::int64_t> wanted(pids.begin(), pids.end());
        // Closing every window is the polite request: each program may ask to save.
        for (const ApplicationWindow& window : others())
            if (wanted.contains(window.pid))
                m_windows.close(window.id);
    }

private:
    // Leaves out windows of this very process and no more. The Settings window's process stays in
    // the list, so it is minimised with the rest, and applications() has to filter it out itself.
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

SystemActionsFeature::SystemActionsFeature(CoreServices& services)
    : m_services(services)
{
}

// The hotkey manager's callback points at this object, so it is cleared first. The members then go
// in reverse order of declaration: the receiver of returning work before all else, and the
// coordinator before the window helper it refers to.
SystemActionsFeature::~SystemActionsFeature()
{
    // The volume HUD and dialogs go before the kit; work in flight keeps its backends.
    if (m_started)
        m_services.hotKeys.manager.onRunSystemAction = nullptr;
}

std::vector<FeatureStep> SystemActionsFeature::startSteps()
{
    // Launcher rows, shortcuts and links run through one coordinator.
    return {{"systemActions", [this] { start(); }}};
}

void SystemActionsFeature::start()
{
    m_backends = std::make_shared<SystemActionBackends>(AudioBackend::pulse(),
                                                        SystemServices::desktop(m_services.paths.dataHome() + QStringLiteral("/Trash")));
    m_windows = std::make_unique<Windows>(m_services.applicationWindows);
    m_context = std::make_unique<QObject>();
    // Set once the backends, windows and receiver exist, because entryRunner() and
    // performWithInput take it as leave to use the coordinator.
    m_started = true;
    m_services.appIndex.setEntries(AppIndex::List::systemActions, systemActionEntries());
    m_services.hotKeys.manager.onRunSystemAction = [this](const QString& id) { performRaw(id); };
}

void SystemActionsFeature::fillTables(FeatureTables& tables)
{
    HotKeyKindRunner& items = tables.hotKeyKinds[HotKeyAction::Kind::systemAction];
    // Accepts every action of this kind, even one whose id is unknown; such an action gets no
    // display name below and does nothing in performRaw().
    items.allows = [](const HotKeyAction&) { return true; };
    items.displayName = [](const HotKeyAction& action) -> std::optional<QString> {
        if (const auto id = SystemAction::idFromRaw(action.payload()))
            return SystemAction::byID(*id).name;
        return std::nullopt;
    };
    // "set-volume" with its level sets it without asking.
    items.performWithInput = [this](const HotKeyAction& action, const DeepLinkInput& input) {
        // False means the input was not used: for another action, a missing or unreadable level,
        // or a call before the start.
        if (action.payload() != u"set-volume")
            return false;
        const auto volume = input.volumeValue();
        const auto level = volume ? parseVolumeLevel(*volume) : std::nullopt;
        if (!level || !m_started)
            return false;
        coordinator().setVolume(*level);
        return true;
    };
}

bool SystemActionsFeature::perform(const QString& entryID)
{
    // An id that belongs to no system action is answered with false, so the caller learns that
    // nothing ran. performRaw() ignores such an id silently.
    const SystemAction* action = SystemAction::byCommandID(entryID);
    if (!action)
        return false;
    coordinator().perform(*action);
    return true;
}

void SystemActionsFeature::performRaw(const QString& rawID)
{
    if (const auto id = SystemAction::idFromRaw(rawID))
        coordinator().perform(SystemAction::byID(*id));
}

// Must not be called before start(): building the coordinator dereferences the window helper and
// passes on the backends made there.
SystemActionCoordinator& SystemActionsFeature::coordinator()
{
    if (m_coordinator)
        return *m_coordinator;
    SystemActionHost host;
    host.isPaletteVisible = m_services.isPaletteVisible;
    host.returnPid = [this]() -> std::optional<std::int64_t> {
        // While the palette is up, the program to return to is the one noted before it opened. If
        // none is known the answer is empty, and the active window is not consulted.
        if (m_services.isPaletteVisible()) {
            if (const auto previous = m_services.previousApp(); previous && previous->pid > 0)
                return previous->pid;
            return std::nullopt;
        }
        return m_windows->activePid();
    };
    host.hidePalette = [this] { m_services.hidePalette(false); };
    host.present = m_services.presentDialog;
    host.showMessage = m_services.showMessage;
    host.showVolumeHUD = [this](double level, bool muted) {
        // Where a window of ours would take the keyboard from the program in front, the level is
        // said in words, replacing the message before, as the HUD replaces itself.
        if (m_services.environment.keyboardFreeNotice) {
            // Brings the level into 0 to 1: 1.3 becomes 1, and -0.2 becomes 0. The negated
            // comparison also turns a value that is not a number into 0.
            m_services.showMessage(VolumeHUDView::noticeText({!(level > 0) ? 0.0 : std::min(level, 1.0), muted}), kit::DialogTone::neutral);
            return;
        }
        // Made at the first level shown and reused after that. Screen and scale are passed as
        // functions, so the display can ask for current values, such as a changed interface size.
        if (!m_volumeHUD) {
            m_volumeHUD = std::make_unique<VolumeHUDController>(
                m_services.kit, m_services.scheduler, m_services.clock,
                [] {
                    if (auto frame = kit::screenUnderPointer())
                        return frame;
                    return kit::primaryScreenFrame();
                },
                [this] { return interfaceScale(m_services.settings.interfaceSize.value()); });
        }
        m_volumeHUD->show(level, muted);
    };
    host.quittableApplications = [this] { return m_windows->applications(); };
    host.quitApplications = [this](const std::vector<std::int64_t>& pids) { m_windows->quit(pids); };
    // The work runs on another thread and returns a second function, which is run for the receiver
    // object. What touches the interface belongs in that second function.
    host.offMain = [this](std::function<std::function<void()>()> work) {
        runOffMain(m_context.get(), std::move(work), [](const std::function<void()>& done) { done(); });
    };
    m_coordinator = std::make_unique<SystemActionCoordinator>(m_backends, *m_windows, std::move(host));
    return *m_coordinator;
}

// Uses the same parser as performWithInput, so a level accepted here can also be read when the
// link runs.
void SystemActionsFeature::addDeepLinks(DeepLinkServices& links)
{
    // A "set-volume" link's level is checked before the link asks or runs.
    links.isReadableVolume = [](const QString& volume) { return parseVolumeLevel(volume).has_value(); };
}

} // namespace kv
