#include "app/app_core.h"

#include "app/app_window_commands.h"
#include "app/launcher_features.h"
#include "app/settings_process_host.h"
#include "launcher/apps/launcher_coordinator.h"
#include "launcher/apps/desktop_entry.h"
#include "launcher/command_info.h"
#include "settings/app_language.h"
#include "launcher/ui/launcher_screen.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_window_controller.h"
#include "palette/ui/palette_assembly.h"
#include "platform/clock.h"
#include "platform/scheduler.h"
#include "platform/user_defaults.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace kv {

Q_LOGGING_CATEGORY(lcAppCore, "com.kestrova.core")

namespace {

QString appCoreRankingPath(const Paths& paths)
{
    return LauncherRankingStore::defaultFilePath(paths.applicationSupport());
}

} // namespace

AppCore::AppCore(AppCoreEnvironment environment)
    : m_environment(std::move(environment)),
      launcherRanking(appCoreRankingPath(m_environment.paths), m_environment.clock),
      appIndex(launcherRanking, aliases),
      appScan(appIndex, [this] { return scanInput(); }),
      hotKeys(m_environment.hotKeyBackends, m_environment.defaults, m_environment.scheduler),
      settings(m_environment.defaults, m_environment.bundleIdentifier, m_environment.loginItem),
      favorites(m_environment.defaults),
      visibility(m_environment.defaults),
      aliases(m_environment.defaults),
      supportReminders(settings, m_environment.paths.applicationSupport(), m_environment.clock, m_environment.scheduler),
      runningApps(m_environment.applicationWindows, [this] { return appScan.identities(); }),
      appLauncher(m_environment.applicationWindows, runningApps, m_environment.scheduler, m_environment.clock),
      palette(m_environment.scheduler),
      m_shutdownDeadline(m_environment.scheduler),
      m_launcherWarmUp(m_environment.scheduler),
      m_self(std::make_shared<AppCore*>(this))
{
}

AppCore::~AppCore()
{
    // Closing the link ends the settings process: it quits at the end of its input.
    m_settingsProcess.reset();
    m_palette.reset();
    // Callbacks handed out hold the core weakly; from here on they do nothing.
    *m_self = nullptr;
    hotKeys.manager.onTogglePalette = nullptr;
    hotKeys.manager.onRunCommand = nullptr;
    hotKeys.manager.onOpenApplication = nullptr;
    hotKeys.manager.onOpenSettingsPane = nullptr;
    hotKeys.manager.displayName = nullptr;
    hotKeys.manager.allowsAction = nullptr;
}

void AppCore::runSteps(const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        if (onStep)
            onStep(step.name);
        step.run();
    }
}

void AppCore::start(bool showPalette)
{
    if (m_started)
        return;
    m_started = true;
    HotKeyManager& manager = hotKeys.manager;
    std::weak_ptr<AppCore*> weak = m_self;
    auto withCore = [weak](auto body) {
        return [weak, body](auto&&... args) {
            if (auto self = weak.lock(); self && *self)
                body(**self, std::forward<decltype(args)>(args)...);
        };
    };
    // The start order; later subsystems insert their steps at their places.
    runSteps({
        {"applyLaunchSettings", [&] { applyLaunchSettings(); }},
        {"loadUserItemBindings", [&] { loadUserItemBindings(); }},
        {"paletteCallbacks",
         [&] {
             // Mode-specific preparation belongs to features that are not part of the program yet.
             paletteCoordinator().onScreenOpening = [](PaletteMode) {};
         }},
        {"supportReminders",
         [&] {
             supportReminders.onDue = withCore([](AppCore& core) { core.showSupportReminderIfIdle(); });
             supportReminders.start();
         }},
        {"hotKeyCallbacks",
         [&] {
             manager.onTogglePalette = withCore([](AppCore& core) { core.togglePalette(); });
             manager.onRunCommand = withCore([](AppCore& core, const QString& id) {
                 if (const auto command = commandFromRawValue(id))
                     core.launcherCoordinator().runCommand(*command);
             });
             manager.onOpenApplication = withCore([](AppCore& core, const QString& bundleID) { core.toggleApplication(bundleID); });
             manager.onOpenSettingsPane = withCore([](AppCore& core, const QString& bundleID) { core.toggleApplication(bundleID); });
         }},
        {"appIndexScanHook",
         [&] {
             appScan.onScan = withCore([](AppCore& core) {
                 core.runningApps.refresh();
                 if (!core.m_firstScanDelivered) {
                     core.m_firstScanDelivered = true;
                     if (core.onReady)
                         core.onReady();
                 }
             });
         }},
        {"windowManagement",
         [&] {
             m_windowCommands = std::make_unique<AppWindowCommands>(*this, m_environment.windowFrames);
             m_windowCommands->start();
         }},
        {"hotKeyAllowsAction",
         [&] { manager.allowsAction = [this](const HotKeyAction& action) { return allowsHotKeyAction(action); }; }},
        {"registerHotKeys", [&] { manager.registerAll(); }},
        {"firstRunOrPalette",
         [&] {
             if (!onboarded() && m_environment.startOnboarding) {
                 m_environment.startOnboarding();
                 return;
             }
             // Without a first-run flow in the program, a first start behaves like a later one.
             if (showPalette)
                 openLauncher(std::nullopt, true);
         }},
    });
}

void AppCore::applyLaunchSettings()
{
    HotKeyManager& manager = hotKeys.manager;
    appIndex.setSettings({[this] { return settings.rootSearchSensitivity.value(); },
                          [this] { return settings.launcherShowsSuggestions.value(); }});
    // A change of the folders scanned for applications scans again.
    m_scopesSubscription = settings.searchScopes.observe([this](const QStringList&) { appScan.scan(); });
    // The scan runs after the start sequence has returned, never inside it.
    std::weak_ptr<AppCore*> weak = m_self;
    m_environment.scheduler.schedule(Duration::zero(), [weak] {
        if (auto self = weak.lock(); self && *self)
            (*self)->appScan.scan();
    });
    manager.displayName = [this](const HotKeyAction& action) { return hotKeyDisplayName(action); };
    manager.setDictationEnabled(settings.dictationEnabled.value());
    manager.setDictationHoldToTalk(settings.dictationMode.value() == DictationMode::pushToTalk);
}

void AppCore::loadUserItemBindings()
{
    // The stores of user items (custom commands, quicklinks, layouts, rooms, sizes, quick
    // actions) hand their identifiers in here once they are part of the program; until then
    // their stored bindings are kept as they are.
    hotKeys.manager.pruneDeletedItemBindings({});
}

ApplicationScanInput AppCore::scanInput() const
{
    ApplicationScanInput input = m_environment.scanInput ? m_environment.scanInput() : ApplicationScanInput::fromEnvironment();
    // The folders the user added are scanned after the desktop's own, in their names' languages.
    const QString home = m_environment.paths.home();
    for (QString scope : settings.searchScopes.value()) {
        if (scope == QStringLiteral("~") || scope.startsWith(QStringLiteral("~/")))
            scope = home + scope.mid(1);
        if (!input.userScopes.contains(scope))
            input.userScopes << scope;
    }
    if (input.locales.isEmpty()) {
        QStringList languages; // "de_DE.UTF-8" as "de-DE"
        for (const QString& name : systemLanguages())
            languages << name.section(u'.', 0, 0).section(u'@', 0, 0).replace(u'_', u'-');
        input.locales = desktopEntryLocales(languages);
    }
    return input;
}

bool AppCore::onboarded() const
{
    return QFileInfo::exists(m_environment.paths.applicationSupport() + QStringLiteral("/onboarded"));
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
    else
        openLauncher(std::nullopt, true);
}

void AppCore::drainPendingURLs()
{
    std::vector<QUrl> queued = m_pendingURLs.value_or(std::vector<QUrl>{});
    m_pendingURLs.reset();
    for (const QUrl& url : queued)
        route(url);
}

void AppCore::reopen()
{
    if (!m_started || m_shutdownRequested)
        return;
    // A running settings process shows its window again; otherwise starting the program again
    // while it runs is the user asking for the palette.
    if (m_settingsProcess && m_settingsProcess->hasLink()) {
        m_settingsProcess->show(SettingsRequest{});
        return;
    }
    openLauncher(std::nullopt, true);
}

SettingsProcessController& AppCore::settingsProcess()
{
    if (!m_settingsProcess) {
        SettingsProcessLauncher* launcher = m_environment.settingsLauncher;
        if (!launcher) {
            m_ownSettingsLauncher = std::make_unique<ExecutableSettingsProcessLauncher>();
            launcher = m_ownSettingsLauncher.get();
        }
        m_settingsHost = std::make_unique<AppCoreSettingsHost>(*this);
        m_settingsProcess = std::make_unique<SettingsProcessController>(*m_settingsHost, *launcher, m_environment.defaults,
                                                                        m_environment.scheduler);
    }
    return *m_settingsProcess;
}

void AppCore::showSettings(const SettingsRequest& request)
{
    if (m_shutdownRequested)
        return; // a process started now would only be left behind
    settingsProcess().show(request);
}

void AppCore::requestRelaunch()
{
    if (m_relaunchRequested || !m_environment.relaunch)
        return;
    m_relaunchRequested = true;
    m_environment.relaunch();
}

void AppCore::reloadFromDefaults()
{
    // The stores kept in the preferences, in their fixed order; those of features that are not
    // part of the program yet join here.
    settings.reload();
    aliases.reload();
    visibility.reload();
    favorites.reload();
    hotKeys.manager.pruneStaleBindings();
}

void AppCore::showMessage(const QString& message, kit::DialogTone tone)
{
    if (m_environment.showMessage)
        m_environment.showMessage(message, tone);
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

PaletteAssembly& AppCore::paletteAssembly()
{
    if (!m_palette) {
        PaletteSessions sessions;
        std::weak_ptr<AppCore*> weak = m_self;
        sessions.scanAppIndex = [weak] {
            if (auto self = weak.lock(); self && *self)
                (*self)->appScan.scan();
        };
        PaletteWindowHooks windowHooks;
        windowHooks.isShowingDialog = [this] { return m_isShowingDialog; };
        windowHooks.didHide = [this] {
            hotKeys.inputSources.restore();
            armLauncherWarmUp(std::chrono::milliseconds(200));
        };
        m_palette = std::make_unique<PaletteAssembly>(
            PaletteAssembly::Services{palette, settings, m_environment.windows, m_environment.scheduler, m_environment.clock,
                                      m_environment.kit, m_environment.floating, m_environment.hotKeyBackends.layout.get()},
            std::move(sessions), std::move(windowHooks));
        registerLauncherScreen(*m_palette);
    }
    return *m_palette;
}

PaletteCoordinator& AppCore::paletteCoordinator()
{
    return paletteAssembly().coordinator;
}

PaletteWindowController& AppCore::windowController()
{
    return paletteAssembly().window;
}

DeepLinkCoordinator& AppCore::deepLinkCoordinator()
{
    if (!m_deepLinks) {
        DeepLinkServices services;
        services.showMessage = [this](const QString& message, kit::DialogTone tone) { showMessage(message, tone); };
        services.present = [this](kit::DialogRequest request, std::function<void(int)> answer) {
            presentDialog(std::move(request), std::move(answer));
        };
        services.allowsHotKeyAction = [this](const HotKeyAction& action) { return allowsHotKeyAction(action); };
        services.displayName = [this](const HotKeyAction& action) { return hotKeyDisplayName(action); };
        services.title = [this](const HotKeyAction& action) { return hotKeys.manager.title(action); };
        services.performHotKey = [this](const HotKeyAction& action) { hotKeys.manager.perform(action); };
        services.openLauncher = [this](std::optional<QString> query, bool resume) { openLauncher(std::move(query), resume); };
        services.openSettings = [this](const QString& slug) { showSettings(SettingsRequest{slug, {}, {}}); };
        m_deepLinks = std::make_unique<DeepLinkCoordinator>(DeepLink::configuredScheme(), settings, std::move(services));
    }
    return *m_deepLinks;
}

void AppCore::openLauncher(std::optional<QString> query, bool resume)
{
    paletteCoordinator().open(PaletteMode::launcher, resume, std::move(query));
}

void AppCore::togglePalette()
{
    if (paletteCoordinator().isShowing(PaletteMode::launcher)) {
        // The menu search and window switcher sessions end here once they are part of the program.
        windowController().hide(true);
        return;
    }
    paletteCoordinator().open(PaletteMode::launcher, true);
}

void AppCore::showSupportReminderIfIdle()
{
    // A busy user is not interrupted: the reminder stays due and comes back at the next check.
    if (busyReason() || !showSupportWindow)
        return;
    supportReminders.markAsked(m_environment.clock.now());
    showSupportWindow();
}

LauncherCoordinator& AppCore::launcherCoordinator()
{
    if (!m_launcherCoordinator) {
        m_launcherServices = std::make_unique<AppCoreLauncherServices>(*this);
        m_launcherCoordinator = std::make_unique<LauncherCoordinator>(launcherRanking, appLauncher, *m_launcherServices);
    }
    return *m_launcherCoordinator;
}

void AppCore::runEntry(const AppEntry& entry, const QString& query)
{
    LauncherCoordinator& launcher = launcherCoordinator();
    launcher.activate(entry, query.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(query),
                      launcher.inlineArguments(entry));
}

void AppCore::toggleApplication(const QString& bundleID)
{
    for (const AppEntry& entry : appIndex.apps()) {
        if (entry.bundleID != bundleID)
            continue;
        const QString path = entry.url.isLocalFile() ? entry.url.toLocalFile() : entry.id;
        if (auto toggled = appLauncher.toggleApplication(bundleID, path); !toggled)
            showFailure(appLaunchErrorMessage(toggled.error()));
        return;
    }
}

void AppCore::showFailure(const QString& message)
{
    showMessage(message, kit::DialogTone::danger);
}

bool AppCore::allowsHotKeyAction(const HotKeyAction& action) const
{
    using Kind = HotKeyAction::Kind;
    switch (action.kind()) {
    case Kind::togglePalette:
    case Kind::app:
    case Kind::settingsPane:
        return true;
    case Kind::dictation:
        return settings.dictationEnabled.value();
    default:
        // An item runs only through a feature that is part of the program and takes it.
        return hotKeys.manager.displayName && hotKeyDisplayName(action).has_value() && hotKeys.manager.isActive();
    }
}

std::optional<QString> AppCore::hotKeyDisplayName(const HotKeyAction& action) const
{
    using Kind = HotKeyAction::Kind;
    const auto entryNamed = [this](AppEntry::Kind kind, const QString& bundleID) -> std::optional<QString> {
        for (const AppEntry& entry : appIndex.apps())
            if (entry.kind == kind && entry.bundleID == bundleID)
                return entry.name;
        return std::nullopt;
    };
    switch (action.kind()) {
    case Kind::app:
        return entryNamed(AppEntry::Kind::application, action.payload());
    case Kind::settingsPane:
        return entryNamed(AppEntry::Kind::systemSettings, action.payload());
    default:
        // The stores that name user items (custom commands, quicklinks, snippets, …) answer
        // here once they are part of the program.
        return std::nullopt;
    }
}

std::optional<BusyReason> AppCore::busyReason() const
{
    if (hotKeys.manager.recording().has_value() || hotKeys.manager.isRecordingInSettings())
        return BusyReason::recordingShortcut;
    if (m_isShowingDialog)
        return BusyReason::dialog;
    // Only a palette that exists is asked; answering never builds one.
    if (m_palette && m_palette->window.isPanelVisible())
        return BusyReason::paletteVisible;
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
    qCInfo(lcAppCore) << "shutting down";
    m_shutdownDeadline.arm(deadline, [this] {
        qCWarning(lcAppCore) << "shutdown passed its deadline; quitting without waiting further";
        finishShutdown();
    });
    // The shutdown order; later subsystems insert their steps at their places. Work that must
    // end before the process exits (a staged update) runs here, awaited, not in an exit hook.
    runSteps({
        {"hidePalette",
         [&] {
             if (m_palette && m_palette->window.isPanelVisible())
                 m_palette->window.hide(false);
         }},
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

void AppCore::armLauncherWarmUp(Duration delay)
{
    m_launcherWarmUp.arm(delay, [this] {
        if (!m_palette || !m_launcherScreen || m_palette->window.isPanelVisible() || m_shutdownRequested)
            return;
        m_launcherScreen->prepareEmptyQuery();
        const auto sinceMinute = m_environment.clock.now().time_since_epoch() % std::chrono::minutes(1);
        armLauncherWarmUp(std::chrono::duration_cast<Duration>(std::chrono::minutes(1) - sinceMinute)
                          + std::chrono::milliseconds(50));
    });
}

void AppCore::registerLauncherScreen(PaletteAssembly& assembly)
{
    m_launcherFeatures = std::make_unique<AppLauncherFeatures>(*this);
    launcher_ui::LauncherScreenHost::Callbacks callbacks;
    RootPaletteController* root = &assembly.root;
    callbacks.openActions = [root] { root->openActions(); };
    callbacks.openArgumentOptions = [root](const QString&) { root->openMenu({OpenMenu::Kind::argumentOptions}); };
    callbacks.setArgumentFocus = [root](std::optional<QString> field) { root->setArgumentFocused(std::move(field)); };
    m_launcherScreen = std::make_unique<launcher_ui::LauncherScreenHost>(palette, *m_launcherFeatures, m_environment.kit,
                                                                         std::move(callbacks));
    m_launcherScreen->registerWith(assembly.screens);
}

} // namespace kv
