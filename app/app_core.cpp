#include "app/app_core.h"

#include "platform/scheduler.h"
#include "platform/user_defaults.h"

#include <QLoggingCategory>

namespace kv {

Q_LOGGING_CATEGORY(lcAppCore, "com.kestrova.core")

AppCore::AppCore(AppCoreEnvironment environment)
    : m_environment(std::move(environment)),
      settings(m_environment.defaults, m_environment.bundleIdentifier, m_environment.loginItem),
      hotKeys(m_environment.hotKeyBackends, m_environment.defaults, m_environment.scheduler),
      m_shutdownDeadline(m_environment.scheduler)
{
}

AppCore::~AppCore() = default;

void AppCore::runSteps(const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        if (onStep)
            onStep(step.name);
        step.run();
    }
}

void AppCore::start()
{
    if (m_started)
        return;
    m_started = true;
    HotKeyManager& manager = hotKeys.manager;
    // The start order; later subsystems insert their steps at their places.
    runSteps({
        {"applyLaunchSettings",
         [&] {
             manager.displayName = [this](const HotKeyAction& action) { return hotKeyDisplayName(action); };
             manager.setDictationEnabled(settings.dictationEnabled.value());
             manager.setDictationHoldToTalk(settings.dictationMode.value() == DictationMode::pushToTalk);
         }},
        {"loadUserItemBindings", [&] { manager.pruneDeletedItemBindings({}); }},
        {"hotKeyCallbacks",
         [&] {
             manager.onTogglePalette = [this] {
                 if (m_environment.openLauncher)
                     m_environment.openLauncher(std::nullopt, true);
             };
         }},
        {"hotKeyAllowsAction",
         [&] { manager.allowsAction = [this](const HotKeyAction& action) { return allowsHotKeyAction(action); }; }},
        {"registerHotKeys", [&] { manager.registerAll(); }},
    });
}

void AppCore::route(const QUrl& url)
{
    if (m_pendingURLs) {
        m_pendingURLs->push_back(url);
        return;
    }
    if (deepLinkCoordinator().handles(url)) {
        m_deepLinks->open(url, DeepLinkSource::outside);
        return;
    }
    static const QStringList extensionSchemes{"raycast", "kestrova", "kestrova-dev", "com.raycast", "raycastinternal"};
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty() || !extensionSchemes.contains(scheme))
        return;
    if (m_environment.openExtensionLink)
        m_environment.openExtensionLink(url);
    else if (m_environment.openLauncher)
        m_environment.openLauncher(std::nullopt, true);
}

void AppCore::drainPendingURLs()
{
    std::vector<QUrl> queued = m_pendingURLs.value_or(std::vector<QUrl>{});
    m_pendingURLs.reset();
    for (const QUrl& url : queued)
        route(url);
}

void AppCore::presentDialog(kit::DialogRequest request, std::function<void(int)> answer)
{
    // One dialog at a time: a second request answers as dismissed.
    if (m_isShowingDialog || !m_environment.presentDialog) {
        answer(request.resolvedCancelIndex());
        return;
    }
    m_isShowingDialog = true;
    m_environment.presentDialog(std::move(request), [this, answer = std::move(answer)](int index) {
        m_isShowingDialog = false;
        answer(index);
    });
}

DeepLinkCoordinator& AppCore::deepLinkCoordinator()
{
    if (!m_deepLinks) {
        DeepLinkServices services;
        services.showMessage = [this](const QString& message, kit::DialogTone tone) {
            if (m_environment.showMessage)
                m_environment.showMessage(message, tone);
        };
        services.present = [this](kit::DialogRequest request, std::function<void(int)> answer) {
            presentDialog(std::move(request), std::move(answer));
        };
        services.allowsHotKeyAction = [this](const HotKeyAction& action) { return allowsHotKeyAction(action); };
        services.displayName = [this](const HotKeyAction& action) { return hotKeyDisplayName(action); };
        services.title = [this](const HotKeyAction& action) { return hotKeys.manager.title(action); };
        services.performHotKey = [this](const HotKeyAction& action) { hotKeys.manager.perform(action); };
        services.openLauncher = m_environment.openLauncher;
        m_deepLinks = std::make_unique<DeepLinkCoordinator>(DeepLink::configuredScheme(), settings, std::move(services));
    }
    return *m_deepLinks;
}

bool AppCore::allowsHotKeyAction(const HotKeyAction& action) const
{
    using Kind = HotKeyAction::Kind;
    switch (action.kind()) {
    case Kind::togglePalette:
        return true;
    case Kind::dictation:
        return settings.dictationEnabled.value();
    default:
        // An item runs only through a feature that is part of the program and takes it.
        return hotKeys.manager.displayName && hotKeyDisplayName(action).has_value() && hotKeys.manager.isActive();
    }
}

std::optional<QString> AppCore::hotKeyDisplayName(const HotKeyAction&) const
{
    // The stores that name user items (custom commands, quicklinks, snippets, …) answer here
    // once they are part of the program.
    return std::nullopt;
}

std::optional<BusyReason> AppCore::busyReason() const
{
    if (hotKeys.manager.recording().has_value() || hotKeys.manager.isRecordingInSettings())
        return BusyReason::recordingShortcut;
    if (m_isShowingDialog)
        return BusyReason::dialog;
    return std::nullopt;
}

void AppCore::shutdown(std::chrono::milliseconds deadline, std::function<void()> done)
{
    if (m_shutdownFinished) {
        if (done)
            done();
        return;
    }
    if (done)
        m_shutdownWaiters.push_back(std::move(done));
    if (m_shutdownRequested)
        return;
    m_shutdownRequested = true;
    m_shutdownDeadline.arm(deadline, [this] {
        qCWarning(lcAppCore) << "shutdown passed its deadline; quitting without waiting further";
        finishShutdown();
    });
    // The shutdown order; later subsystems insert their steps at their places. Work that must
    // end before the process exits (a staged update) runs here, awaited, not in an exit hook.
    runSteps({
        {"restoreInputSource", [&] { hotKeys.inputSources.restore(); }},
        {"flushDefaults",
         [&] {
             if (auto flushed = m_environment.defaults.flush(); !flushed)
                 qCWarning(lcAppCore) << "could not write the preferences at quit";
         }},
    });
    if (onStep)
        onStep("finishUpdate");
    if (m_environment.finishUpdate)
        m_environment.finishUpdate([this] { finishShutdown(); });
    else
        finishShutdown();
}

void AppCore::finishShutdown()
{
    if (m_shutdownFinished)
        return;
    m_shutdownFinished = true;
    m_shutdownDeadline.cancel();
    for (auto& waiter : std::exchange(m_shutdownWaiters, {}))
        waiter();
}

} // namespace kv
