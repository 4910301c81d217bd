#include "app/kernel/app_core.h"

#include "ai/providers/ai_provider_registry.h"
#include "app/kernel/deep_link_wiring.h"
#include "app/kernel/first_paint_watch.h"
#include "app/kernel/hot_key_wiring.h"
#include "app/kernel/launcher_screen_parts.h"
#include "app/kernel/shortcut_window_keys.h"
#include "app/kernel/store_inputs.h"
#include "core/app_version.h"
#include "hotkeys/command_escape_tap.h"
#include "launcher/apps/app_launcher.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_window_controller.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "platform/clock.h"
#include "platform/key_synthesizer.h"
#include "platform/keyword_key_source.h"
#include "platform/scheduler.h"
#include "platform/toolkit_input.h"
#include "platform/user_defaults.h"
#include "platform/window_frames.h"
#include "settings/link/settings_process_controller.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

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
      calcMemo(calcDateEnvironment(m_environment.clock)),
      favorites(m_environment.defaults),
      visibility(m_environment.defaults),
      aliases(m_environment.defaults),
      fallbacks(m_environment.defaults),
      supportReminders(settings, m_environment.paths.applicationSupport(), m_environment.clock, m_environment.scheduler, true),
      runningApps(m_environment.applicationWindows, [this] { return appScan.sharedIdentities(); }),
      appLauncher(m_environment.applicationWindows, runningApps, m_environment.scheduler, m_environment.clock),
      palette(m_environment.scheduler),
      quickActionSettingsFile(quickActionSettings),
      windowSettingsFile(m_environment.defaults, launcherShortcuts, aliases, customWindowSizes, windowLayouts,
                         [this]() -> RoomStore* { return m_tables.roomStore ? m_tables.roomStore() : nullptr; }),
      launcherShortcuts(hotKeys.manager, hotKeys.settingsFile),
      launcherSettingsFile([this] { return appIndex.apps(); }, aliases, visibility, launcherShortcuts, m_environment.defaults),
      aiSettings(m_environment.defaults,
                 keyringInstalledAIEnvironmentStore(secretStoreForWork(m_environment.secrets),
                                                    m_environment.bundleIdentifier),
                 [] { return false; }),
      aiSettingsFile(makeAISettingsFileStore(aiSettings)),
      clipboardStore(m_environment.paths.applicationSupport(), m_environment.clock, false),
      clipboardManager(clipboardStore, pasteboardOrStandIn(m_environment.pasteboard, m_memoryPasteboard), m_environment.scheduler,
                       clipboardManagerEnvironment(m_environment, settings, runningApps)),
      snippetsStore(snippetsRepositoryFor(settings, m_environment.paths), m_environment.scheduler),
      snippetKeywords(keywordKeysOrStandIn(m_environment.keywordKeys, m_keywordKeysFallback), m_environment.clock,
                      m_environment.scheduler, [this] { return m_services.currentInjectionTarget(); }),
      textInjector(textInjectorServices(m_environment, settings,
                                        keySynthesizerOrStandIn(m_environment.keySynthesizer, m_keySynthesizerFallback),
                                        clipboardManager, m_tables,
                                        [this](std::int64_t pid) { return isSettingsProcess(pid); })),
      quicklinkStore(QuicklinkStore::Options{m_environment.paths.applicationSupport(), m_environment.paths.home(), {}, true,
                                             m_environment.quicklinkLibrary}),
      m_services(makeCoreServices(
          *this, {.defaults = m_environment.defaults, .settings = settings, .scheduler = m_environment.scheduler,
                  .clock = m_environment.clock, .paths = m_environment.paths, .kit = m_environment.kit,
                  .bundleIdentifier = m_environment.bundleIdentifier, .hotKeys = hotKeys, .appIndex = appIndex,
                  .favorites = favorites, .visibility = visibility, .aliases = aliases, .launcherRanking = launcherRanking,
                  .appLauncher = appLauncher, .runningApps = runningApps, .appScan = appScan, .palette = palette,
                  .clipboard = clipboardStore, .pasteboard = pasteboardOrStandIn(m_environment.pasteboard, m_memoryPasteboard),
                  .textInjector = textInjector,
                  .pasteKeystroke = pasteKeystrokeOrStandIn(m_environment.pasteKeystroke, m_memoryPasteKeystroke),
                  .applicationWindows = m_environment.applicationWindows, .environment = m_environment})),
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
                 notesActiveFileReader(m_environment.defaults), notesActiveFileWriter(m_environment.defaults)),
      uninstallSession(uninstallSessionEnvironment(m_environment)),
      updateCheckStore(updateChannelIdentifier(), AppVersion::current(),
                       m_environment.paths.caches() + QStringLiteral("/update-check.json"),
                       updateReleaseFetch(m_environment.defaults), m_environment.scheduler, m_environment.clock),
      m_shutdownDeadline(m_environment.scheduler),
      m_self(std::make_shared<AppCore*>(this)),
      m_settingsTypeAheadDroppedNotice(m_environment.scheduler)
{
    // An application's own launch command may ask for its name (%c): the one the user reads.
    appLauncher.launchContext.locales = userDesktopEntryLocales();
    appLauncher.launchContext.startupNotification = m_environment.startupNotification;
    appLauncher.launchContext.busActivator = m_environment.busActivator;
    appLauncher.launchContext.output = m_environment.launchOutput;
    appLauncher.launchContext.laterFailure = [this](AppLaunchError error) {
        showMessage(appLaunchErrorMessage(error), kit::DialogTone::danger);
    };
    m_services.requestRelaunch = [this] { requestRelaunch(); };
    m_services.relaunchRequested = [this] { return relaunchRequested(); };
    m_services.busyReason = [this] { return busyReason(); };
    showSupportWindow = m_tables.showSupportWindow;
    m_services.showSupportWindow = [this] {
        if (showSupportWindow)
            showSupportWindow();
    };
    // ---- What the modules of the chat, clipboard, sync, commands, extensions and quick actions
    // reach of the kernel.
    m_services.quit = [this] { quit(); };
    m_services.hasSupportWindow = [this] { return static_cast<bool>(showSupportWindow); };
    m_services.secretStore = [this]() -> SecretStore& { return secretStore(); };
    m_services.dismissDialog = [this] { dismissDialog(); };
}

AppCore::~AppCore()
{
    // Held dialogs' answers reach into the modules that go below.
    m_settingsTypeAheadWait.reset();
    m_paletteInputWatch.reset();
    m_heldDialogs.clear();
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
    showSupportWindow = nullptr;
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
    hotKeys.manager.runHandler = nullptr;
    m_shortcutWindowKeys.reset();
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
                 // What a later request opens is not what the toggle before it meant to hide.
                 if (m_outsideRequests > 0)
                     m_toggleHidePending = false;
                 for (const auto& module : m_features)
                     module->paletteScreenOpening(mode);
             };
         }},
        featureStep("setCommandsHidden"),
        featureStep("clipboard"),
        featureStep("supportReminders"),
        featureStep("currencyRates"),
        {"healthTicker", [&] { hotKeys.monitor.setHealthTicker(&m_healthTicker); }},
        {"hotKeyCallbacks", [&] { wireHotKeyCallbacks(*this); }},
        featureStep("fileSearch"),
        {"appIndexScanHook",
         [&] {
             appScan.onScan = withCore([](AppCore& core) {
                 core.runningApps.refresh();
                 dropShortcutsOfRemovedApplications(core);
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
         [&] {
             manager.allowsAction = [this](const HotKeyAction& action) { return allowsHotKeyAction(action); };
             manager.runHandler = [this](const HotKeyAction& action, const std::function<void()>& handler) {
                 using Kind = HotKeyAction::Kind;
                 // The kinds that can open a window of the program's own, which the user types
                 // into next (the palette takes the keyboard as it shows, by itself).
                 switch (action.kind()) {
                 case Kind::command:
                 case Kind::customCommand:
                 case Kind::quickAction:
                 case Kind::extensionCommand:
                     runHoldingTypedKeys([this, &handler] { runRequestFromOutside(handler); });
                     return;
                 default: runRequestFromOutside(handler); return;
                 }
             };
         }},
        {"registerHotKeys", [&] { manager.registerAll(); }},
        {"syncRegistrations", [&] { m_allowedActionsSubscriptions = followAllowedActions(*this, customCommandStore, quicklinkStore); }},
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

bool AppCore::onboarded() const
{
    return QFileInfo::exists(m_environment.paths.applicationSupport() + QStringLiteral("/onboarded"));
}

bool AppCore::route(const QUrl& url)
{
    if (m_pendingURLs) {
        m_pendingURLs->push_back(url);
        return true;
    }
    bool taken = false;
    runRequestFromOutside([&] { taken = routeNow(url); });
    return taken;
}

bool AppCore::routeNow(const QUrl& url)
{
    // A link read strictly from text is invalid when any part of it is malformed.
    if (!url.isValid()) {
        showFailure(DeepLinkCoordinator::cannotOpenMessage());
        return false;
    }
    for (const auto& module : m_features)
        if (module->takeURLBeforeLinks(url))
            return true;
    if (deepLinkCoordinator().handles(url)) {
        for (const auto& module : m_features)
            module->linkArriving(url);
        return m_deepLinks->open(url, DeepLinkSource::outside);
    }
    for (const auto& module : m_features)
        if (module->takeURLAfterLinks(url))
            return true;
    // No part of the program takes it: not a link of ours, which the program leaves alone.
    return false;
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
    runHoldingTypedKeys([this] {
        for (std::string_view window : {"aiChat", "onboarding", "support", "customCommands"})
            if (const auto forward = m_tables.bringWindowForward.find(window);
                forward != m_tables.bringWindowForward.end() && forward->second())
                return;
        openLauncher(std::nullopt, true);
    });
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
    // Opened from the palette: it keeps the keyboard until the settings window has it, so that
    // what the user types meanwhile neither reaches the window behind nor is lost, and it goes
    // to the settings window once that is in front.
    bool typedAheadFollows = false;
    const bool paletteUp = m_palette && m_palette->window.isPanelVisible();
    // Opened by a shortcut: the keys held since its press are the settings window's too. Another
    // process's window cannot have them typed again, so they go to it as text, in the order typed
    // and before what is typed into the window itself; a window slower than the hold's limit
    // still gets them, and the window behind gets none of them.
    const bool heldForShortcut = !paletteUp && m_shortcutWindowKeys && m_shortcutWindowKeys->isHolding();
    if (heldForShortcut)
        typedAheadFollows = true;
    if (paletteUp) {
        if (m_palette->window.isFocusLent()) {
            m_palette->window.hide(false); // the keyboard is elsewhere already
        } else {
            m_palette->window.handOff(true);
            typedAheadFollows = m_settingsTypeAhead = true;
            m_settingsTypeAheadShown = false;
        }
    }
    settingsProcess().show(request, typedAheadFollows);
    // A process that could not start shows no window to wait for (the user is told why).
    if (typedAheadFollows && !m_settingsProcess->hasLink()) {
        settingsWindowWillNotCome();
        return;
    }
    if (heldForShortcut) {
        // The process that shows the window may be a later one (this one was closing): the pid is
        // asked afresh, and the controller keeps the text for the window that comes.
        m_shortcutWindowKeys->sendHeldKeysToProcess([this] { return m_settingsProcess ? m_settingsProcess->pid() : 0; },
                                                    [this](const QString& typed) {
                                                        if (m_settingsProcess)
                                                            m_settingsProcess->sendTypedAhead(typed);
                                                    });
    }
}

void AppCore::settingsWindowWillNotCome()
{
    if (!std::exchange(m_settingsTypeAhead, false))
        return;
    m_settingsTypeAheadShown = false;
    if (m_settingsTypeAheadWait)
        m_settingsTypeAheadWait->stop();
    if (!m_palette || !m_palette->window.abandonHandOff() || m_shutdownRequested)
        return;
    // Said after the settings process's own word on its going, which it follows at once.
    m_settingsTypeAheadDroppedNotice.arm(Duration::zero(), [this] {
        if (!m_shutdownRequested)
            showMessage(QCoreApplication::translate("AppCore", "Settings didn't open, so what you typed for it was not kept. "
                                                               "Open Settings again to go on."),
                        kit::DialogTone::danger);
    });
}

void AppCore::settingsWindowShown()
{
    if (!m_settingsTypeAhead || !m_palette)
        return;
    m_settingsTypeAheadShown = true;
    if (!m_palette->window.isPanelVisible()) {
        handSettingsTypedAhead();
        return;
    }
    // The palette goes once the settings window has taken the keyboard from it (its hiding hands
    // the text over); until then the keys still come to it. A window manager that never moves
    // the keyboard over is not waited for past the palette's own hand-off limit.
    if (!m_settingsTypeAheadWait) {
        m_settingsTypeAheadWait = std::make_unique<QTimer>();
        m_settingsTypeAheadWait->setSingleShot(true);
        QObject::connect(m_settingsTypeAheadWait.get(), &QTimer::timeout, [this] { handSettingsTypedAhead(); });
    }
    m_settingsTypeAheadWait->start(std::chrono::seconds(7));
}

void AppCore::handSettingsTypedAhead()
{
    if (m_settingsTypeAheadWait)
        m_settingsTypeAheadWait->stop();
    m_settingsTypeAhead = false;
    m_settingsTypeAheadShown = false;
    const QString typed = m_palette ? m_palette->window.takeTypedAhead() : QString();
    if (m_settingsProcess)
        m_settingsProcess->sendTypedAhead(typed);
}

void AppCore::handOffPaletteToOwnWindow()
{
    if (!m_palette)
        return;
    // A settings window opened from the palette earlier may still be waiting for what was typed
    // for it (its window came while the palette was up, and the palette has not let the keyboard
    // go since). It gets what was kept for it now, and nothing more: what is typed from here on
    // is the new window's, and the palette's hiding later must not send it to the settings
    // window, where it would land in whatever field has the focus there.
    if (m_settingsTypeAhead) {
        if (m_settingsTypeAheadWait)
            m_settingsTypeAheadWait->stop();
        m_settingsTypeAhead = false;
        m_settingsTypeAheadShown = false;
        const QString kept = m_palette->window.takeTypedAheadStayingUp();
        if (m_settingsProcess && m_settingsProcess->hasLink())
            m_settingsProcess->sendTypedAhead(kept);
    }
    m_palette->window.handOff();
}

void AppCore::requestRelaunch()
{
    if (m_relaunchRequested || !m_environment.relaunch)
        return;
    m_relaunchRequested = true;
    if (m_environment.relaunch())
        return;
    // Quitting now would leave the user without the program and nothing starting it.
    m_relaunchRequested = false;
    m_services.showNotice(QCoreApplication::translate("AppCore", "Couldn’t Relaunch Kestrova"),
                          QCoreApplication::translate("AppCore", "The shell that starts Kestrova again (/bin/sh) could not be "
                                                                 "started, so Kestrova keeps running. Quit it and start it again "
                                                                 "from your applications menu."),
                          QStringLiteral("exclamationmark.triangle"), kit::DialogTone::danger, [] {});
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

SecretStore& AppCore::secretStore()
{
    return secretStoreOrStandIn(m_environment.secrets, m_noSecretStore);
}

void AppCore::showMessage(const QString& message, kit::DialogTone tone)
{
    if (m_environment.showMessage)
        m_environment.showMessage(message, tone);
}

void AppCore::presentDialog(kit::DialogRequest request, std::function<void(int)> answer)
{
    presentScreenDialog(std::move(request), std::move(answer), {});
}

void AppCore::presentScreenDialog(kit::DialogRequest request, std::function<void(int)> answer,
                                  std::function<bool()> ofShownScreen)
{
    // One dialog at a time: a second request answers as dismissed and tells no observer. Nor
    // does one show during a quit, which ends before the user could answer: the caller has the
    // safe answer now rather than never (a save waiting on it keeps its data, a question's work
    // stops).
    if (m_isShowingDialog.value() || !m_environment.presentDialog || m_shutdownRequested) {
        answer(request.resolvedCancelIndex());
        return;
    }
    // The question of the screen being typed in is what that screen waits on (its chat stops
    // until the user answers): held, it would wait for the palette to go, and take the chat with it.
    // Shown at once, it takes the keyboard from the user's typing, whose keys must not answer it.
    const bool ofTypedScreen = m_palette && m_palette->window.isPanelVisible() && ofShownScreen && ofShownScreen();
    request.comesOverTyping = request.comesOverTyping || ofTypedScreen;
    // A shortcut's or a link's request, run now, is the user's command too.
    if (m_palette && m_palette->window.isPanelVisible() && !m_dialogAnswersPalette && m_outsideRequests == 0 && !ofTypedScreen) {
        // A notice already waiting, come again (a sync failing at each pass), waits once; and
        // a palette left up for long keeps a few, not an endless row to dismiss afterwards.
        const bool isNotice = request.actions.size() <= 1 && !request.hasAccessory();
        const bool again = isNotice && std::ranges::any_of(m_heldDialogs, [&](const HeldDialog& held) {
            return held.request.title == request.title && held.request.message == request.message;
        });
        if (again || m_heldDialogs.size() >= kMostHeldDialogs) {
            if (!again)
                qCWarning(lcAppCore) << "too many dialogs wait for the palette to go; answered as dismissed:" << request.title;
            answer(request.resolvedCancelIndex());
            return;
        }
        m_heldDialogs.push_back({std::move(request), std::move(answer)});
        return;
    }
    showDialogNow(std::move(request), std::move(answer));
}

void AppCore::showDialogNow(kit::DialogRequest request, std::function<void(int)> answer)
{
    m_isShowingDialog.set(true);
    m_environment.presentDialog(std::move(request), [weak = std::weak_ptr<AppCore*>(m_self), answer = std::move(answer)](int index) {
        // Answered in the dialog itself (a key, a click), not by the keyboard going to another
        // program: the dialog still has the keyboard while its answer runs.
        const bool answeredHere = QGuiApplication::focusWindow() != nullptr;
        if (auto self = weak.lock(); self && *self) {
            (*self)->m_isShowingDialog.set(false);
            // What follows the answer (a failure of the work it allowed) answers it in turn.
            (*self)->m_dialogAnswersPalette = true;
        }
        answer(index);
        // A palette left up under the dialog takes the keyboard back, or nothing would have it.
        if (auto self = weak.lock(); self && *self && answeredHere && (*self)->m_palette && !(*self)->m_isShowingDialog.value())
            (*self)->m_palette->window.takeKeyboardAfterDialog();
        if (auto self = weak.lock(); self && *self)
            (*self)->showHeldDialogLater();
    });
}

void AppCore::showHeldDialogLater()
{
    if (m_heldDialogs.empty() || m_heldDialogQueued)
        return;
    m_heldDialogQueued = true;
    // After the hiding (or the answer) has given the keyboard back.
    QTimer::singleShot(0, [weak = std::weak_ptr<AppCore*>(m_self)] {
        const auto self = weak.lock();
        if (!self || !*self)
            return;
        AppCore& core = **self;
        core.m_heldDialogQueued = false;
        if (core.m_heldDialogs.empty() || core.m_shutdownRequested || core.m_isShowingDialog.value())
            return;
        if (core.m_palette && core.m_palette->window.isPanelVisible())
            return; // shown again meanwhile: its next hiding
        HeldDialog held = std::move(core.m_heldDialogs.front());
        core.m_heldDialogs.erase(core.m_heldDialogs.begin());
        core.showDialogNow(std::move(held.request), std::move(held.answer));
    });
}

AppCore::PaletteInput AppCore::paletteInputOf(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: return PaletteInput::command;
    case QEvent::InputMethod: return PaletteInput::typing; // an input method's composing and committing
    case QEvent::KeyPress: {
        const auto& key = static_cast<const QKeyEvent&>(event);
        switch (key.key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock: return PaletteInput::none;
        case Qt::Key_Return:
        case Qt::Key_Enter: return PaletteInput::command;
        default: break;
        }
        return key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) ? PaletteInput::command
                                                                                             : PaletteInput::typing;
    }
    default: return PaletteInput::none;
    }
}

namespace {

// Sees the keys and clicks that reach the palette before the palette does, so that a dialog
// its command asks for knows it answers them.
class PaletteInputWatch final : public QObject {
public:
    PaletteInputWatch(std::function<QWidget*()> panel, std::function<void(AppCore::PaletteInput)> seen)
        : m_panel(std::move(panel))
        , m_seen(std::move(seen))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
            type != QEvent::InputMethod)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* panel = widget ? m_panel() : nullptr;
        if (!panel || widget->window() != panel)
            return false;
        if (const AppCore::PaletteInput input = AppCore::paletteInputOf(*event); input != AppCore::PaletteInput::none)
            m_seen(input);
        return false;
    }

private:
    std::function<QWidget*()> m_panel;
    std::function<void(AppCore::PaletteInput)> m_seen;
};

} // namespace

void AppCore::dismissDialog()
{
    if (m_isShowingDialog.value() && m_environment.dismissDialog)
        m_environment.dismissDialog();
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
        windowHooks.shownApplicationName = [this](const DesktopWindow& window) {
            return shownApplicationName(window.applicationName, appScan.identities(), appIndex.apps());
        };
        if (WindowFrames* frames = m_environment.windowFrames) {
            windowHooks.whenDesktopListed = [frames](std::function<void()> listed) {
                return frames->isListed() ? Subscription() : frames->observeListed(std::move(listed));
            };
            windowHooks.frontOtherWindow = [frames]() -> std::optional<DesktopWindow> {
                const std::int64_t own = QCoreApplication::applicationPid();
                for (const auto& described : frames->describe(frames->stackingOrder()))
                    if (described && described->standard && !described->minimized && described->pid != own)
                        return DesktopWindow{described->window, described->pid, described->applicationID.value_or(described->className)};
                return std::nullopt;
            };
        }
        windowHooks.didShow = [this] {
            // A dialog up when the palette is called gives way to it now, as it would once the
            // palette took the keyboard. Left up, the window manager's focusing of it could land
            // after the palette's, taking the keys typed into the palette (a space among them
            // pressing the dialog's button).
            if (m_isShowingDialog.value()) {
                dismissDialog();
                m_palette->window.dialogGaveWay();
            }
            // The user calls the palette to type in it; a request from outside that shows it
            // says after its run whether it left the palette on a command's screen.
            if (m_outsideRequests == 0)
                m_dialogAnswersPalette = false;
            // The palette's field takes the keyboard as it shows: switch its input source now.
            hotKeys.inputSources.begin(settings.autoSwitchInputSourceID.value());
            hotKeys.inputSources.apply();
            for (const auto& module : m_features)
                module->paletteDidShow();
        };
        windowHooks.didHide = [this] {
            // The settings window took the keyboard from the palette: what was typed into it
            // goes over, once the hiding is done.
            if (m_settingsTypeAhead && m_settingsTypeAheadShown && m_settingsTypeAheadWait)
                m_settingsTypeAheadWait->start(0);
            for (const auto& module : m_features)
                module->paletteDidHide();
            showHeldDialogLater();
            hotKeys.inputSources.restore();
            m_launcherParts->warmUpWhileHidden();
        };
        m_commandEscape = paletteCommandEscape(*this, windowHooks);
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
        // A dialog of ours dims the palette under it.
        m_paletteDim = m_isShowingDialog.observe([this](const bool& showing) {
            if (PalettePanel* panel = m_palette ? m_palette->panel() : nullptr)
                panel->setDialogShowing(showing);
        });
        m_launcherParts->makeScreen(*m_palette);
        for (const auto& module : m_features)
            module->registerScreens(*m_palette);
        if (QCoreApplication::instance())
            m_paletteInputWatch = std::make_unique<PaletteInputWatch>(
                [this]() -> QWidget* { return m_palette ? m_palette->panel() : nullptr; },
                [this](PaletteInput input) { m_dialogAnswersPalette = input == PaletteInput::command; });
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
    if (!m_deepLinks)
        m_deepLinks = std::make_unique<DeepLinkCoordinator>(DeepLink::configuredScheme(), settings, coreDeepLinkServices(*this));
    return *m_deepLinks;
}

void AppCore::openLauncher(std::optional<QString> query, bool resume)
{
    paletteCoordinator().open(PaletteMode::launcher, resume, std::move(query));
}

void AppCore::togglePalette()
{
    if (paletteCoordinator().isShowing(PaletteMode::launcher)) {
        // Still shown under a window that took the keyboard from it (one mapped just as the
        // palette came, before the loss could close it): the user pressing the shortcut wants the
        // palette in front, not gone. Shown afresh, it is given the keyboard as at any show.
        const PalettePanelHost* panel = windowController().panel();
        if (panel && panel->lostKeyboard()) {
            m_toggleHidePending = false;
            windowController().hide(false);
            paletteCoordinator().open(PaletteMode::launcher, true);
            return;
        }
        // A toggle comes another way than the palette's own keys (a second start, the shortcut's
        // own connection, a link), and on a loaded machine a Return typed just before it can
        // still wait for the toolkit: the palette hides once the keys sent to it are handled,
        // from a queued call, so that the wait's nested loop runs in no other handler. A second
        // toggle meanwhile undoes the first, as the two would have.
        if (m_environment.toolkitInput) {
            m_toggleHidePending = !m_toggleHidePending;
            if (m_toggleHidePending)
                QTimer::singleShot(0, [weak = std::weak_ptr<AppCore*>(m_self)] {
                    const auto self = weak.lock();
                    if (self && *self)
                        (*self)->hideAfterQueuedInput();
                });
            return;
        }
        // Hiding ends the menu search and window switcher sessions with it.
        windowController().hide(true);
        return;
    }
    m_toggleHidePending = false; // the palette went another way: this toggle shows it
    paletteCoordinator().open(PaletteMode::launcher, true);
}

void AppCore::runHoldingTypedKeys(const std::function<void()>& request)
{
    if (!m_shortcutWindowKeys)
        m_shortcutWindowKeys = std::make_unique<ShortcutWindowKeys>(m_environment.keywordKeys);
    m_shortcutWindowKeys->run(request);
}

void AppCore::togglePaletteFromOutside()
{
    // A palette shown with the keyboard goes away: what is typed next is for the window below.
    const PalettePanelHost* panel = m_palette ? windowController().panel() : nullptr;
    if (paletteCoordinator().isShowing(PaletteMode::launcher) && !(panel && panel->lostKeyboard())) {
        togglePalette();
        return;
    }
    runHoldingTypedKeys([this] { togglePalette(); });
}

void AppCore::runRequestFromOutside(const std::function<void()>& request)
{
    const bool wasShowing = m_palette && m_palette->window.isPanelVisible();
    ++m_outsideRequests;
    const auto done = qScopeGuard([this] { --m_outsideRequests; });
    request();
    // A shortcut or a link gave a command: what it asks or reports later shows over the palette,
    // unless it only called the palette to type in (the launcher, shown by it).
    if (m_outsideRequests == 1 && m_palette && m_palette->window.isPanelVisible())
        m_dialogAnswersPalette = wasShowing || palette.mode() != PaletteMode::launcher;
}

void AppCore::hideAfterQueuedInput()
{
    if (!m_toggleHidePending)
        return;
    std::weak_ptr<AppCore*> weak(m_self);
    if (PalettePanelHost* panel = windowController().panel())
        m_environment.toolkitInput->handleQueued(panel->windowId(), std::chrono::milliseconds(500));
    const auto self = weak.lock();
    // The nested loop saw the core go, or another toggle that undid this one.
    if (!self || !*self || !m_toggleHidePending)
        return;
    m_toggleHidePending = false;
    // Whatever the palette shows by now goes; a Return that ran its command and put the palette
    // away meanwhile leaves nothing to do, and the palette does not come back.
    if (windowController().isPanelVisible())
        windowController().hide(true);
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
    // What waited for the palette to go is not shown by a quit, but its callers are answered,
    // as dismissed: one waiting on it (a save, an agent's question) goes on or stops cleanly.
    for (HeldDialog& held : std::exchange(m_heldDialogs, {}))
        held.answer(held.request.resolvedCancelIndex());
    // The one up is answered the same way, before its window goes with the program.
    dismissDialog();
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
        // The keyboard is given back before the steps that can wait (the file index's threads,
        // text still being typed, the keyword listener): a quit that runs past its deadline ends
        // the process by force, and a Caps Lock left remapped outlives the program.
        featureShutdownStep("stopHyperKey"),
        {"restoreInputSource", [&] { hotKeys.inputSources.restore(); }},
        featureShutdownStep("currencyRates"),
        featureShutdownStep("stopFileIndex"),
        featureShutdownStep("cancelTextDeliveries"),
        featureShutdownStep("stopSnippetKeywords"),
        featureShutdownStep("stopSnippetsStore"),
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

bool AppCore::isSettingsProcess(std::int64_t pid) const
{
    return pid > 0 && m_settingsProcess && m_settingsProcess->pid() == pid;
}

void AppCore::observeValues(std::vector<TrackedValue> tracked, std::function<void()> apply)
{
    observe(std::move(tracked), [apply = std::move(apply)](AppCore&) { apply(); });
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
