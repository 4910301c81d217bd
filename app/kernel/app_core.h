#pragma once
// The composition root: owns every store and coordinator of the main role, builds them in one
// fixed order (the members below, in declaration order), starts the features in one fixed
// order (AppCore::start), routes URLs, answers what the user is busy with, and shuts down in
// order within a deadline. Subsystems that are not part of the program yet have no member and
// no step; each inserts its own at its place. Main thread only.

#include "core/region_number_format.h"
#include "app/kernel/window_access.h"
#include "ai/chat/ai_chat_coordinator.h"
#include "ai/chat/ai_chat_surfaces.h"
#include "ai/chat/chat_history_store.h"
#include "ai/chat/chat_preset_store.h"
#include "ai/providers/ai_settings_store.h"
#include "app/kernel/app_core_environment.h"
#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "calculator/calc_memo.h"
#include "calculator/calculator_history_store.h"
#include "calculator/currency_feed.h"
#include "calculator/currency_rate_store.h"
#include "app/kernel/built_in_commands.h"
#include "core/health_ticker.h"
#include "app/kernel/deep_link_coordinator.h"
#include "app/features/settings_file_stores.h"
#include "app/features/support_window.h"
#include "app/features/support_reminder_store.h"
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_store.h"
#include "commands/custom_command.h"
#include "windows/custom_window_size_store.h"
#include "windows/window_layout_store.h"
#include "hotkeys/hot_key_services.h"
#include "launcher/alias_store.h"
#include "launcher/app_index.h"
#include "launcher/apps/app_launcher.h"
#include "launcher/apps/application_scan.h"
#include "launcher/apps/launcher_settings_section.h"
#include "launcher/favorites_store.h"
#include "launcher/launcher_ranking_store.h"
#include "launcher/visibility_store.h"
#include "palette/core/palette_state.h"
#include "palette/kit/dialog_request.h"
#include "platform/memory/memory_paste_keystroke.h"
#include "platform/memory/memory_pasteboard.h"
#include "platform/paths.h"
#include "settings/app_settings.h"
#include "settings/settings_file_bindings.h"
#include "settings/link/settings_request.h"
#include "snippets/injection/text_injector.h"
#include "snippets/snippet_keyword_listener.h"
#include "snippets/snippets_store.h"
#include "notes/notes_coordinator.h"
#include "quicklinks/quicklink_store.h"
#include "uninstall/uninstall_session.h"
#include "updates/update_check_store.h"
#include "ai/quick_actions/custom_quick_action_store.h"
#include "ai/quick_actions/quick_action_settings_store.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kv {

class AppCoreBuiltInCommands;
class AppWindowLayouts;
class CommandEscapeTap;
class ShortcutWindowKeys;
class AppDictation;
class BuiltInCommandRunner;
class AppCoreLauncherServices;
class ClipboardImageCache;
class ClipboardTextIndexer;
class UserIdle;
struct CommandLinkPlan;
struct ClipboardScreenContext;
class SettingsControllerHost;
class LauncherScreenParts;
class LauncherCoordinator;
class LauncherRowDecorations;
class ApplicationWindows;
class Clock;
class FloatingWindowState;
class KeyboardLayout;
class LoginItem;
class PaletteAssembly;
class PaletteCoordinator;
class PaletteWindowController;
class Scheduler;
class SecretStore;
class SettingsProcessController;
class SettingsProcessLauncher;
class UserDefaults;
class WindowSystem;
class WindowFrames;
class AppWindowCommands;
class AppRooms;
class HyperKeyManager;
class HyperKeymap;
class SessionStateSource;
class PermissionProbes;
class ReduceMotionPreference;

namespace kit {
class KitEnvironment;
}
namespace launcher_ui {
class LauncherScreenHost;
}
namespace updates {
class UpdateCoordinator;
}

class AppCore;

// The feature modules in their one order (app/feature_list.cpp), each handed the services and
// its stores.
std::vector<std::unique_ptr<FeatureModule>> makeFeatureModules(AppCore& core, CoreServices& services);
// What the settings process's link asks of the core and the features (app/kernel/settings_process_host.*).
std::unique_ptr<SettingsControllerHost> makeSettingsHost(AppCore& core);

class AppCore final : public CoreServicesHost {
public:
    explicit AppCore(AppCoreEnvironment environment);
    ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // Told the name of each start and shutdown step as it runs, so that the orders can be checked.
    std::function<void(std::string_view step)> onStep;
    // Told when the start sequence has returned and the scan it started has delivered.
    std::function<void()> onReady;

    // `showPalette`: the user launched the program (not the login item), so the palette opens.
    void start(bool showPalette = false);
    // Runs `task` on a later turn of the event loop, after the start's own deferred steps (which
    // wait for the palette's first frame when the start shows it).
    void afterStartSteps(std::function<void()> task);
    bool isStarted() const { return m_started; }
    void applyLaunchSettings();

    // URLs: queued until start-up has finished, then routed in arrival order. False when the
    // program cannot open the link (it has shown why), so that the start that handed it over
    // can say so too; a queued link counts as taken.
    bool route(const QUrl& url);
    void drainPendingURLs();
    bool isQueueingURLs() const { return m_pendingURLs.has_value(); }
    // The program was started again while running.
    void reopen();

    // Created on first use and kept for the life of the core.
    DeepLinkCoordinator& deepLinkCoordinator() override;
    PaletteCoordinator& paletteCoordinator();
    PaletteWindowController& windowController();
    PaletteAssembly& paletteAssembly() override;
    // The main role's settings surface: the settings window runs in a process of its own.
    SettingsProcessController& settingsProcess();
    bool hasSettingsProcess() const { return m_settingsProcess != nullptr; }
    void showSettings(const SettingsRequest& request) override;

    // Hot-key actions and feature callbacks.
    // Where the environment gives the toolkit's input, a shown launcher hides from a queued call
    // once the keys already sent to it are handled (hideAfterQueuedInput).
    void togglePalette() override;
    void commandGiven() override { m_dialogAnswersPalette = true; }
    // Opens the support window (app/features/support.*); empty while the program has none.
    std::function<void()> showSupportWindow;
    void openLauncher(std::optional<QString> query, bool resume) override;
    // Runs a request that reached the program another way than the palette's keys (a shortcut
    // the desktop delivers, the menu-bar item's menu, a link): a screen it opens came after a
    // toggle still waiting to hide the palette, and stays.
    void runRequestFromOutside(const std::function<void()>& request);
    // Runs a request from another program (the toggle command a desktop's shortcut runs, a second
    // start, the menu-bar item, a link) that may show a window of ours: what the user types from
    // now until that window has the keyboard is kept from the window they were in and typed into
    // ours, in order. Where keys cannot be held (Wayland, another program holding the keyboard)
    // the request runs as it is.
    void runHoldingTypedKeys(const std::function<void()>& request);
    // The toggle asked by another program: a show holds the keys typed meanwhile, a hide does not.
    void togglePaletteFromOutside();

    bool allowsHotKeyAction(const HotKeyAction& action) const override;
    std::optional<QString> hotKeyDisplayName(const HotKeyAction& action) const override;
    // What keeps the user busy right now, asking only objects that exist: answering never
    // creates a coordinator.
    std::optional<BusyReason> busyReason() const;
    bool isShowingDialog() const override { return m_isShowingDialog.value(); }
    // Told when a dialog goes on screen and when it goes away, once per change.
    [[nodiscard]] Subscription observeIsShowingDialog(std::function<void(const bool&)> observer)
    {
        return m_isShowingDialog.observe(std::move(observer));
    }
    bool hasDeepLinkCoordinator() const { return m_deepLinks != nullptr; }
    bool hasPalette() const { return m_palette != nullptr; }
    const Clock& clock() const { return m_environment.clock; }
    Scheduler& scheduler() const { return m_environment.scheduler; }
    const launcher_ui::LauncherScreenHost* launcherScreen() const;
    // Set once when the user chose to relaunch; the relaunch follows the quit.
    bool relaunchRequested() const { return m_relaunchRequested; }
    void requestRelaunch();

    // ---- Reactions to later changes of settings and stores.
    // One tracked value: subscribes the given callback to its changes.
    using Tracked = std::function<Subscription(std::function<void()>)>;
    template <typename Property>
    static Tracked track(Property& property)
    {
        return [&property](std::function<void()> changed) {
            return property.observe([changed = std::move(changed)](const auto&) { changed(); });
        };
    }
    // Runs `apply` in a main-thread task after any tracked value changed, while the core exists;
    // a burst of changes before the task runs costs one reaction. Installing applies nothing.
    void observe(std::vector<Tracked> tracked, std::function<void(AppCore&)> apply);
    // The feature reactions to later settings changes, installed once at the end of the start.
    void applyFeatureSettings();
    // The palette follows a new interface size: laid out again from its home position.
    void relayoutPalette();

    // The other process changed the shared preferences: the stores kept in them read again.
    void reloadFromDefaults();

    // A failure the user must hear of, in the message HUD.
    void showFailure(const QString& message);
    // A sentence the user should read, in the message HUD without the failure tone.
    void showNotice(const QString& message);
    // A sentence in the message HUD in the given tone (the uninstaller's messages are `success`).
    void showMessage(const QString& message, kit::DialogTone tone) override;

    // ---- The dialog on screen, for features that do not hold the dialog themselves (the
    // questions and notices of CoreServices are made of it). One is on screen at a time: a
    // request made while another shows answers at once with its cancel action.
    void presentDialog(kit::DialogRequest request, std::function<void(int)> answer) override;
    // The same for a question of a screen the palette may show: while `ofShownScreen` says that
    // screen is up, it shows at once, though the user is typing there.
    void presentScreenDialog(kit::DialogRequest request, std::function<void(int)> answer,
                             std::function<bool()> ofShownScreen) override;
    // Takes the dialog on screen away, answered with its cancel action.
    void dismissDialog();
    // A key or a click that reached the palette: whether it gives a command (Return, a
    // shortcut, a click) or only types or moves; modifier keys alone are neither.
    enum class PaletteInput { none, typing, command };
    static PaletteInput paletteInputOf(const QEvent& event);

    // The settings process has shown its window and been brought to the front: once the
    // palette that opened it has let the keyboard go, what was typed into it meanwhile goes to
    // that window.
    void settingsWindowShown();
    // The settings window the palette handed off to will not come (its process could not start,
    // or ended before showing it): what was typed for it is the palette's field's again, or,
    // with the palette gone, dropped and the user told; never kept for a window opened later.
    void settingsWindowWillNotCome();

    // Ends the program in order (the Quit item's way).
    void quit();

    // Runs the shutdown steps; `done` is called once, when they finished or the deadline passed,
    // whichever is first. A second request while one runs only waits for the first.
    void shutdown(std::chrono::milliseconds deadline, std::function<void()> done);
    bool isShuttingDown() const override { return m_shutdownRequested; }

private:
    struct Step {
        std::string_view name;
        std::function<void()> run;
    };
    void runSteps(const std::vector<Step>& steps);
    void finishShutdown();
    void finishModulesQuit(std::size_t next);
    // The hide a toggle left for the palette's queued keys (togglePalette).
    void hideAfterQueuedInput();
    bool routeNow(const QUrl& url);
    bool onboarded() const;

    AppCoreEnvironment m_environment;
    // Before the stores whose input watchers it checks, so that it outlives them.
    HealthTicker m_healthTicker;
    // Snippets: the stand-ins for the typed keys and the typing the environment did not supply.
    std::unique_ptr<KeywordKeySource> m_keywordKeysFallback;
    std::unique_ptr<KeySynthesizer> m_keySynthesizerFallback;

public:
    // Stores and services, in construction order.
    LauncherRankingStore launcherRanking;
    AppIndex appIndex;
    ApplicationScanner appScan;
    HotKeyServices hotKeys;
    AppSettings settings;
    // Calculator.
    RegionNumberFormatMonitor regionFormat;
    calc::CurrencyFeed currencyFeed;
    calc::CurrencyRateStore currencyRates;
    calc::CalculatorHistoryStore calcHistory;
    calc::CalcMemo calcMemo;
    FavoritesStore favorites;
    VisibilityStore visibility;
    AliasStore aliases;
    FallbackStore fallbacks;
    SupportReminderStore supportReminders;
    RunningAppsMonitor runningApps;
    AppLauncher appLauncher;
    PaletteState palette;
    // What the settings file binds beyond the application settings.
    DefaultsQuickActionSettingsFile quickActionSettingsFile;
    KeptWindowManagementSettingsFile windowSettingsFile;
    HotKeyLauncherShortcuts launcherShortcuts;
    LauncherSettingsFileStore launcherSettingsFile;
    // The open ordinary windows of the program, which put it in the task bar.
    ActivationPolicy activationPolicy;
    // AI providers: this process's AI settings, and the settings file's view of them ("ai.*").
    AISettingsStore aiSettings;
    AISettingsFileStore aiSettingsFile;

private:
    // The clipboard and paste keystroke's stand-ins where the program handed none.
    MemoryPasteboard m_memoryPasteboard;
    MemoryPasteKeystroke m_memoryPasteKeystroke;

public:
    // Clipboard history: the store and the manager that watches the clipboard; the coordinator
    // every paste goes through is the module's (app/features/clipboard.*).
    ClipboardStore clipboardStore;
    ClipboardManager clipboardManager;
    // --- Snippets, in the order they are built: the library, typed keywords, and the text
    // injector with its delivery queue.
    SnippetsStore snippetsStore;
    SnippetKeywordListener snippetKeywords;
    TextInjector textInjector;
    // The quicklinks library ("quicklinks.sqlite3", shared with the settings process).
    QuicklinkStore quicklinkStore;

    // The feature modules (app/feature_list.cpp), built here in the list's order with the
    // services they may use.
    const std::vector<std::unique_ptr<FeatureModule>>& features() const override { return m_features; }
    // The module of type `Module`; it is in the list for the life of the core.
    template <typename Module>
    Module& feature() const
    {
        if (Module* found = findFeature<Module>())
            return *found;
        qFatal("a feature module is missing from the feature list");
    }
    // The same, or none once the modules have gone in the core's teardown.
    template <typename Module>
    Module* findFeature() const
    {
        for (const auto& module : m_features)
            if (auto* found = dynamic_cast<Module*>(module.get()))
                return found;
        return nullptr;
    }
    // What the modules added to the core's tables.
    const FeatureTables& featureTables() const override { return m_tables; }
    // What a feature may use of the program.
    CoreServices& services() override { return m_services; }
    // The keyring (a store that refuses every operation with its sentence when the program
    // handed none).
    SecretStore& secretStore();
    // A handle that lets a callback find out whether the core still exists.
    std::weak_ptr<AppCore*> weakHandle() const override { return m_self; }

private:
    CoreServices m_services;
    std::vector<std::unique_ptr<FeatureModule>> m_features;
    FeatureTables m_tables;
    // CoreServicesHost
    PaletteAssembly* madePalette() const override { return m_palette.get(); }
    bool settingsAwaitsTypedAhead() const override { return m_settingsTypeAhead; }
    void handOffPaletteToOwnWindow() override;
    LauncherScreenParts* launcherParts() const override { return m_launcherParts.get(); }
    bool isSettingsProcess(std::int64_t pid) const override;
    void observeValues(std::vector<TrackedValue> tracked, std::function<void()> apply) override;
    FeatureTables fillFeatureTables();
    // A module's start step, run where the start order names it; nothing when no module has it.
    Step featureStep(std::string_view name);
    // A module's shutdown step, run where the shutdown order names it.
    Step featureShutdownStep(std::string_view name);
    // A module's teardown step, run where the destructor's order names it.
    Step featureTeardownStep(std::string_view name);
    Step moduleStep(std::vector<FeatureStep> (FeatureModule::*steps)(), std::string_view name);

public:
    // Custom commands: the stored list; the program's side of them is the module's
    // (app/features/custom_commands.*).
    CustomCommandStore customCommandStore;
    // --- Custom window sizes: kept in the preferences, in both processes.
    CustomWindowSizeStore customWindowSizes;
    // --- end custom window sizes ---
    // --- Window layouts: kept in the preferences, in both processes.
    WindowLayoutStore windowLayouts;
    // --- end window layouts ---
    // AI chat: the presets, the chat database (opened on first use) and the two chat surfaces,
    // Quick AI first; the coordinator, its window and what the replies run on are the module's
    // (app/features/ai_chat.*).
    ChatPresetStore chatPresets;
    ChatHistoryStore chatHistory;
    AIChatSurfacesState aiChats;
    // Notes: the store of the notes folder, built at start (app/features/notes.*).
    NotesStore notesStore;
    // The uninstaller's one run of the process.
    uninstall::UninstallSession uninstallSession;
    // Updates: the check store (automatic checks, the cache); the coordinator is the module's
    // (app/features/updates.*).
    updates::UpdateCheckStore updateCheckStore;
    // Quick actions: the custom actions ("quick-actions.json", shared with the settings process)
    // and the preferences; the rest is the module's (app/features/quick_actions.*).
    CustomQuickActionStore customQuickActions{m_environment.paths.applicationSupport()};
    QuickActionSettingsStore quickActionSettings{m_environment.defaults};

private:
    std::vector<Subscription> m_allowedActionsSubscriptions;

    // Coordinators, created on first use. The launcher screen and its parts are made with the
    // palette and outlive it.
    std::unique_ptr<LauncherScreenParts> m_launcherParts;
    // Made with the palette, whose panel starts and stops its sessions; outlives the palette.
    std::unique_ptr<CommandEscapeTap> m_commandEscape;
    std::unique_ptr<PaletteAssembly> m_palette;
    std::unique_ptr<DeepLinkCoordinator> m_deepLinks;
    // The settings process controller goes first: it holds its host and launcher.
    std::unique_ptr<SettingsProcessLauncher> m_ownSettingsLauncher;
    std::unique_ptr<SettingsControllerHost> m_settingsHost;
    std::unique_ptr<SettingsProcessController> m_settingsProcess;
    // The keyring's stand-in when the program handed none.
    // Shared, so that a keyring job still under way as the core goes keeps it.
    std::shared_ptr<SecretStore> m_noSecretStore;
public:
    const std::optional<QString>& clipboardLimitation() const { return m_environment.clipboardLimitation; }
    HealthTicker& healthTicker() { return m_healthTicker; }
private:

    std::optional<std::vector<QUrl>> m_pendingURLs{std::in_place};
    bool m_started = false;
    Observable<bool> m_isShowingDialog{false};
    bool m_relaunchRequested = false;
    bool m_shutdownRequested = false;
    bool m_shutdownFinished = false;
    bool m_firstScanDelivered = false;
    // Start steps the palette's first frame does not need: while a start that shows the palette
    // runs they wait here, and run once that frame is drawn.
    bool m_deferToFirstFrame = false;
    std::vector<std::function<void()>> m_afterFirstFrame;
    std::unique_ptr<QObject> m_firstFrameWatch;
    void afterFirstFrame(std::function<void()> step) override;
    void runAfterFirstFrame();
    void announceReadyOnce();
    bool m_readyAnnounced = false;
    std::vector<std::function<void()>> m_shutdownWaiters;
    ScheduledTask m_shutdownDeadline;
    Subscription m_scopesSubscription;
    Subscription m_paletteDim;
    // The observations of `observe`, kept for the life of the core.
    std::vector<Subscription> m_reactions;
    std::shared_ptr<AppCore*> m_self;
    // A toggle's hide waits for the palette's queued keys.
    bool m_toggleHidePending = false;
    // How deep the requests from outside being run now nest (runRequestFromOutside).
    int m_outsideRequests = 0;

    // Dialogs that came while the user typed in the palette, oldest first: each would take the
    // keyboard from it (the letters being typed going to the dialog, Return answering it instead
    // of running the chosen row), so they wait until the palette is put away and then show one
    // at a time. A quit drops them.
    struct HeldDialog {
        kit::DialogRequest request;
        std::function<void(int)> answer;
    };
    std::vector<HeldDialog> m_heldDialogs;
    static constexpr std::size_t kMostHeldDialogs = 8;
    bool m_heldDialogQueued = false;
    // Whether a dialog asked for now answers what the user last did in the palette (Return, a
    // shortcut, a click, a dialog's answer, a command from outside) rather than comes while they
    // type there.
    bool m_dialogAnswersPalette = false;
    std::unique_ptr<QObject> m_paletteInputWatch;
    // Keys typed after a shortcut that opens a window of the program's wait for that window.
    std::unique_ptr<ShortcutWindowKeys> m_shortcutWindowKeys;
    // The palette stays up while the settings window it opened is on its way (typed keys would
    // reach the window behind or be lost); once that window is shown, what was typed goes over
    // to it as the palette lets the keyboard go and hides, or at `m_settingsTypeAheadWait`'s
    // limit.
    bool m_settingsTypeAhead = false;
    bool m_settingsTypeAheadShown = false;
    std::unique_ptr<QTimer> m_settingsTypeAheadWait;
    ScheduledTask m_settingsTypeAheadDroppedNotice;
    void handSettingsTypedAhead();
    void showDialogNow(kit::DialogRequest request, std::function<void(int)> answer);
    void showHeldDialogLater();
};

} // namespace kv
