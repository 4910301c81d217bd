// The launcher in the running program; see launcher.h.

#include "app/features/launcher.h"

#include "app/features/ai_chat.h"
#include "app/features/emoji.h"
#include "app/features/file_search.h"
#include "ai/quick_actions/custom_quick_action_store.h"
#include "commands/custom_command.h"
#include "hotkeys/hot_key_services.h"
#include "launcher/apps/app_launcher.h"
#include "launcher/apps/desktop_entry.h"
#include "launcher/launcher_ranking_store.h"
#include "launcher/visibility_store.h"
#include "quicklinks/quicklink_store.h"
#include "launcher/apps/launcher_coordinator.h"
#include "launcher/command_info.h"
#include "launcher/fallbacks.h"
#include "settings/app_language.h"
#include "settings/app_settings.h"
#include "settings/link/settings_request.h"

namespace kv {

LauncherFeature::LauncherFeature(LauncherReach reach) : m_reach(std::move(reach)), m_services(m_reach.services) {}

LauncherFeature::~LauncherFeature() = default;

std::vector<FeatureStep> LauncherFeature::startSteps()
{
    return {{"loadUserItemBindings", [this] { loadUserItemBindings(); }}};
}

void LauncherFeature::loadUserItemBindings()
{
    // The stores of user items (custom commands, quicklinks, layouts, rooms, sizes, quick
    // actions) hand their identifiers in here once they are part of the program; until then
    // their stored bindings are kept as they are.
    HotKeyManager::ExistingItems existing;
    if (m_reach.stores.quicklinks.available()) {
        std::set<QUuid> ids;
        for (const Quicklink& q : m_reach.stores.quicklinks.list())
            ids.insert(q.id);
        existing.quicklinks = std::move(ids);
    }
    // Shortcuts of deleted custom commands go.
    std::set<QUuid> commands;
    for (const CustomCommand& command : m_reach.stores.customCommands.commands())
        commands.insert(command.id);
    // A stored list that could not be read names no commands: its shortcuts stay.
    if (!m_reach.stores.customCommands.storedValueUnreadable() && m_reach.stores.customCommands.skippedCount() == 0)
        existing.customCommands = std::move(commands);
    m_services.hotKeys.manager.pruneDeletedItemBindings(existing);
    // Shortcuts of deleted custom quick actions go, unless the file could not be read: once its
    // first read has answered, as it is read off the main thread.
    CustomQuickActionStore& quickActions = m_reach.stores.customQuickActions;
    quickActions.whenLoaded([this, alive = std::weak_ptr<bool>(m_alive), &quickActions] {
        if (alive.expired() || !quickActions.isAvailable())
            return;
        std::set<QUuid> ids;
        for (const CustomQuickAction& action : quickActions.actions())
            ids.insert(action.id);
        HotKeyManager::ExistingItems loaded;
        loaded.quickActions = std::move(ids);
        m_services.hotKeys.manager.pruneDeletedItemBindings(loaded);
    });
}

void LauncherFeature::fillTables(FeatureTables& tables)
{
    tables.runCommand = [this](CommandID command) { coordinator().runCommand(command); };
    tables.toggleApplication = [this](const QString& bundleID) { toggleApplication(bundleID); };
    // Built-in commands run while they are listed; applications and settings panes always run.
    // Each is named as its launcher entry is.
    HotKeyKindRunner& commands = tables.hotKeyKinds[HotKeyAction::Kind::command];
    commands.allows = [this](const HotKeyAction& action) {
        const auto command = commandFromRawValue(action.payload());
        return command && !m_services.appIndex.hiddenCommands().contains(*command);
    };
    // Every built-in command runs, or says what it is missing.
    commands.displayName = [](const HotKeyAction& action) -> std::optional<QString> {
        if (const auto command = commandFromRawValue(action.payload()))
            return commandTitle(*command);
        return std::nullopt;
    };
    const auto entryNamed = [this](AppEntry::Kind kind, const QString& bundleID) -> std::optional<QString> {
        for (const AppEntry& entry : m_services.appIndex.apps())
            if (entry.kind == kind && entry.bundleID == bundleID)
                return entry.name;
        return std::nullopt;
    };
    for (const auto& [kind, entryKind] : {std::pair{HotKeyAction::Kind::app, AppEntry::Kind::application},
                                          std::pair{HotKeyAction::Kind::settingsPane, AppEntry::Kind::systemSettings}}) {
        HotKeyKindRunner& runner = tables.hotKeyKinds[kind];
        runner.allows = [](const HotKeyAction&) { return true; };
        runner.displayName = [entryNamed, entryKind](const HotKeyAction& action) { return entryNamed(entryKind, action.payload()); };
    }
}

LauncherCoordinator& LauncherFeature::coordinator()
{
    if (!m_coordinator) {
        m_launcherServices = std::make_unique<AppCoreLauncherServices>(m_reach);
        m_coordinator = std::make_unique<LauncherCoordinator>(m_reach.services.launcherRanking, m_services.appLauncher, *m_launcherServices);
    }
    return *m_coordinator;
}

void LauncherFeature::runEntry(const AppEntry& entry, const QString& query)
{
    const FeatureTables& tables = m_reach.kernel.featureTables();
    if (entry.kind == AppEntry::Kind::command)
        if (const auto command = commandFromRawValue(entry.id)) {
            if (const auto found = tables.commandsWithQuery.find(*command); found != tables.commandsWithQuery.end()) {
                found->second(query);
                return;
            }
        }
    LauncherCoordinator& launcher = coordinator();
    launcher.activate(entry, query.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(query),
                      launcher.inlineArguments(entry));
}

FallbackCoordinator& LauncherFeature::fallbacks()
{
    if (!m_fallbacks) {
        CoreServices& core = m_services;
        FallbackCoordinator::Environment e;
        e.aiEnabled = [&core] { return core.settings.aiEnabled.value(); };
        e.fileSearchEnabled = [&core] { return core.settings.fileSearchEnabled.value(); };
        e.quicklinksEnabled = [&core] { return core.settings.quicklinksEnabled.value(); };
        e.quicklinks = [this] { return m_reach.stores.quicklinks.fallbackQuicklinks(); };
        // Quick AI answers through its command, which says so while it cannot run.
        e.askQuickAI = [this](const QString& query) { m_reach.feature<AIChatFeature>().askQuickAI(query); };
        e.searchFiles = [this](const QString& query) { m_reach.feature<FileSearchFeature>().search().coordinator.toggle(query); };
        e.runShellCommand = [this](const QString& query) {
            const FeatureTables& tables = m_reach.kernel.featureTables();
            if (const auto found = tables.commandsWithQuery.find(CommandID::runShellCommand); found != tables.commandsWithQuery.end())
                found->second(query);
        };
        e.define = [this](const QString& query) { m_reach.feature<EmojiFeature>().toggleDictionary(query); };
        // A fallback row hands its quicklink the typed text, as a link's text would.
        e.runQuicklink = [this](const QUuid& id, const QString& query) {
            DeepLinkInput input;
            input.fallbackText = query;
            const HotKeyAction action = HotKeyAction::quicklink(id);
            const FeatureTables& tables = m_reach.kernel.featureTables();
            if (const auto kind = tables.hotKeyKinds.find(action.kind()); kind != tables.hotKeyKinds.end() && kind->second.performWithInput)
                kind->second.performWithInput(action, input);
        };
        e.openSettings = [&core] {
            core.hidePalette(false);
            core.showSettings(SettingsRequest{QStringLiteral("fallbacks"), {}, {}});
        };
        m_fallbacks = std::make_unique<FallbackCoordinator>(m_reach.stores.fallbacks, m_reach.services.visibility, std::move(e));
    }
    return *m_fallbacks;
}

void LauncherFeature::toggleApplication(const QString& bundleID)
{
    for (const AppEntry& entry : m_services.appIndex.apps()) {
        if (entry.bundleID != bundleID)
            continue;
        const QString path = entry.url.isLocalFile() ? entry.url.toLocalFile() : entry.id;
        if (auto toggled = m_services.appLauncher.toggleApplication(bundleID, path); !toggled)
            m_services.showFailure(appLaunchErrorMessage(toggled.error()));
        return;
    }
}

} // namespace kv
