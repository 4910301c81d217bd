#pragma once
// The composition root: owns every store and coordinator of the main role, builds them in one
// fixed order (the members below, in declaration order), starts the features in one fixed
// order (AppCore::start), routes URLs, answers what the user is busy with, and shuts down in
// order within a deadline. Subsystems that are not part of the program yet have no member and
// no step; each inserts its own at its place. Main thread only.

#include "app/deep_link_coordinator.h"
#include "hotkeys/hot_key_services.h"
#include "palette/kit/dialog_request.h"
#include "settings/app_settings.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kv {

class LoginItem;
class Scheduler;
class UserDefaults;

// What the program hands the core: the platform services it picked at start, and the places
// messages and dialogs appear.
struct AppCoreEnvironment {
    UserDefaults& defaults;
    LoginItem& loginItem;
    Scheduler& scheduler;
    HotKeyBackends& hotKeyBackends;
    std::optional<QString> bundleIdentifier = QStringLiteral("com.lornquist.kestrova");
    std::function<void(const QString& message, kit::DialogTone tone)> showMessage;
    std::function<void(kit::DialogRequest request, std::function<void(int)> answer)> presentDialog;
    // Links of the extension schemes; empty until the extension runtime takes them.
    std::function<void(const QUrl&)> openExtensionLink;
    // Installs a staged update at quit and says when it is done; empty until updates exist.
    std::function<void(std::function<void()> finished)> finishUpdate;
    // Opens the palette on the launcher (query, resume flag); empty without a palette.
    std::function<void(std::optional<QString> query, bool resume)> openLauncher;
};

enum class BusyReason { textDelivery, extensionRunning, uninstalling, recordingShortcut, dialog, paletteVisible };

class AppCore {
public:
    explicit AppCore(AppCoreEnvironment environment);
    ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // Told the name of each start and shutdown step as it runs, so that the orders can be checked.
    std::function<void(std::string_view step)> onStep;

    void start();
    bool isStarted() const { return m_started; }

    // URLs: queued until start-up has finished, then routed in arrival order.
    void route(const QUrl& url);
    void drainPendingURLs();
    bool isQueueingURLs() const { return m_pendingURLs.has_value(); }

    // Created on first use and kept for the life of the core.
    DeepLinkCoordinator& deepLinkCoordinator();

    bool allowsHotKeyAction(const HotKeyAction& action) const;
    std::optional<QString> hotKeyDisplayName(const HotKeyAction& action) const;
    // What keeps the user busy right now, asking only objects that exist: answering never
    // creates a coordinator.
    std::optional<BusyReason> busyReason() const;
    bool isShowingDialog() const { return m_isShowingDialog; }
    bool hasDeepLinkCoordinator() const { return m_deepLinks != nullptr; }

    // Runs the shutdown steps; `done` is called once, when they finished or the deadline passed,
    // whichever is first. A second request while one runs only waits for the first.
    void shutdown(std::chrono::milliseconds deadline, std::function<void()> done);
    bool isShuttingDown() const { return m_shutdownRequested; }

private:
    struct Step {
        std::string_view name;
        std::function<void()> run;
    };
    void runSteps(const std::vector<Step>& steps);
    void finishShutdown();
    void presentDialog(kit::DialogRequest request, std::function<void(int)> answer);

    AppCoreEnvironment m_environment;

public:
    // Stores and services, in construction order.
    AppSettings settings;
    HotKeyServices hotKeys;

private:
    // Coordinators, created on first use.
    std::unique_ptr<DeepLinkCoordinator> m_deepLinks;

    std::optional<std::vector<QUrl>> m_pendingURLs{std::in_place};
    bool m_started = false;
    bool m_isShowingDialog = false;
    bool m_shutdownRequested = false;
    bool m_shutdownFinished = false;
    std::vector<std::function<void()>> m_shutdownWaiters;
    ScheduledTask m_shutdownDeadline;
};

} // namespace kv
