#include "app/app_core.h"

#include "app/kernel/store_inputs.h"


#include "app/core_confirmations.h"
#include "app/entry_link_input.h"
#include "hotkeys/command_escape_tap.h"
#include "platform/window_frames.h"


#include "ai/providers/ai_provider_registry.h"
#include "core/app_version.h"
#include "platform/memory/memory_secret_store.h"
#include "app/kernel/launcher_screen_parts.h"
#include "settings/link/settings_process_controller.h"
#include "launcher/apps/launcher_coordinator.h"
#include "launcher/command_info.h"
#include "launcher/ui/launcher_list_view.h"
#include "launcher/ui/launcher_screen.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_window_controller.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "platform/clock.h"
#include "platform/key_synthesizer.h"
#include "platform/keyword_key_source.h"
#include "platform/scheduler.h"
#include "platform/user_defaults.h"
#include "platform/window_system.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThreadPool>

#include <unistd.h>

namespace kv {

Q_LOGGING_CATEGORY(lcAppCore, "com.kestrova.core")

namespace {

// How long an idle thread of the shared pool stays.
constexpr int kIdleWorkerLifetimeMs = 3000;

QString appCoreRankingPath(const Paths& paths)
{
    return LauncherRankingStore::defaultFilePath(paths.applicationSupport());
}

} // namespace

AppCore::AppCore(AppCoreEnvironment environment)
    : m_environment(std::move(environment)),
      m_healthTicker(m_environment.scheduler),
      launcherRanking(appCoreRankingPath(m_environment.paths), m_environment.clock),
      appIndex(launcherRanking, aliases),
      appScan(appIndex, [this] { return launcherScanInput(m_environment, settings); }),
      hotKeys(m_environment.hotKeyBackends, m_environment.defaults, m_environment.scheduler, m_environment.sessionState),
      settings(m_environment.defaults, m_environment.bundleIdentifier, m_environment.loginItem),
      currencyFeed(calc::CurrencyFeed::configuredBase(), m_environment.clock),
      currencyRates(calc::CurrencyRateStore::defaultFilePath(m_environment.paths.caches()), currencyFeed,
                    m_environment.clock, m_environment.scheduler),
      calcHistory(calc::CalculatorHistoryStore::defaultFilePath(m_environment.paths.applicationSupport()), m_environment.clock),
      calcMemo({[clock = &m_environment.clock] {
                    return std::chrono::duration<double>(clock->now().time_since_epoch()).count();
                },
                [] { return calc::CalcCalendar::current(); }}),
      favorites(m_environment.defaults),
      visibility(m_environment.defaults),
      aliases(m_environment.defaults),
      fallbacks(m_environment.defaults),
      supportReminders(settings, m_environment.paths.applicationSupport(), m_environment.clock, m_environment.scheduler, true),
      runningApps(m_environment.applicationWindows, [this] { return appScan.sharedIdentities(); }),
      appLauncher(m_environment.applicationWindows, runningApps, m_environment.scheduler, m_environment.clock),
      palette(m_environment.scheduler),
      quickActionSettingsFile(m_environment.defaults),
      windowSettingsFile(m_environment.defaults, launcherShortcuts, aliases, customWindowSizes, windowLayouts,
                         [this]() -> RoomStore* { return m_tables.roomStore ? m_tables.roomStore() : nullptr; }),
      launcherShortcuts(hotKeys.manager, hotKeys.settingsFile),
      launcherSettingsFile([this] { return appIndex.apps(); }, aliases, visibility, launcherShortcuts, m_environment.defaults),
      aiSettings(m_environment.defaults,
                 keyringInstalledAIEnvironmentStore([this]() -> SecretStore& { return secretStore(); },
                                                    m_environment.bundleIdentifier),
                 [] { return false; }),
      aiSettingsFile(makeAISettingsFileStore(aiSettings)),
      clipboardStore(m_environment.paths.applicationSupport(), m_environment.clock, false),
      clipboardManager(clipboardStore, pasteboardOrStandIn(m_environment.pasteboard, m_memoryPasteboard), m_environment.scheduler,
                       ClipboardManager::Environment{
                           [this] { return settings.clipboardDisabledApps.value(); },
                           [this]() -> std::optional<QString> {
                               // The desktop-file ID of the application whose window is active.
                               const auto active = m_environment.windows.activeWindow();
                               if (!active)
                                   return std::nullopt;
                               for (const QString& bundleID : runningApps.runningBundleIDs().value())
                                   for (const ApplicationWindow& window : runningApps.windowsOf(bundleID))
                                       if (window.id == active->id)
                                           return bundleID;
                               return std::nullopt;
                           },
                           defaultExcludedPrefixes(m_environment.paths.cacheHome(), m_environment.paths.runtimeDir()),
                           m_environment.paths.home(),
                           // The snippets' borrowed clipboard and what they put back.
                           [this] { return m_environment.snippetPasteboard && m_environment.snippetPasteboard->holdsOwnWrite(); }}),
      snippetsStore(snippetsRepositoryFor(settings, m_environment.paths), m_environment.scheduler),
      snippetKeywords(keywordKeysOrStandIn(m_environment.keywordKeys, m_keywordKeysFallback), m_environment.clock,
                      m_environment.scheduler, [this] { return m_services.currentInjectionTarget(); }),
      textInjector(TextInjector::Services{keySynthesizerOrStandIn(m_environment.keySynthesizer, m_keySynthesizerFallback), m_environment.windows,
                                          m_environment.scheduler, m_environment.snippetPasteboard, &clipboardManager,
                                          [this] { return settings.snippetsEnabled.value(); },
                                          [this] {
                                              return m_environment.keywordKeys ? m_environment.keywordKeys->isSecureInputActive() : false;
                                          },
                                          m_environment.ownPid ? m_environment.ownPid : std::int64_t(::getpid()),
                                          m_environment.accessibleText,
                                          // A selection the target owns is read, not copied through the clipboard.
                                          [this](std::int64_t pid, std::function<void(std::optional<QString>)> answer) {
                                              if (m_tables.readPrimarySelectionOf)
                                                  m_tables.readPrimarySelectionOf(pid, std::move(answer));
                                              else
                                                  answer(std::nullopt);
                                          },
                                          [this](std::int64_t pid) { return m_services.isSettingsProcess(pid); }}),
      quicklinkStore(QuicklinkStore::Options{m_environment.paths.applicationSupport(), m_environment.paths.home(), {}, true}),
      m_services(makeCoreServices()),
      m_features(makeFeatureModules(*this, m_services)),
      m_tables(fillFeatureTables()),
      customCommandStore(m_environment.defaults),
      customWindowSizes(m_environment.defaults,
                        m_environment.paths.applicationSupport() + QStringLiteral("/customWindowSizes-unreadable.json")),
      windowLayouts(m_environment.defaults, m_environment.paths.applicationSupport() + QStringLiteral("/windowLayouts-unreadable.json")),
      // AI chat: the presets, the chat database and the two surfaces.
      chatPresets(m_environment.paths.applicationSupport() + QStringLiteral("/chat-presets.json")),
      chatHistory(m_environment.paths.applicationSupport() + QStringLiteral("/ai-chats.sqlite3")),
      aiChats(chatHistory, m_environment.clock, m_environment.scheduler),
      notesStore(notesRepositoryFor(settings, m_environment.paths), m_environment.scheduler,
                 [this] { return m_environment.defaults.stringValue(QStringLiteral("notesActiveFileName")); },
                 [this](const std::optional<QString>& name) {
                     if (name)
                         m_environment.defaults.setValue(QStringLiteral("notesActiveFileName"), DefaultsValue::string(*name));
                     else
                         m_environment.defaults.removeValue(QStringLiteral("notesActiveFileName"));
                 }),
      uninstallSession(uninstallSessionEnvironment(m_environment)),
      updateCheckStore(updateChannelIdentifier(), AppVersion::current(),
                       m_environment.paths.caches() + QStringLiteral("/update-check.json"),
                       updateReleaseFetch(m_environment.defaults), m_environment.scheduler, m_environment.clock),
      m_shutdownDeadline(m_environment.scheduler),
      m_self(std::make_shared<AppCore*>(this))
{
}

AppCore::~AppCore()
{
    // The teardown order: what holds the injector, the hot keys and the settings (dictation)
    // goes first, then cloud sync, whose sources hold the stores, the settings bindings and the
    // extension feature; the window switcher before the palette's hooks that reach it; the
    // clipboard's watchers before the store; the settings process (closing the link ends it at
    // the end of its input); nothing reaches the snippets coordinator or the launcher once the
    // core goes; a quick action in flight stops before the AI chat module its providers run on.
    for (const Step& step : std::vector<Step>{
             featureTeardownStep("dictation"),
             featureTeardownStep("cloudSync"),
             featureTeardownStep("windowSwitcher"),
             featureTeardownStep("clipboard"),
             {"settingsProcess", [&] { m_settingsProcess.reset(); }},
             featureTeardownStep("snippets"),
             featureTeardownStep("quickActions"),
         })
        if (step.run)
            step.run();
    // The feature modules let go of the stores, the hot keys and the palette they reached.
    m_tables = {};
    m_features.clear();
    customWindowSizes.onChange = nullptr;
    hotKeys.manager.onRunWindowCommand = nullptr;
    m_palette.reset();
    hotKeys.monitor.setHealthTicker(nullptr);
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
        // A feature step of a module that is not in the feature list.
        if (!step.run)
            continue;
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
    // A start that shows the palette, or a first start that shows the first-run window, gets
    // that window's first frame on screen before the steps it does not need.
    m_deferToFirstFrame = showPalette || (!onboarded() && m_environment.startOnboarding);
    // The shared pool's threads (the raster engine fills each large paint on a dozen of them)
    // would otherwise wait 30 s after their last task, each holding its stack; typing keeps them
    // busy, and a later show starts them again in far less than a frame.
    QThreadPool::globalInstance()->setExpiryTimeout(kIdleWorkerLifetimeMs);
    // The start order; later subsystems insert their steps at their places.
    runSteps({
        featureStep("restoreDictationVolume"),
        {"applyLaunchSettings", [&] { applyLaunchSettings(); }},
        featureStep("sweepBackupStaging"),
        featureStep("loadUserItemBindings"),
        {"paletteCallbacks",
         [&] {
             // Each module prepares the screens it shows.
             paletteCoordinator().onScreenOpening = [this](PaletteMode mode) {
                 for (const auto& module : m_features)
                     module->paletteScreenOpening(mode);
             };
         }},
        featureStep("setCommandsHidden"),
        featureStep("clipboard"),
        featureStep("supportReminders"),
        featureStep("currencyRates"),
        {"healthTicker", [&] { hotKeys.monitor.setHealthTicker(&m_healthTicker); }},
        {"hotKeyCallbacks",
         [&] {
             manager.onTogglePalette = withCore([](AppCore& core) { core.togglePalette(); });
             manager.onRunCommand = withCore([](AppCore& core, const QString& id) {
                 if (const auto command = commandFromRawValue(id); command && core.m_tables.runCommand)
                     core.m_tables.runCommand(*command);
             });
             const auto toggleApplication = withCore([](AppCore& core, const QString& bundleID) {
                 if (core.m_tables.toggleApplication)
                     core.m_tables.toggleApplication(bundleID);
             });
             manager.onOpenApplication = toggleApplication;
             manager.onOpenSettingsPane = toggleApplication;
         }},
        featureStep("fileSearch"),
        {"appIndexScanHook",
         [&] {
             appScan.onScan = withCore([](AppCore& core) {
                 core.runningApps.refresh();
                 // Shortcuts of applications that were removed go with them; one the launcher
                 // only does not list (another desktop's, its program missing) keeps its own.
                 const ApplicationScanInput where = launcherScanInput(core.m_environment, core.settings);
                 core.hotKeys.manager.dropMissingApplications([&core, &where](const QString& bundleID) {
                     return core.appIndex.isApplicationMissing(
                         bundleID, [&where](const QString& id) { return isDesktopFileInstalled(id, where); });
                 });
                 for (const auto& module : core.m_features)
                     module->applicationsScanned();
                 if (!core.m_firstScanDelivered) {
                     core.m_firstScanDelivered = true;
                     for (const auto& module : core.m_features)
                         module->firstScanDelivered();
                     core.announceReadyOnce();
                 }
             });
         }},
        featureStep("snippets"),
        featureStep("quicklinks"),
        featureStep("notes"),
        featureStep("windowSwitcher"),
        featureStep("rooms"),
        featureStep("windowManagement"),
        featureStep("systemActions"),
        featureStep("hyperKey"),
        featureStep("customCommands"),
        featureStep("extensions"),
        featureStep("emoji"),
        featureStep("quickActions"),
        featureStep("calendar"),
        featureStep("aiChat"),
        featureStep("installedAI"),
        featureStep("chatGPT"),
        featureStep("planUsage"),
        featureStep("mcp"),
        {"hotKeyAllowsAction",
         [&] { manager.allowsAction = [this](const HotKeyAction& action) { return allowsHotKeyAction(action); }; }},
        {"registerHotKeys", [&] { manager.registerAll(); }},
        {"syncRegistrations",
         [&] {
             // What a shortcut may run follows the hidden kinds and the dictation switch.
             m_allowedActionsSubscriptions.push_back(visibility.observeRevision(
                 withCore([](AppCore& core, const std::int64_t&) { core.hotKeys.manager.applyAllowedActions(); })));
             m_allowedActionsSubscriptions.push_back(settings.dictationEnabled.observe(
                 withCore([](AppCore& core, const bool&) { core.hotKeys.manager.applyAllowedActions(); })));
             // Snippet shortcuts follow the snippets switch.
             observe({track(settings.snippetsEnabled)}, [](AppCore& core) { core.hotKeys.manager.applyAllowedActions(); });
             // A custom command or quicklink switched off on its own leaves its shortcut to the
             // other programs, and takes it back when switched on again.
             m_allowedActionsSubscriptions.push_back(customCommandStore.observe(
                 withCore([](AppCore& core, const std::vector<CustomCommand>&) { core.hotKeys.manager.applyAllowedActions(); })));
             m_allowedActionsSubscriptions.push_back(quicklinkStore.quicklinks().observe(
                 withCore([](AppCore& core, const std::vector<Quicklink>&) { core.hotKeys.manager.applyAllowedActions(); })));
             // A command hidden or listed again later (a feature switched off or on) grabs or
             // releases its shortcut too; the registrations run after the change is complete.
             m_allowedActionsSubscriptions.push_back(appIndex.observeHiddenCommands(withCore([](AppCore& core, const std::set<CommandID>&) {
                 core.m_environment.scheduler.schedule(Duration::zero(), [weak = std::weak_ptr<AppCore*>(core.m_self)] {
                     if (auto self = weak.lock(); self && *self)
                         (*self)->hotKeys.manager.applyAllowedActions();
                 });
             })));
         }},
        featureStep("languageObserver"),
        featureStep("updates"),
        {"applyFeatureSettings", [&] { applyFeatureSettings(); }},
        {"firstRunOrPalette",
         [&] {
             if (!onboarded() && m_environment.startOnboarding) {
                 m_environment.startOnboarding();
                 return;
             }
             // Without a first-run flow in the program, a first start stores the launcher
             // shortcut the flow would suggest, then behaves like a later one.
             if (!onboarded() && m_tables.firstStartWithoutFlow)
                 m_tables.firstStartWithoutFlow();
             if (showPalette)
                 openLauncher(std::nullopt, true);
         }},
        featureStep("updateNotice"),
    });
    runAfterFirstFrame();
}

namespace {

// Calls `then` once `widget` has painted (on a later turn of the event loop, when the frame has
// gone to the X server), or after `latest` when no paint comes.
class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWidget& widget, Scheduler& scheduler, Duration latest, std::function<void()> then)
        : m_scheduler(scheduler)
        , m_then(std::move(then))
    {
        widget.installEventFilter(this);
        m_latest = m_scheduler.schedule(latest, [this] { fire(); });
    }
    ~FirstPaintWatch() override
    {
        m_scheduler.cancel(m_latest);
        m_scheduler.cancel(m_afterPaint);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            watched->removeEventFilter(this);
            m_afterPaint = m_scheduler.schedule(Duration::zero(), [this] { fire(); });
        }
        return false;
    }

private:
    void fire()
    {
        if (!m_then)
            return;
        auto then = std::move(m_then);
        m_then = nullptr;
        then(); // may delete this
    }

    Scheduler& m_scheduler;
    std::function<void()> m_then;
    Scheduler::TaskId m_latest {};
    Scheduler::TaskId m_afterPaint {};
    bool m_painted = false;
};

} // namespace

void AppCore::afterFirstFrame(std::function<void()> step)
{
    if (m_deferToFirstFrame)
        m_afterFirstFrame.push_back(std::move(step));
    else
        step();
}

void AppCore::runAfterFirstFrame()
{
    m_deferToFirstFrame = false;
    auto runDeferred = [this] {
        auto steps = std::exchange(m_afterFirstFrame, {});
        for (const auto& step : steps)
            step();
        announceReadyOnce();
    };
    QWidget* shown = m_palette ? m_palette->panel() : nullptr;
    if (!shown || !shown->isVisible()) {
        shown = nullptr;
        for (const auto& module : m_features)
            if ((shown = module->startWindow()))
                break;
    }
    if (m_afterFirstFrame.empty() || !shown || !shown->isVisible()) {
        runDeferred();
        return;
    }
    // At the latest after half a second: the clipboard history never waits long for a frame
    // that does not come (a window manager that never maps the palette).
    m_firstFrameWatch = std::make_unique<FirstPaintWatch>(*shown, m_environment.scheduler, std::chrono::milliseconds(500),
                                                          [this, runDeferred] {
                                                              runDeferred();
                                                              m_environment.scheduler.schedule(Duration::zero(), [weak = std::weak_ptr<AppCore*>(m_self)] {
                                                                  if (auto self = weak.lock(); self && *self)
                                                                      (*self)->m_firstFrameWatch.reset();
                                                              });
                                                          });
}

void AppCore::afterStartSteps(std::function<void()> task)
{
    if (m_firstFrameWatch && !m_afterFirstFrame.empty()) {
        m_afterFirstFrame.push_back(std::move(task));
        return;
    }
    // Handed over while a start that shows the palette runs (a part it builds): the task goes
    // behind the steps that wait for the first frame, and still runs on a later turn.
    if (m_deferToFirstFrame) {
        m_afterFirstFrame.push_back([this, task = std::move(task)]() mutable {
            m_environment.scheduler.schedule(Duration::zero(), std::move(task));
        });
        return;
    }
    m_environment.scheduler.schedule(Duration::zero(), std::move(task));
}

void AppCore::announceReadyOnce()
{
    // Ready once the start's own steps have all run and the scan it started has delivered.
    if (m_readyAnnounced || !m_firstScanDelivered || !m_afterFirstFrame.empty() || m_deferToFirstFrame)
        return;
    m_readyAnnounced = true;
    if (onReady)
        onReady();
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
    // Appearance, animations and the icon style are followed by the kit binding, the
    // application appearance and the row decorations; dictation follows its own settings.
    quicklinkStore.reload();
    // The custom quick actions are read once here; later reads follow the other process.
    customQuickActions.load();
}

void AppCore::observe(std::vector<Tracked> tracked, std::function<void(AppCore&)> apply)
{
    // One pending task per observation: changes that arrive before it runs join it.
    auto pending = std::make_shared<bool>(false);
    auto changed = [weak = std::weak_ptr<AppCore*>(m_self), pending, apply = std::move(apply)] {
        auto self = weak.lock();
        if (!self || !*self || *pending)
            return;
        *pending = true;
        (*self)->m_environment.scheduler.schedule(Duration::zero(), [weak, pending, apply] {
            *pending = false;
            if (auto core = weak.lock(); core && *core)
                apply(**core);
        });
    };
    for (const Tracked& value : tracked)
        m_reactions.push_back(value(changed));
}

void AppCore::applyFeatureSettings()
{
    // The palette's own reaction, then each module's (some follow their settings from their own
    // start steps instead).
    observe({track(settings.interfaceSize)}, [](AppCore& core) { core.relayoutPalette(); });
    for (const auto& module : m_features)
        module->followSettings();
}

void AppCore::relayoutPalette()
{
    // Only a palette that exists is laid out; asking never builds one.
    if (m_palette)
        m_palette->window.interfaceSizeChanged();
}

std::int64_t AppCore::environmentOwnPid() const
{
    return m_environment.ownPid ? m_environment.ownPid : std::int64_t(::getpid());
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
    // A link read strictly from text is invalid when any part of it is malformed.
    if (!url.isValid()) {
        showFailure(DeepLinkCoordinator::cannotOpenMessage());
        return;
    }
    for (const auto& module : m_features)
        if (module->takeURLBeforeLinks(url))
            return;
    if (deepLinkCoordinator().handles(url)) {
        for (const auto& module : m_features)
            module->linkArriving();
        m_deepLinks->open(url, DeepLinkSource::outside);
        return;
    }
    for (const auto& module : m_features)
        if (module->takeURLAfterLinks(url))
            return;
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
    // An open window of a module's comes forward: the AI chat's before the first-run window,
    // the support window, then a custom command's output.
    for (std::string_view window : {"aiChat", "onboarding", "support", "customCommands"})
        if (const auto forward = m_tables.bringWindowForward.find(window);
            forward != m_tables.bringWindowForward.end() && forward->second())
            return;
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
        m_settingsHost = makeSettingsHost(*this);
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
    aiSettings.reload();
    aliases.reload();
    visibility.reload();
    favorites.reload();
    fallbacks.reload();
    customCommandStore.reload();
    quickActionSettings.reload();
    customWindowSizes.reload();
    windowLayouts.reload();
    hotKeys.manager.pruneStaleBindings();
}

void AppCore::forgetLauncherItems(const std::vector<HotKeyAction>& actions, const std::set<QString>& entryIDs)
{
    HotKeyManager& manager = hotKeys.manager;
    for (const HotKeyAction& action : actions) {
        if (manager.recording() && manager.recording()->action == action)
            manager.setRecording(std::nullopt);
        manager.setBinding(std::nullopt, action);
    }
    favorites.removeKeys(entryIDs);
    visibility.forget(entryIDs);
    aliases.removeAliases(entryIDs);
    for (const QString& key : entryIDs)
        launcherRanking.forget(key);
}

SecretStore& AppCore::secretStore()
{
    if (m_environment.secrets)
        return *m_environment.secrets;
    if (!m_noSecretStore) {
        auto none = std::make_unique<MemorySecretStore>();
        none->setAvailable(false);
        m_noSecretStore = std::move(none);
    }
    return *m_noSecretStore;
}

void AppCore::showMessage(const QString& message, kit::DialogTone tone)
{
    if (m_environment.showMessage)
        m_environment.showMessage(message, tone);
}

void AppCore::presentDialog(kit::DialogRequest request, std::function<void(int)> answer)
{
    // One dialog at a time: a second request answers as dismissed and tells no observer.
    if (m_isShowingDialog.value() || !m_environment.presentDialog) {
        answer(request.resolvedCancelIndex());
        return;
    }
    m_isShowingDialog.set(true);
    m_environment.presentDialog(std::move(request), [weak = std::weak_ptr<AppCore*>(m_self), answer = std::move(answer)](int index) {
        if (auto self = weak.lock(); self && *self)
            (*self)->m_isShowingDialog.set(false);
        answer(index);
    });
}

void AppCore::dismissDialog()
{
    if (m_isShowingDialog.value() && m_environment.dismissDialog)
        m_environment.dismissDialog();
}

void AppCore::confirmEnableDictation(std::function<void(bool)> answer)
{
    presentDialog(confirmations::enableDictation(), [answer = std::move(answer)](int index) { answer(confirmations::confirmed(index)); });
}

void AppCore::confirm(const QString& title, const QString& message, const QString& symbol, const QString& confirmTitle,
                      kit::DialogTone tone, kit::DialogAction::Role confirmRole, std::function<void(bool)> answer)
{
    presentDialog(confirmations::confirm(title, message, symbol, confirmTitle, tone, confirmRole),
                  [answer = std::move(answer)](int index) { answer(confirmations::confirmed(index)); });
}

void AppCore::showNoticeDialog(const QString& title, const QString& message, const QString& symbol, kit::DialogTone tone,
                               std::function<void()> dismissed)
{
    presentDialog(confirmations::notice(title, message, symbol, tone), [dismissed = std::move(dismissed)](int) {
        if (dismissed)
            dismissed();
    });
}

void AppCore::reportFailure(const QString& title, const QString& message, const QString& symbol, const QString& retryTitle,
                            std::function<void(bool)> answer)
{
    presentDialog(confirmations::failure(title, message, symbol, retryTitle),
                  [answer = std::move(answer)](int index) { answer(confirmations::retryChosen(index)); });
}

void AppCore::confirmMoveToTrash(const QString& title, const QString& message, std::function<void(bool)> answer)
{
    presentDialog(confirmations::moveToTrash(title, message), [answer = std::move(answer)](int index) { answer(confirmations::confirmed(index)); });
}

void AppCore::showTrashNotice(const QString& title, const QString& message, std::function<void()> dismissed)
{
    presentDialog(confirmations::trashNotice(title, message), [dismissed = std::move(dismissed)](int) {
        if (dismissed)
            dismissed();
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
        windowHooks.isShowingDialog = [this] { return m_isShowingDialog.value(); };
        windowHooks.didShow = [this] {
            // The palette's field takes the keyboard as it shows: switch its input source now.
            hotKeys.inputSources.begin(settings.autoSwitchInputSourceID.value());
            hotKeys.inputSources.apply();
            for (const auto& module : m_features)
                module->paletteDidShow();
        };
        windowHooks.didHide = [this] {
            for (const auto& module : m_features)
                module->paletteDidHide();
            hotKeys.inputSources.restore();
            m_launcherParts->warmUpWhileHidden();
        };
        // Ctrl+Escape is held on the desktop while the palette has the keyboard, and returns it
        // to its root screen.
        m_commandEscape = std::make_unique<CommandEscapeTap>(hotKeys.manager.center(), [this] {
            if (m_palette && m_palette->window.isPanelVisible())
                m_palette->root.commandEscape();
        });
        windowHooks.keyWindowChanged = [this](bool isKey) {
            if (isKey)
                m_commandEscape->start();
            else
                m_commandEscape->stop();
        };
        m_launcherParts = makeLauncherScreenParts(*this);
        RootPaletteHooks rootHooks = m_launcherParts->paletteHooks();
        rootHooks.openSettings = [this] { showSettings(SettingsRequest{}); };
        for (const auto& module : m_features) {
            module->addPaletteSessions(sessions);
            module->addPaletteHooks(rootHooks);
        }
        m_palette = std::make_unique<PaletteAssembly>(
            PaletteAssembly::Services{palette, settings, m_environment.windows, m_environment.scheduler, m_environment.clock,
                                      m_environment.kit, m_environment.floating, m_environment.hotKeyBackends.layout.get()},
            std::move(sessions), std::move(windowHooks), std::move(rootHooks));
        m_palette->compactBar = m_launcherParts->compactBar();
        m_launcherParts->makeScreen(*m_palette);
        for (const auto& module : m_features)
            module->registerScreens(*m_palette);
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

template <typename Result, typename... Args>
std::function<Result(Args...)> AppCore::whileFeaturesLast(std::function<Result(Args...)> hook) const
{
    if (!hook)
        return {};
    return [this, hook = std::move(hook)](Args... args) -> Result {
        if (m_features.empty())
            return Result();
        return hook(std::forward<Args>(args)...);
    };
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
        services.performHotKey = [this](const HotKeyAction& action) {
            if (action.kind() == HotKeyAction::Kind::command)
                if (const auto command = commandFromRawValue(action.payload()))
                    if (const auto link = m_tables.linkCommands.find(*command); link != m_tables.linkCommands.end()) {
                        if (allowsHotKeyAction(action))
                            link->second();
                        return;
                    }
            hotKeys.manager.perform(action);
        };
        services.performWithInput = [this](const HotKeyAction& action, const DeepLinkInput& input, DeepLinkSource) {
            if (const auto kind = m_tables.hotKeyKinds.find(action.kind());
                kind != m_tables.hotKeyKinds.end() && kind->second.performWithInput)
                return kind->second.performWithInput(action, input);
            // A link's input means what its command makes of it; a command that has no use for
            // it, and the kinds whose features are not part of the program yet, run as their
            // shortcuts do.
            if (action.kind() != HotKeyAction::Kind::command)
                return false;
            const auto command = commandFromRawValue(action.payload());
            return command && performCommandLink(*command, input);
        };
        services.openLauncher = [this](std::optional<QString> query, bool resume) { openLauncher(std::move(query), resume); };
        services.openSettings = [this](const QString& slug) { showSettings(SettingsRequest{slug, {}, {}}); };
        services.openChat = [this](const QUuid& id) {
            if (m_tables.openChat)
                m_tables.openChat(id);
        };
        DeepLinkServices links;
        for (const auto& module : m_features)
            module->addDeepLinks(links);
        // The modules' links do nothing once the modules have gone in the core's teardown.
        services.applyWindowSize = whileFeaturesLast(std::move(links.applyWindowSize));
        services.presentNote = whileFeaturesLast(std::move(links.presentNote));
        services.joinMeeting = whileFeaturesLast(std::move(links.joinMeeting));
        services.isReadableVolume = std::move(links.isReadableVolume);
        m_deepLinks = std::make_unique<DeepLinkCoordinator>(DeepLink::configuredScheme(), settings, std::move(services));
    }
    return *m_deepLinks;
}

void AppCore::openLauncher(std::optional<QString> query, bool resume)
{
    paletteCoordinator().open(PaletteMode::launcher, resume, std::move(query));
}

std::vector<ax::LayoutScreen> AppCore::layoutScreens() const
{
    if (!m_environment.windowFrames)
        return {};
    return ax::screenList(m_environment.windowFrames->placementScreens(), m_environment.windowFrames->displays());
}

bool AppCore::performCommandLink(CommandID command, const DeepLinkInput& input)
{
    using Step = CommandLinkPlan::Step;
    CommandLinkPlan plan = planCommandLink(command, input);
    const auto unavailable = [&] { showNotice(LauncherFeatures::featureUnavailableMessage(commandTitle(command))); };
    if (const auto link = m_tables.commandLinks.find(plan.step); link != m_tables.commandLinks.end()) {
        link->second(plan);
        return true;
    }
    switch (plan.step) {
    case Step::notHandled: return false;
    case Step::openScreen:
        if (const auto screen = m_tables.screenLinks.find(*plan.mode); screen != m_tables.screenLinks.end())
            screen->second(plan);
        else if (paletteAssembly().screens.hasScreen(*plan.mode))
            paletteCoordinator().open(*plan.mode, false, plan.text);
        else
            unavailable();
        return true;
    case Step::insertChatDraft:
        if (m_palette && m_palette->window.isPanelVisible())
            windowController().hide(false);
        [[fallthrough]];
    case Step::openWithQuery:
        if (const auto open = m_tables.linkTexts.find(command); open != m_tables.linkTexts.end()) {
            open->second(plan.text);
            return true;
        }
        unavailable();
        return true;
    default:
        // A step only a feature module carries out, when its feature is not in the feature list.
        unavailable();
        return true;
    }
}

void AppCore::togglePalette()
{
    if (paletteCoordinator().isShowing(PaletteMode::launcher)) {
        // Hiding ends the menu search and window switcher sessions with it.
        windowController().hide(true);
        return;
    }
    paletteCoordinator().open(PaletteMode::launcher, true);
}

void AppCore::showFailure(const QString& message)
{
    showMessage(message, kit::DialogTone::danger);
}

void AppCore::showNotice(const QString& message)
{
    showMessage(message, kit::DialogTone::neutral);
}

bool AppCore::allowsHotKeyAction(const HotKeyAction& action) const
{
    if (!visibility.isHotKeyActionVisible(action))
        return false;
    if (const auto kind = m_tables.hotKeyKinds.find(action.kind()); kind != m_tables.hotKeyKinds.end() && kind->second.allows)
        return kind->second.allows(action);
    if (action.kind() == HotKeyAction::Kind::togglePalette)
        return true;
    // An item runs only through a feature that is part of the program and takes it.
    return hotKeys.manager.displayName && hotKeyDisplayName(action).has_value() && hotKeys.manager.isActive();
}

std::optional<QString> AppCore::hotKeyDisplayName(const HotKeyAction& action) const
{
    // The modules name the items of their kinds; an item of a kind no module takes has no name.
    if (const auto kind = m_tables.hotKeyKinds.find(action.kind()); kind != m_tables.hotKeyKinds.end() && kind->second.displayName)
        return kind->second.displayName(action);
    return std::nullopt;
}

std::optional<BusyReason> AppCore::busyReason() const
{
    // The modules' reasons as pressing as the core's own or more come first (text on its way
    // into another program, a running extension command, applications going to the Trash); the
    // rest after the dialog, as the first module in the list names them.
    std::optional<BusyReason> firstOfModules;
    std::optional<BusyReason> mostPressing;
    for (const auto& module : m_features)
        if (const auto reason = module->busyReason()) {
            if (!firstOfModules)
                firstOfModules = reason;
            if (!mostPressing || *reason < *mostPressing)
                mostPressing = reason;
        }
    if (mostPressing && *mostPressing <= BusyReason::uninstalling)
        return mostPressing;
    if (hotKeys.manager.recording().has_value() || hotKeys.manager.isRecordingInSettings())
        return BusyReason::recordingShortcut;
    if (m_isShowingDialog.value())
        return BusyReason::dialog;
    if (firstOfModules)
        return firstOfModules;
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
        featureShutdownStep("stopDictation"),
        {"hidePalette",
         [&] {
             if (m_palette && m_palette->window.isPanelVisible())
                 m_palette->window.hide(false);
         }},
        featureShutdownStep("restoreParkedWindows"),
        featureShutdownStep("saveSettingsFile"),
        featureShutdownStep("flushCloudSync"),
        featureShutdownStep("clipboard"),
        {"restoreInputSource", [&] { hotKeys.inputSources.restore(); }},
        featureShutdownStep("currencyRates"),
        featureShutdownStep("stopFileIndex"),
        featureShutdownStep("cancelTextDeliveries"),
        featureShutdownStep("stopSnippetKeywords"),
        featureShutdownStep("stopSnippetsStore"),
        featureShutdownStep("stopHyperKey"),
        featureShutdownStep("stopCustomCommands"),
        featureShutdownStep("stopExtensions"),
        featureShutdownStep("stopQuickActions"),
        featureShutdownStep("stopAIChats"),
        featureShutdownStep("stopChatGPT"),
        featureShutdownStep("resetInstalledAI"),
        featureShutdownStep("stopMCP"),
        {"flushDefaults",
         [&] {
             if (auto flushed = m_environment.defaults.flush(); !flushed)
                 qCWarning(lcAppCore) << "could not write the preferences at quit";
         }},
    });
    finishModulesQuit(0);
}

void AppCore::finishModulesQuit(std::size_t next)
{
    // The modules' asynchronous parts in the list's order (dictation's volume and speech
    // worker, then the open note's last keystrokes), then the core's own.
    if (m_shutdownFinished)
        return; // the deadline passed meanwhile
    if (next < m_features.size()) {
        m_features[next]->finishQuit([this, next] { finishModulesQuit(next + 1); });
        return;
    }
    // What the program owns on the clipboard stays there once it is gone.
    m_services.pasteboard.handOver([this] {
        if (m_shutdownFinished)
            return; // the deadline passed meanwhile
        if (onStep)
            onStep("finishUpdate");
        if (m_environment.finishUpdate)
            m_environment.finishUpdate([this] { finishShutdown(); });
        else
            finishShutdown();
    });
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

const launcher_ui::LauncherScreenHost* AppCore::launcherScreen() const
{
    return m_launcherParts ? m_launcherParts->screen() : nullptr;
}

void AppCore::quit()
{
    if (m_environment.quit)
        m_environment.quit();
    else
        shutdown(std::chrono::seconds(5), {});
}

CoreServices AppCore::makeCoreServices()
{
    return CoreServices{
        .defaults = m_environment.defaults,
        .settings = settings,
        .scheduler = m_environment.scheduler,
        .clock = m_environment.clock,
        .paths = m_environment.paths,
        .kit = m_environment.kit,
        .bundleIdentifier = m_environment.bundleIdentifier,
        .hotKeys = hotKeys,
        .appIndex = appIndex,
        .appLauncher = appLauncher,
        .runningApps = runningApps,
        .appScan = appScan,
        .palette = palette,
        .clipboard = clipboardStore,
        .pasteboard = pasteboardOrStandIn(m_environment.pasteboard, m_memoryPasteboard),
        .textInjector = textInjector,
        .pasteKeystroke = pasteKeystrokeOrStandIn(m_environment.pasteKeystroke, m_memoryPasteKeystroke),
        .applicationWindows = m_environment.applicationWindows,
        .environment = m_environment,
        .hasPalette = [this] { return m_palette != nullptr; },
        .isPaletteVisible = [this] { return m_palette && m_palette->window.isPanelVisible(); },
        .isPaletteShowing = [this](PaletteMode mode) { return m_palette && paletteCoordinator().isShowing(mode); },
        .palettePanel = [this]() -> PalettePanel* { return m_palette ? m_palette->panel() : nullptr; },
        .hidePalette =
            [this](bool focusBack) {
                if (m_palette && m_palette->window.isPanelVisible())
                    m_palette->window.hide(focusBack);
            },
        .closePalette =
            [this](bool focusBack) {
                if (m_palette)
                    m_palette->window.hide(focusBack);
            },
        .paletteQuickLook = [this]() -> PaletteQuickLookController* { return m_palette ? &m_palette->quickLook : nullptr; },
        .launcherIcons = [this]() -> IconCache* { return m_launcherParts ? m_launcherParts->icons() : nullptr; },
        .handOffPalette =
            [this] {
                if (m_palette)
                    m_palette->window.handOff();
            },
        .takeTypedAhead = [this] { return m_palette ? m_palette->window.takeTypedAhead() : QString(); },
        .previousApp = [this]() -> std::optional<DesktopWindow> {
            if (!m_palette)
                return std::nullopt;
            return m_palette->window.previousApp();
        },
        .previousOwnWindow = [this]() -> std::optional<quintptr> {
            if (!m_palette)
                return std::nullopt;
            return m_palette->window.previousOwnWindow();
        },
        .openPalette = [this](PaletteMode mode) { paletteCoordinator().open(mode, false); },
        .openPaletteWithQuery = [this](PaletteMode mode,
                                       std::optional<QString> query) { paletteCoordinator().open(mode, false, std::move(query)); },
        .openLauncher = [this](std::optional<QString> query, bool resume) { openLauncher(std::move(query), resume); },
        .switchPaletteMode = [this](PaletteMode mode) { paletteCoordinator().switchMode(mode); },
        .refreshPalette =
            [this] {
                if (m_palette && m_palette->window.isPanelVisible())
                    if (PalettePanel* panel = m_palette->panel())
                        panel->requestRefresh();
            },
        .repaintLauncherRows =
            [this] {
                if (launcher_ui::LauncherScreenHost* screen = m_launcherParts ? m_launcherParts->screen() : nullptr;
                    screen && m_palette && m_palette->window.isPanelVisible())
                    screen->list()->viewport()->update();
            },
        .currentInjectionTarget = [this] { return kv::currentInjectionTarget(m_services); },
        // Through the clipboard module's coordinator; nothing once the modules have gone.
        .copyText =
            [this](const QString& text) {
                if (m_tables.copyText)
                    m_tables.copyText(text);
            },
        .pasteText =
            [this](const QString& text, bool keepPaletteOpen) {
                if (m_tables.pasteText)
                    m_tables.pasteText(text, keepPaletteOpen);
            },
        .showSettings = [this](const SettingsRequest& request) { showSettings(request); },
        .isSettingsProcess = [this](std::int64_t pid) { return pid > 0 && m_settingsProcess && m_settingsProcess->pid() == pid; },
        .isShuttingDown = [this] { return m_shutdownRequested; },
        .afterFirstFrame = [this](std::function<void()> step) { afterFirstFrame(std::move(step)); },
        .observe =
            [this](std::vector<TrackedValue> tracked, std::function<void()> apply) {
                observe(std::move(tracked), [apply = std::move(apply)](AppCore&) { apply(); });
            },
        .showMessage = [this](const QString& message, kit::DialogTone tone) { showMessage(message, tone); },
        .presentDialog = [this](kit::DialogRequest request,
                                std::function<void(int)> answer) { presentDialog(std::move(request), std::move(answer)); },
        .isShowingDialog = [this] { return m_isShowingDialog.value(); },
        .showFailure = [this](const QString& message) { showFailure(message); },
        .confirm =
            [this](const QString& title, const QString& message, const QString& symbol, const QString& confirmTitle,
                   kit::DialogTone tone, kit::DialogAction::Role role, std::function<void(bool)> answer) {
                confirm(title, message, symbol, confirmTitle, tone, role, std::move(answer));
            },
        .showNotice =
            [this](const QString& title, const QString& message, const QString& symbol, kit::DialogTone tone,
                   std::function<void()> dismissed) { showNoticeDialog(title, message, symbol, tone, std::move(dismissed)); },
        .reportFailure =
            [this](const QString& title, const QString& message, const QString& symbol, const QString& retryTitle,
                   std::function<void(bool)> answer) { reportFailure(title, message, symbol, retryTitle, std::move(answer)); },
        .confirmMoveToTrash = [this](const QString& title, const QString& message,
                                     std::function<void(bool)> answer) { confirmMoveToTrash(title, message, std::move(answer)); },
        .showTrashNotice = [this](const QString& title, const QString& message,
                                  std::function<void()> dismissed) { showTrashNotice(title, message, std::move(dismissed)); },
        .handlesDeepLink = [this](const QUrl& url) { return deepLinkCoordinator().handles(url); },
        .openDeepLink = [this](const QUrl& url) { deepLinkCoordinator().open(url, DeepLinkSource::kestrova); },
        .forgetLauncherItems = [this](const std::vector<HotKeyAction>& actions,
                                      const std::set<QString>& entryIDs) { forgetLauncherItems(actions, entryIDs); },
    };
}

FeatureTables AppCore::fillFeatureTables()
{
    FeatureTables tables;
    for (const auto& module : m_features)
        module->fillTables(tables);
    return tables;
}

AppCore::Step AppCore::moduleStep(std::vector<FeatureStep> (FeatureModule::*steps)(), std::string_view name)
{
    for (const auto& module : m_features)
        for (FeatureStep& step : ((*module).*steps)())
            if (step.name == name)
                return {step.name, std::move(step.run)};
    return {name, nullptr};
}

AppCore::Step AppCore::featureStep(std::string_view name)
{
    return moduleStep(&FeatureModule::startSteps, name);
}

AppCore::Step AppCore::featureShutdownStep(std::string_view name)
{
    return moduleStep(&FeatureModule::shutdownSteps, name);
}

AppCore::Step AppCore::featureTeardownStep(std::string_view name)
{
    return moduleStep(&FeatureModule::teardownSteps, name);
}

} // namespace kv
