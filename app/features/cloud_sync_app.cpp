/*
 * Wires the sync coordinator to the running program. The constructor fills an environment of
 * values and callbacks, makes the coordinator from it, then builds the sources that offer the
 * stores' items and registers them. Most callbacks read the settings when called, so a changed
 * switch counts at the next ask. Sources and callbacks refer to the core services and the passed
 * stores, which must outlive this object. Last, the status is watched for the log; the destructor
 * undoes that watch first, then the coordinator, and the sources go after both.
 */
#include "app/features/cloud_sync_app.h"

#include "ai/chat/chat_preset_sync_source.h"
#include "ai/chat/chat_sync_source.h"
#include "ai/mcp/mcp_server_sync_source.h"
#include "ai/quick_actions/custom_quick_action_store.h"
#include "ai/quick_actions/custom_quick_action_sync_source.h"
#include "app/features/cloud_sync.h"
#include "app/kernel/core_services.h"
#include "clipboard/clipboard_store.h"
#include "hotkeys/hot_key_services.h"
#include "platform/async.h"
#include "launcher/alias_store.h"
#include "launcher/app_index.h"
#include "launcher/fallbacks.h"
#include "launcher/favorites_store.h"
#include "ai/chat/ai_chat_surfaces.h"
#include "ai/chat/chat_preset_store.h"
#include "notes/notes_coordinator.h"
#include "settings/app_settings.h"
#include "core/localized_text.h"
#include "clipboard/clipboard_sync_source.h"
#include "extensions/install/extension_sync_source.h"
#include "launcher/entry_shortcut_sync_source.h"
#include "launcher/launcher_list_sync_source.h"
#include "notes/note_sync_source.h"
#include "platform/session_state.h"
#include "platform/linux/webdav/webdav_cloud_database.h"
#include "quicklinks/quicklink_store.h"
#include "quicklinks/quicklink_sync_source.h"
#include "settings/settings_file_bindings.h"
#include "settings/settings_sync_source.h"
#include "snippets/snippet_sync_source.h"
#include "snippets/snippets_store.h"
#include "sync/device_sync_source.h"
#include "sync/sync_records.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSysInfo>

namespace kv {

Q_LOGGING_CATEGORY(lcAppCloudSync, "com.kestrova.sync.app")

namespace {

// How often the server's head is asked while nothing else happens; "syncPollInterval" in
// seconds overrides it.
Duration pollInterval(UserDefaults& defaults)
{
    const auto value = defaults.value(QStringLiteral("syncPollInterval"));
    const auto seconds = value ? value->asNumber() : std::nullopt;
    // Anything that isn't a number from 1 second to 24 hours falls back to the 30 seconds below.
    // Fractions are kept to the millisecond: 2.5 gives 2500 ms, while 0.5 is below the range and
    // gives the default.
    if (seconds && *seconds >= 1 && *seconds <= 24 * 3600)
        return std::chrono::milliseconds(std::int64_t(*seconds * 1000));
    return std::chrono::seconds(30);
}

} // namespace

// Joins three watches into one subscription, so the caller keeps a single handle and ending it
// ends all three. `changed` is copied into each watch and doesn't say which of them fired.
Subscription observeSyncedItemsReplaced(AppSettings& settings, ClipboardStore& clipboard, std::function<void()> changed)
{
    auto notes = std::make_shared<Subscription>(settings.notesFolder.observe([changed](const std::optional<QString>&) { changed(); }));
    auto snippets = std::make_shared<Subscription>(settings.snippetsFolder.observe([changed](const std::optional<QString>&) { changed(); }));
    // Only a flag that was raised; taking it lowers it again.
    auto rebuilt = std::make_shared<Subscription>(clipboard.observeWasRebuilt([changed](const bool& raised) {
        if (raised)
            changed();
    }));
    // The closure shares ownership of the three watches, which keeps them running after this
    // function returns. Without the capture they would end here.
    return Subscription([notes, snippets, rebuilt] {
        notes->reset();
        snippets->reset();
        rebuilt->reset();
    });
}

// `stores` is captured by reference in closures that run long after the constructor returns. The
// caller must pass an object that outlives this one, as `CloudSyncFeature` does with its member
// `m_stores`; a temporary would leave them dangling.
AppCloudSync::AppCloudSync(CoreServices& services, const CloudSyncStores& stores)
    : m_services(services), m_accounts(services.secretStore())
{
    // The closures below capture this name by reference, which binds them to the services object
    // itself and not to the local, so they stay valid once the constructor has returned.
    CoreServices& core = services;
    CloudSyncEnvironment environment{
        core.scheduler,
        core.clock,
        core.paths.applicationSupport() + QStringLiteral("/CloudSync"),
        [this] { return m_accounts.read(); },
        [](const CloudSyncAccount& account) -> std::shared_ptr<CloudDatabase> {
            // Blanks around a typed address are dropped before it is parsed, so they can't become
            // part of the URL.
            return std::make_shared<WebDAVCloudDatabase>(WebDAVAccount{QUrl(account.address.trimmed()), account.user, account.password});
        },
    };
    // The keyring is read on the shared pool; the coordinator drops an answer it no longer wants.
    environment.readAccountOffMain = [accounts = m_accounts](std::function<void(CloudSyncEnvironment::AccountRead)> done) {
        // The work gets its own copy of the account reader instead of `this`, so a read still
        // under way when this object is destroyed doesn't reach into it.
        runOffMain(QCoreApplication::instance(), [accounts] { return accounts.read(); }, std::move(done));
    };
    environment.included = [&core](SyncCategory category) {
        return syncCategoryIsIncluded(category, core.settings.iCloudSyncDisabledCategories.value(), core.settings.iCloudSyncOptedInCategories.value());
    };
    environment.stopped = [&core](CloudSyncStopReason reason) {
        // `CloudSyncFeature` watches this setting and hands its value to `setEnabled`, so
        // switching it off also switches the coordinator off, and sync stays off until the setting
        // is turned on again.
        core.settings.iCloudSyncEnabled.set(false);
        core.showMessage(cloudSyncStopReasonMessage(reason), kit::DialogTone::neutral);
    };
    // Read once, here: a changed "syncPollInterval" counts only when this object is next made.
    environment.pollInterval = pollInterval(core.defaults);
    // Worked out once per run and reused by later instances, which relies on the list of synced
    // keys staying the same while the program runs.
    static const QString catalogue = syncCatalogueFingerprint(SettingsSyncSource::syncedKeys());
    environment.catalogue = catalogue;
    // A moved notes or snippets folder, or a clipboard database made anew, joins afresh.
    environment.folders = {{SyncCategory::notes, [&core] { return core.settings.notesFolder.value(); }},
                           {SyncCategory::snippets, [&core] { return core.settings.snippetsFolder.value(); }}};
    environment.observeFolders = [&core](std::function<void()> changed) {
        return observeSyncedItemsReplaced(core.settings, core.clipboard, std::move(changed));
    };
    environment.takeClipboardRebuild = [&core] {
        if (!core.clipboard.wasRebuilt())
            return false;
        // Lowered as it is taken, so one rebuild is reported once: the first ask answers true, the
        // next false until the flag is raised again.
        core.clipboard.setWasRebuilt(false);
        return true;
    };
    // Arrivals of a feature switched off here wait; the pane says which and how to let them in.
    environment.heldBackReason = [&core](SyncCategory category) -> std::optional<QString> {
        // Answers none for a category whose feature is on, and for those not listed. Quicklinks
        // are among the latter: `featureOffReason` has a sentence for them, but their arrivals
        // aren't held back here.
        switch (category) {
        case SyncCategory::notes:
            if (!core.settings.notesEnabled.value())
                return tr("Notes are turned off on this computer. Turn them on in Settings \u2192 Notes to receive them.");
            break;
        case SyncCategory::snippets:
            if (!core.settings.snippetsEnabled.value())
                return tr("Snippets are turned off on this computer. Turn them on in Settings \u2192 Snippets to receive them.");
            break;
        case SyncCategory::aiChats:
        case SyncCategory::aiCommands:
            if (!core.settings.aiEnabled.value())
                return tr("AI is turned off on this computer. Turn it on in Settings \u2192 AI to receive them.");
            break;
        case SyncCategory::clipboardText:
        case SyncCategory::clipboardImages:
            if (!core.settings.clipboardEnabled.value())
                return tr("Clipboard history is turned off on this computer. Turn it on in Settings \u2192 Clipboard to receive them.");
            break;
        default:
            break;
        }
        return std::nullopt;
    };
    // Everything in the environment must be set before this line, as the move hands it over and
    // later assignments wouldn't reach the coordinator. The sources come after it because the
    // first one needs the coordinator's state store.
    m_coordinator = std::make_unique<CloudSyncCoordinator>(std::move(environment));

    // Every store the program has offers its items, in the order of the source identifiers.
    m_sources.push_back(std::make_unique<DeviceSyncSource>(m_coordinator->stateStore(), QSysInfo::machineHostName(),
                                                           QCoreApplication::applicationVersion(), core.clock));
    // The set is fetched once and then held by reference in the settings source's closures, so it
    // must stay alive as long as that source.
    SettingsBindingSet& bindings = stores.settingsBindings();
    m_sources.push_back(std::make_unique<SettingsSyncSource>(
        bindings.bindings(), [&bindings] { return bindings.commit(); }, core.settings,
        [&bindings](std::function<void()> callback) { return bindings.observeChanges(std::move(callback)); },
        stores.settingsFileEditedAt, stores.settingsFileTakeInEdit));
    // A function and not a fixed value, because the snippets folder can change while sync runs;
    // each call takes the folder of that moment.
    const auto entryKeys = [&stores] { return SyncEntryKey{stores.snippets.snippetsDirectory.value(), QDir::homePath()}; };
    // The stores' own items count as present even where the launcher does not list them.
    const auto storedRows = [&stores] {
        // Rebuilt on each call from the stores as they stand. A quicklink or quick action that has
        // no entry identifier is left out.
        std::set<QString> ids;
        for (const Quicklink& quicklink : stores.quicklinks.list())
            if (const auto id = HotKeyAction::quicklink(quicklink.id).entryID())
                ids.insert(*id);
        // The entry is made only for its `id`, so its other two arguments stay empty.
        for (const StoredSnippet& record : stores.snippets.snippets.value())
            ids.insert(AppEntry::snippetEntry(record.id(), {}, std::nullopt).id);
        for (const CustomQuickAction& action : stores.quickActions.actions())
            if (const auto id = HotKeyAction::quickAction(action.id).entryID())
                ids.insert(*id);
        return ids;
    };
    const auto observeStored = [&stores](std::function<void()> changed) {
        auto quicklinks = std::make_shared<Subscription>(stores.quicklinks.quicklinks().observe([changed](const std::vector<Quicklink>&) { changed(); }));
        auto snippets = std::make_shared<Subscription>(stores.snippets.snippets.observe([changed](const std::vector<StoredSnippet>&) { changed(); }));
        // As in `observeSyncedItemsReplaced`, the closure keeps both watches alive and ends them
        // together.
        return Subscription([quicklinks, snippets] {
            quicklinks->reset();
            snippets->reset();
        });
    };
    m_sources.push_back(
        EntryShortcutSyncSource::overCatalogue(core.aliases, core.hotKeys.manager, core.appIndex, entryKeys, storedRows, observeStored));
    // Gets the same `entryKeys` as the source above, so both work from the same snippets folder
    // and home path.
    m_sources.push_back(std::make_unique<LauncherListSyncSource>(core.favorites, stores.fallbacks, entryKeys));
    m_sources.push_back(std::make_unique<SnippetSyncSource>(stores.snippets));
    m_sources.push_back(std::make_unique<NoteSyncSource>(stores.notes, [&core] { return core.settings.notesEnabled.value(); }));
    m_sources.push_back(std::make_unique<QuicklinkSyncSource>(stores.quicklinks));
    // The source is given both the state of the AI switch and a way to watch it, so it can learn
    // of a change without asking again. The chat presets below get the same pair.
    m_sources.push_back(std::make_unique<ChatSyncSource>(stores.chats, [&core] { return core.settings.aiEnabled.value(); },
                                                         [&core](std::function<void()> changed) {
                                                             return core.settings.aiEnabled.observe([changed](const bool&) { changed(); });
                                                         }));
    m_sources.push_back(makeChatPresetSyncSource(stores.chatPresets, [&core] { return core.settings.aiEnabled.value(); },
                                                 [&core](std::function<void()> changed) {
                                                     return core.settings.aiEnabled.observe([changed](const bool&) { changed(); });
                                                 }));
    m_sources.push_back(makeCustomQuickActionSyncSource(stores.quickActions));
    m_sources.push_back(MCPServerSyncSource::make(stores.mcpServers));
    // The passed function makes the source and gives up ownership of it. It must not return null,
    // since every source is dereferenced when it is added below.
    m_sources.push_back(stores.extensions());
    // The clipboard syncs only while its history is on and the user has opted its category in.
    for (const auto& pair : {std::pair{ClipboardItem::Kind::text, SyncCategory::clipboardText},
                             std::pair{ClipboardItem::Kind::image, SyncCategory::clipboardImages}})
        m_sources.push_back(std::make_unique<ClipboardSyncSource>(pair.first, core.clipboard, [&core, category = pair.second] {
            // `category` is a copy because `pair` ends with the loop while the closure lives on in
            // the source. With the history on and only `clipboardText` included, the text source
            // gets true and the image source false; with the history off both get false.
            return core.settings.clipboardEnabled.value()
                   && syncCategoryIsIncluded(category, core.settings.iCloudSyncDisabledCategories.value(),
                                             core.settings.iCloudSyncOptedInCategories.value());
        }));
    // The coordinator is handed references while `m_sources` keeps ownership, so no source may be
    // removed while the coordinator exists.
    for (auto& source : m_sources)
        m_coordinator->addSource(*source);
    // Each change of how sync stands goes to the log, with the sentence the user sees when it
    // is held up (no secret is part of it); an up-to-date pass after another logs nothing.
    m_statusLog = m_coordinator->status().observe([last = std::make_shared<QString>()](const CloudSyncStatus& status) {
        // Leaving before `last` is touched lets the states on either side of a pass be compared:
        // offline, syncing, then offline with the same message logs one line.
        if (status.kind == CloudSyncStatus::Kind::syncing)
            return;
        // Offline carries its message, so two different problems give two lines. Any other state
        // is named by the first key of its JSON; an empty object gives an empty line, not a
        // failure.
        const QString line = status.kind == CloudSyncStatus::Kind::offline ? QStringLiteral("offline: ") + status.problem.message()
                                                                           : status.toJson().keys().value(0);
        if (line == *last)
            return;
        *last = line;
        qCInfo(lcAppCloudSync, "Cloud sync %s", qPrintable(line));
    });
}

AppCloudSync::~AppCloudSync()
{
    // This watch is on the coordinator's own status, so it ends while that still exists.
    m_statusLog.reset();
    // Let go by hand, before the members are destroyed, because the coordinator was given
    // references to the sources in `m_sources`.
    m_coordinator.reset();
}

// Says why synced items can't be used or seen here, where `heldBackReason` in the constructor says
// why they aren't received. None means the feature is on or the category isn't tied to a switch in
// this list.
std::optional<QString> AppCloudSync::featureOffReason(SyncCategory category) const
{
    const AppSettings& settings = m_services.settings;
    switch (category) {
    case SyncCategory::notes:
        if (!settings.notesEnabled.value())
            return tr("Notes are turned off on this computer, so they can't be opened here. Turn them on in Settings \u2192 Notes.");
        break;
    case SyncCategory::quicklinks:
        if (!settings.quicklinksEnabled.value())
            return tr("Quicklinks are turned off on this computer, so the launcher doesn't list them. Turn them on in Settings \u2192 Quicklinks.");
        break;
    case SyncCategory::snippets:
        if (!settings.snippetsEnabled.value())
            return tr("Snippets are turned off on this computer, so they don't expand or show here. Turn them on in Settings \u2192 Snippets.");
        break;
    case SyncCategory::aiChats:
    case SyncCategory::aiCommands:
        if (!settings.aiEnabled.value())
            return tr("AI is turned off on this computer, so these can't be opened here. Turn it on in Settings \u2192 AI.");
        break;
    case SyncCategory::clipboardText:
    case SyncCategory::clipboardImages:
        if (!settings.clipboardEnabled.value())
            return tr("Clipboard history is turned off on this computer, so it isn't shown here. Turn it on in Settings \u2192 Clipboard.");
        break;
    default:
        break;
    }
    return std::nullopt;
}

// Gives the status as it stands at the call, including a pass under way, which the log leaves out.
QJsonObject AppCloudSync::statusJson() const
{
    return m_coordinator->status().value().toJson();
}

} // namespace kv
