// The one list of feature modules: a feature joins the program with one line here. The list's
// order is the order the modules are built in and asked in (their start steps run where
// AppCore::start names them). The core holds the stores, which backup and sync read too, and
// hands each module its own; what a module calls of another is handed to it here as well, and
// looked up only when called, once every module exists.

#include "app/kernel/app_core.h"
#include "app/features/ai_chat.h"
#include "app/features/built_in_commands.h"
#include "app/features/calculator.h"
#include "app/features/calendar.h"
#include "app/features/clipboard.h"
#include "app/features/cloud_sync.h"
#include "app/features/custom_commands.h"
#include "app/features/dictation.h"
#include "app/features/backup.h"
#include "app/features/notes.h"
#include "app/features/quick_actions.h"
#include "app/features/onboarding.h"
#include "app/features/rooms.h"
#include "app/features/support.h"
#include "app/features/updates.h"
#include "app/features/emoji.h"
#include "app/features/extensions.h"
#include "app/features/file_search.h"
#include "app/features/hyper_key.h"
#include "app/features/language.h"
#include "app/features/launcher.h"
#include "app/features/quicklinks.h"
#include "app/features/settings_file.h"
#include "app/features/snippets.h"
#include "app/features/system_actions.h"
#include "app/features/uninstall.h"
#include "app/features/window_management.h"
#include "app/features/window_switcher.h"
#include "ai/providers/ai_provider_registry.h"
#include "ai/window/ui/ai_chat_window.h"
#include "extensions/install/extension_sync_source.h"

namespace kv {

// Builds the feature modules in a fixed order and returns them as owning pointers, handing each
// the services and the core's stores it works on. Where a module needs another one, it mostly gets
// a lambda that holds the core by reference and looks the other up when it runs, so modules built
// early can reach later ones. Two links are direct instead: notes uses an object reached through
// file search, and onboarding calls backup through a pointer, so each of those pairs must keep its
// order here. The core has to outlive the modules, because the lambdas refer to it.
std::vector<std::unique_ptr<FeatureModule>> makeFeatureModules(AppCore& core, CoreServices& services)
{
    // Each module is a separate heap object, so its address stays the same while the vector grows
    // and when it is returned. The reference and the raw pointer taken further down rely on that.
    std::vector<std::unique_ptr<FeatureModule>> modules;
    // Cloud sync adds no screen or hook; as the palette shows, it asks the server for news
    // before the other modules hear of it.
    modules.push_back(std::make_unique<CloudSyncFeature>(
        services,
        CloudSyncStores{
            .fallbacks = core.fallbacks,
            .snippets = core.snippetsStore,
            .notes = core.notesStore,
            .quicklinks = core.quicklinkStore,
            .chats = core.aiChats,
            .chatPresets = core.chatPresets,
            .quickActions = core.customQuickActions,
            .settingsBindings = [&core]() -> SettingsBindingSet& { return core.feature<SettingsFileFeature>().bindings(); },
            .settingsFileEditedAt = [&core](SettingsFileKey key) { return core.feature<SettingsFileFeature>().editedAt(key); },
            .settingsFileTakeInEdit = [&core] { core.feature<SettingsFileFeature>().takeInUnreadEdit(); },
            .mcpServers =
                {
                    [&core] { return core.feature<AIChatFeature>().mcp().settings().servers(); },
                    [&core](std::function<void()> changed) {
                        // The observer is handed the whole server list, but sync takes only the
                        // signal that something changed and reads the list through the function
                        // above. The result of observe goes back to the caller.
                        return core.feature<AIChatFeature>().mcp().settings().observe(
                            [changed](const std::vector<MCPServer>&) { changed(); });
                    },
                    [&core](MCPServer server, std::function<void()> done) {
                        // Synced servers are applied through the coordinator, while the two
                        // functions above read and observe the settings directly.
                        core.feature<AIChatFeature>().mcp().coordinator().applySyncedServer(std::move(server), std::move(done));
                    },
                    [&core](const QUuid& id, std::function<void(bool)> done) {
                        // The deletion's result is reduced to a yes or no for sync: true when it
                        // holds a value, false when it holds an error, whose details are dropped
                        // here.
                        core.feature<AIChatFeature>().mcp().coordinator().deleteServer(
                            id, [done = std::move(done)](KeychainSecretStore::Result<void> deleted) { done(deleted.has_value()); });
                    },
                },
            .extensions =
                [&core]() -> std::unique_ptr<SyncSource> {
                    // The extensions module is built near the end of this list, so this factory
                    // may run only once the list is complete. Each call makes a new source over
                    // the same manager and installs.
                    AppExtensions& extensions = core.feature<ExtensionsFeature>().extensions();
                    return std::make_unique<extensions::ExtensionSyncSource>(extensions.manager(), extensions.installs(),
                                                                             core.services().clock);
                },
        }));
    // Before every other module that adds to the palette: its hooks and screens came first.
    auto fileSearch = std::make_unique<FileSearchFeature>(services, core.favorites);
    // Taken before the move on the next line, which leaves fileSearch null. The reference stays
    // good afterwards because moving the pointer does not move the module.
    files::QtFileDesktop& fileDesktop = fileSearch->search().desktop;
    modules.push_back(std::move(fileSearch));
    modules.push_back(std::make_unique<WindowSwitcherFeature>(services));
    modules.push_back(std::make_unique<ClipboardFeature>(services, core.clipboardManager));
    modules.push_back(std::make_unique<CalculatorFeature>(
        services, CalculatorStores{core.regionFormat, core.currencyRates, core.calcHistory, core.calcMemo}));
    modules.push_back(std::make_unique<SnippetsFeature>(
        services, SnippetsStores{core.snippetsStore, core.snippetKeywords, core.healthTicker()}));
    modules.push_back(std::make_unique<QuicklinksFeature>(services, core.quicklinkStore));
    modules.push_back(std::make_unique<UninstallFeature>(services, core.uninstallSession));
    modules.push_back(std::make_unique<WindowManagementFeature>(
        services, WindowManagementStores{core.customWindowSizes, core.windowLayouts}));
    modules.push_back(std::make_unique<SystemActionsFeature>(services));
    modules.push_back(std::make_unique<HyperKeyFeature>(services));
    modules.push_back(std::make_unique<CustomCommandsFeature>(services, core.customCommandStore, core.activationPolicy));
    modules.push_back(std::make_unique<EmojiFeature>(services));
    modules.push_back(std::make_unique<CalendarFeature>(services));
    // The provider lookup is a function because the AI chat module it asks is built after this
    // one. It runs for each selection passed in, so a provider is made at the call and not here.
    modules.push_back(std::make_unique<QuickActionsFeature>(
        services, QuickActionStores{core.customQuickActions, core.quickActionSettings, core.aiSettings, core.notesStore,
                                    [&core](const AIModelSelection& selection) {
                                        return core.feature<AIChatFeature>().aiProviders().make(selection);
                                    }}));
    // Dictation is built after this module, so its composer part is fetched on call. The switcher
    // is looked up with findFeature, whose answer may be null, and then ending the switch does
    // nothing. These designated initializers must follow the order in which AIChatStores declares
    // its members.
    modules.push_back(std::make_unique<AIChatFeature>(
        services, AIChatStores{.aiSettings = core.aiSettings,
                               .presets = core.chatPresets,
                               .history = core.chatHistory,
                               .chats = core.aiChats,
                               .activation = core.activationPolicy,
                               .composerDictation = [&core] { return core.feature<DictationFeature>().composerDictation(); },
                               .endWindowSwitch =
                                   [&core] {
                                       // Ends the switcher's run as hiding the palette does.
                                       if (WindowSwitcherFeature* switcher = core.findFeature<WindowSwitcherFeature>())
                                           switcher->paletteDidHide();
                                   }}));
    modules.push_back(std::make_unique<DictationFeature>(services));
    // Shares the desktop object reached through file search, so it has to come after that module
    // in the list.
    modules.push_back(std::make_unique<NotesFeature>(services, core.notesStore, fileDesktop));
    modules.push_back(std::make_unique<RoomsFeature>(services));
    modules.push_back(std::make_unique<UpdatesFeature>(services, core.updateCheckStore));
    modules.push_back(std::make_unique<SupportFeature>(services, core.supportReminders, core.activationPolicy));
    // The clock is read when the callback runs, so the time recorded is that of the call and not
    // of the start of the program.
    modules.push_back(std::make_unique<BuiltInCommandsFeature>(
        services, [&core] { core.supportReminders.markAsked(core.services().clock.now()); }));
    modules.push_back(std::make_unique<LanguageFeature>(services));
    auto backup = std::make_unique<BackupFeature>(
        services,
        AppBackupStores{core.customCommandStore, core.quicklinkStore, core.customWindowSizes, core.windowLayouts, core.favorites,
                        core.visibility, core.aliases, core.snippetsStore, core.notesStore, core.launcherRanking,
                        core.calcHistory},
        [&core] {
            // Collected anew on each call by asking the features in the core's order, so a module
            // takes part by implementing addBackupParts and needs no line here.
            BackupParts parts;
            for (const auto& module : core.features())
                module->addBackupParts(parts);
            return parts;
        });
    // Kept for the onboarding lambda below, since backup is null after the move. The vector owns
    // the module; this pointer must not be used once the module is destroyed.
    BackupFeature* backupFeature = backup.get();
    modules.push_back(std::move(backup));
    // The import page imports a Raycast export as the backup does.
    modules.push_back(std::make_unique<OnboardingFeature>(
        services, core.activationPolicy,
        [backupFeature](const QString& path, QByteArray passphrase, RaycastImportOptions options,
                        std::function<void(std::expected<QString, QString>)> done) {
            // The passphrase and the callback are moved on, so this wrapper keeps no copy of
            // either. The outcome reaches the import page through done, as one string on success
            // and another on failure.
            backupFeature->backup().importRaycast(path, std::move(passphrase), options, std::move(done));
        }));
    // Last: its palette hooks chain over the others', and its screen is registered after theirs.
    modules.push_back(std::make_unique<ExtensionsFeature>(services));
    // The last ones go last: the settings file's switch outlives what the others change as they
    // go, and what the launcher's rows run stays while they go.
    modules.push_back(std::make_unique<SettingsFileFeature>(
        services, SettingsBindingStores{core.settings, core.aiSettingsFile, core.quickActionSettingsFile.store(),
                                        core.hotKeys.shortcutSettingsFile, core.launcherSettingsFile,
                                        core.windowSettingsFile, services.paths.home()}));
    // The callbacks are matched by position: shutdown, work put off until after the start steps,
    // whether a support window can be shown, showing it, and the paste handler. Swapping two of
    // the same signature would still compile, so keep them in the order LauncherReach declares.
    modules.push_back(std::make_unique<LauncherFeature>(LauncherReach{
        services, core,
        LauncherStores{core.quicklinkStore, core.customCommandStore, core.customQuickActions, core.snippetsStore,
                       core.fallbacks, core.regionFormat, core.currencyRates, core.calcMemo, core.aiChats,
                       core.uninstallSession},
        [&core](std::chrono::milliseconds deadline, std::function<void()> done) { core.shutdown(deadline, std::move(done)); },
        [&core](std::function<void()> task) { core.afterStartSteps(std::move(task)); },
        [&core] { return bool(core.showSupportWindow); },
        [&core] {
            // The asking is recorded before the window is opened. Showing calls the core's
            // function without testing it, so the launcher has to consult the check just above
            // first.
            core.supportReminders.markAsked(core.clock().now());
            core.showSupportWindow();
        },
        [&core] { return core.feature<AIChatFeature>().quickAI().palettePasteHandler(); }}));
    return modules;
}

} // namespace kv
