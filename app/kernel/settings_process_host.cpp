/*
 * Carries out in the main program what the settings window, which runs in a process of its own,
 * asks for. Most requests go straight to a store or feature reached through the core, and those
 * for a part that may not exist check for it first and otherwise do nothing or answer with a plain
 * default. State travels the other way as a snapshot built whole on request, with one subscription
 * that tells when it may have changed. Data kept by both processes is paired with functions that
 * announce a change here and read again what the other side wrote.
 */
#include "app/kernel/settings_process_host.h"
#include "app/features/clipboard.h"
#include "app/features/custom_commands.h"
#include "app/features/backup.h"
#include "app/features/file_search.h"

#include "app/features/dictation_app.h"
#include "app/features/calendar.h"
#include "app/features/dictation.h"
#include "app/features/ai_chat.h"
#include "app/features/updates.h"

#include "ai/agents/installed_ai_manager.h"

#include "app/features/quick_actions_app.h"
#include "app/features/quick_actions.h"

#include "app/features/extensions.h"
#include "extensions/settings/extension_library.h"

#include "snippets/snippet_coordinator.h"

#include "app/kernel/app_core.h"
#include "app/features/cloud_sync.h"
#include "app/features/quicklinks.h"
#include "app/features/rooms.h"
#include "app/features/window_management.h"
#include "app/features/settings_file.h"
#include "app/features/snippets.h"
#include "app/features/cloud_sync_app.h"
#include "sync/device_sync_source.h"
#include "app/features/hyper_key.h"
#include "keyboard/hyper_key_manager.h"
#include "app/features/window_management_layouts.h"
#include "app/features/backup_app.h"
#include "calculator/calculator_history_store.h"
#include "clipboard/clipboard_coordinator.h"
#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_binding.h"
#include "launcher/command_info.h"
#include "platform/application_windows.h"
#include "platform/login_item.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <QLoggingCategory>

#include <algorithm>

namespace kv {

namespace {

// None before the first scan made it, or once the core's teardown let it go.
AppCloudSync* cloudSyncOf(const AppCore& core)
{
    // findFeature gives a pointer that may be null, so this can be asked at times when the module
    // is gone. Callers have to check the result on each use and not keep it.
    const auto* module = core.findFeature<CloudSyncFeature>();
    return module ? module->sync() : nullptr;
}

} // namespace

namespace {

// The backup feature's one prepared backup lives in its AppBackup, made on first use; none once
// the modules have gone in the core's teardown.
AppBackup* backupIfMade(const AppCore& core)
{
    const BackupFeature* feature = core.findFeature<BackupFeature>();
    return feature ? feature->backupIfMade() : nullptr;
}

} // namespace

Q_LOGGING_CATEGORY(lcSettingsHost, "com.kestrova.core.settings")

namespace {

QString settingsHostText(const char* text)
{
    // The context is written out because free functions and lambdas use these texts too; the
    // translations are looked up under this one name.
    return QCoreApplication::translate("AppCoreSettingsHost", text);
}

} // namespace

void AppCoreSettingsHost::showMessage(const QString& text, bool danger)
{
    m_core.showMessage(text, danger ? kit::DialogTone::danger : kit::DialogTone::neutral);
}

void AppCoreSettingsHost::askToRelaunch(std::function<void(bool relaunch)> answer)
{
    kit::DialogRequest request;
    request.title = settingsHostText("Relaunch Kestrova?");
    request.message = settingsHostText("Kestrova was updated while it was running. Open Settings again after it relaunches.");
    request.symbol = QStringLiteral("arrow.down.circle");
    request.tone = kit::DialogTone::neutral;
    request.actions = {{settingsHostText("Relaunch"), kit::DialogAction::Role::standard},
                       {settingsHostText("Later"), kit::DialogAction::Role::cancel}};
    // Both indices and the comparison in the answer below follow the order of the actions: 0 is
    // Relaunch and 1 is Later. Cancelling gives 1, so the answer is false. Reordering the actions
    // means changing all three.
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    // A dialog already on screen answers this one as "Later": the question is skipped.
    m_core.presentDialog(std::move(request), [answer = std::move(answer)](int index) { answer(index == 0); });
}

void AppCoreSettingsHost::relaunch()
{
    m_core.requestRelaunch();
}

void AppCoreSettingsHost::route(const QUrl& url)
{
    m_core.route(url);
}

void AppCoreSettingsHost::setRecordingInSettings(bool recording)
{
    m_core.hotKeys.manager.setRecordingInSettings(recording);
}

void AppCoreSettingsHost::reloadFromDefaults()
{
    m_core.reloadFromDefaults();
}

// --- Quicklinks ---
bool AppCoreSettingsHost::quicklinkExists(const QUuid& id)
{
    return m_core.quicklinkStore.findQuicklink(id).has_value();
}

void AppCoreSettingsHost::openQuicklinkEditor(const std::optional<QUuid>& id)
{
    // An id that is no longer in the store gives the same empty value as no id, so the editor then
    // opens without a quicklink to edit.
    m_core.feature<QuicklinksFeature>().coordinator().openEditor(id ? m_core.quicklinkStore.findQuicklink(*id) : std::nullopt);
}

void AppCoreSettingsHost::deleteQuicklink(const QUuid& id)
{
    m_core.feature<QuicklinksFeature>().coordinator().performDelete(id);
}

// --- Snippets: the settings window edits and creates in the palette's editor here ---
bool AppCoreSettingsHost::snippetExists(const QString& id)
{
    return m_core.snippetsStore.findSnippet(id) != nullptr;
}

void AppCoreSettingsHost::openSnippetEditor(const std::optional<QString>& id)
{
    // The store gives a pointer to its own record. The editor receives a copy, so it does not
    // depend on that record staying where it is.
    const StoredSnippet* record = id ? m_core.snippetsStore.findSnippet(*id) : nullptr;
    m_core.feature<SnippetsFeature>().coordinator().openEditor(record ? std::optional(*record) : std::nullopt);
}

std::map<SharedDomain, SharedStateDomain> AppCoreSettingsHost::sharedDomains()
{
    // Frequent emoji are left out: the settings process keeps no emoji store to tell.
    std::map<SharedDomain, SharedStateDomain> domains;
    // The functions below capture the core and not this host, so they stay usable after the host
    // is gone, but not after the core.
    AppCore& core = m_core;
    // A domain is made of three functions in this order: one that watches for changes made here,
    // one that reads again what the other process wrote, and one that calls back when a change
    // made here is on disk. The last is left empty for domains that give no such wait.
    domains[SharedDomain::launcherRanking] = SharedStateDomain{
        [&core](std::function<void()> onChange) {
            return core.launcherRanking.observeRevision([onChange = std::move(onChange)](const std::int64_t&) { onChange(); });
        },
        [&core] { core.launcherRanking.reload(); },
        [&core](std::function<void()> done) {
            // The other process reloads only once the write is on disk; the write runs on the
            // store's own thread and the main thread does not wait for it.
            core.launcherRanking.whenWritten(std::move(done));
        }};
    // The reload of this domain asks the login item itself, so both the settings and the login
    // item have to outlive the returned functions.
    domains[SharedDomain::launchAtLogin] = launchAtLoginDomain(core.settings, core.services().environment.loginItem);
    domains[SharedDomain::calculatorHistory] = calculatorHistoryDomain(core.calcHistory);
    // Chat presets edited in the settings window: an empty chat started from a preset that
    // changed or went takes the new version.
    domains[SharedDomain::chatPresets] = chatPresetsDomain(core.chatPresets, [&core](const std::vector<ChatPreset>& before) {
        // Only a preset that changed, went or is new here: re-applying an unchanged one would
        // undo the model or tools the user picked in that empty chat.
        std::set<QUuid> ids;
        // Finds presets that changed or went. A deleted preset is looked up as an empty optional,
        // which is unequal to any preset, so one comparison covers both cases. With A and B before
        // and a changed A and a new C now, this loop collects A and B.
        for (const ChatPreset& p : before)
            if (core.chatPresets.preset(p.id) != p)
                ids.insert(p.id);
        // Finds presets that are new, which the loop above cannot see as it walks the old list. In
        // the same example it adds C, so the set holds A, B and C.
        for (const ChatPreset& p : core.chatPresets.presets())
            if (std::none_of(before.begin(), before.end(), [&](const ChatPreset& old) { return old.id == p.id; }))
                ids.insert(p.id);
        // Each collected preset is offered to each live chat. For a deleted one the second
        // argument is empty, which tells the chat that the preset is gone.
        for (const QUuid& id : ids)
            for (AIChatState* state : core.aiChats.liveStates())
                state->refreshPreset(id, core.chatPresets.preset(id));
    });
    // --- Quick actions ---
    domains[SharedDomain::customQuickActions] = customQuickActionsDomain(core.customQuickActions);
    // Quicklinks: every change is in the database before the store publishes it.
    domains[SharedDomain::quicklinks] = SharedStateDomain{
        [&core](std::function<void()> onChange) {
            // The list passed to the observer is ignored: the notice only says that something
            // changed, and the other process reads the data itself.
            return core.quicklinkStore.quicklinks().observe([onChange = std::move(onChange)](const auto&) { onChange(); });
        },
        [&core] { core.feature<QuicklinksFeature>().reload(); },
        {}};
    return domains;
}

SharedStateDomain launchAtLoginDomain(AppSettings& settings, const LoginItem& loginItem)
{
    // The setting is a copy of what the login item reports. A reload therefore does not read a
    // stored value but asks the login item and corrects the setting.
    return SharedStateDomain{
        [&settings](std::function<void()> onChange) {
            return settings.launchAtLogin.observe([onChange = std::move(onChange)](const bool&) { onChange(); });
        },
        [&settings, &loginItem] {
            const bool enabled = loginItem.isEnabled();
            // Writing only a differing value keeps a reload that finds nothing new from counting
            // as a change made here, which would be announced to the other process in turn.
            if (enabled != settings.launchAtLogin.value())
                settings.launchAtLogin.set(enabled);
        },
        {}};
}

SharedStateDomain calculatorHistoryDomain(calc::CalculatorHistoryStore& history)
{
    // The functions hold a reference to the history, so it has to outlive the domain.
    return SharedStateDomain{
        [&history](std::function<void()> onChange) {
            return history.entries().observe([onChange = std::move(onChange)](const auto&) { onChange(); });
        },
        [&history] { history.reload(); },
        {}};
}

// --- Quick actions ---
SharedStateDomain customQuickActionsDomain(CustomQuickActionStore& store)
{
    return SharedStateDomain{
        [&store](std::function<void()> onChange) {
            // No receiver object is given, so the connection lasts until it is cut by hand or the
            // store is destroyed. Wrapping the disconnect in a Subscription gives this signal the
            // same lifetime rule as the observers of the other domains.
            auto connection = QObject::connect(&store, &CustomQuickActionStore::actionsChanged, [onChange = std::move(onChange)] { onChange(); });
            return Subscription([connection] { QObject::disconnect(connection); });
        },
        [&store] { store.reload(); },
        // The other process reads the file again only once the change is in it.
        [&store](std::function<void()> done) { store.whenWritten(std::move(done)); }};
}

void AppCoreSettingsHost::deleteCustomQuickAction(const QUuid& id)
{
    m_core.feature<QuickActionsFeature>().quickActions().deleteCustomAction(id);
}
// --- end quick actions ---

SharedStateDomain chatPresetsDomain(ChatPresetStore& presets, std::function<void(const std::vector<ChatPreset>& before)> reloaded)
{
    return SharedStateDomain{
        [&presets](std::function<void()> onChange) {
            // As with the quick actions, the signal has no receiver object to end it, so the
            // returned subscription has to do it.
            auto connection = QObject::connect(&presets, &ChatPresetStore::presetsChanged, [onChange = std::move(onChange)] { onChange(); });
            return Subscription([connection] { QObject::disconnect(connection); });
        },
        [&presets, reloaded = std::move(reloaded)] {
            // This has to be a copy taken before the reload: the callback compares it with the
            // store's new content, and a reference would show the new presets on both sides.
            const std::vector<ChatPreset> before = presets.presets();
            presets.reload();
            // The callback is optional; without it the presets are just read again.
            if (reloaded)
                reloaded(before);
        },
        {}};
}

// Hands the call to the feature of its kind and returns the function that feature gives back. The
// first matching branch wins. An extensions call with an operation the install service does not
// know matches none and ends in the failure at the bottom. There the returned function is empty,
// so a caller has to test it before calling it. The progress callback is used by extension calls
// only.
std::function<void()> AppCoreSettingsHost::runCall(const QUuid& id, const SettingsCall& call, std::function<void(const QJsonValue&)> onProgress,
                                                   std::function<void(SettingsReply)> done)
{
    // --- Backup ---
    if (call.kind == SettingsCall::Kind::backup)
        return m_core.feature<BackupFeature>().backup().runCall(id, call, std::move(done));
    // --- end backup ---
    // --- Extensions: installs, updates and the rest of the store side ---
    if (call.kind == SettingsCall::Kind::extensions && extensions::ExtensionInstallService::isKnownCall(call.operation))
        return m_core.feature<ExtensionsFeature>().extensions().installs().handleCall(call.operation, std::move(onProgress), [done](QJsonObject result) {
            // An operation that failed answers as every failed call does, with its sentence.
            const QJsonValue error = result.value(QStringLiteral("error"));
            // An error counts as a failed call only when no list of single failures comes with it.
            // A result with just "error" becomes a failure with that sentence, while one with
            // "error" and one entry in "failures" is passed on whole, so the window still gets the
            // details. An absent "failures" reads as an empty array.
            if (error.isString() && result.value(QStringLiteral("failures")).toArray().isEmpty())
                return done(SettingsReply{SettingsReply::Kind::failure, {}, error.toString()});
            done(SettingsReply{SettingsReply::Kind::extensions, QJsonValue(result), {}});
        });
    // --- end extensions ---
    // --- MCP: the section's and the server editor's operations ---
    if (call.kind == SettingsCall::Kind::mcp)
        return m_core.feature<AIChatFeature>().mcp().settingsCalls().run(call.operation, [done](MCPSettingsAnswer answer) {
            // Each outcome maps to one reply. A finished operation without a status sends a reply
            // without a value, which differs from a failure, and a cancelled one carries no
            // sentence to show.
            switch (answer.kind) {
            case MCPSettingsAnswer::Kind::done:
                return done(SettingsReply{SettingsReply::Kind::mcp,
                                          answer.status ? std::optional<QJsonValue>(answer.status->toJson()) : std::nullopt, {}});
            case MCPSettingsAnswer::Kind::failed:
                return done(SettingsReply{SettingsReply::Kind::failure, {}, answer.failure});
            case MCPSettingsAnswer::Kind::cancelled:
                return done(SettingsReply{SettingsReply::Kind::cancelled, {}, {}});
            }
        });
    // --- end MCP ---
    // Extensions and backups answer here once they are part of the program.
    qCInfo(lcSettingsHost) << "settings call without its feature:" << call.operationName();
    // The answer is given before this method returns, so a caller must be ready for it while still
    // inside runCall.
    done(SettingsReply{SettingsReply::Kind::failure, {}, settingsHostText("This isn't available in this version of Kestrova.")});
    return {};
}

// --- Backup ---
void AppCoreSettingsHost::settingsProcessGone()
{
    // What the window had prepared but not used is dropped here, as no window is left to ask for
    // it. Only parts that already exist are touched: the backup is looked up without making one,
    // and the chat is asked whether it has its server part first.
    m_core.settingsWindowWillNotCome();
    if (AppBackup* backup = backupIfMade(m_core))
        backup->discardStaged();
    // Sign-in material of servers never saved does not outlive the settings window.
    if (AIChatFeature& chat = m_core.feature<AIChatFeature>(); chat.hasMCP())
        chat.mcp().settingsCalls().discardAllUnsaved();
}

void AppCoreSettingsHost::discardUnsavedMCPServer(const QUuid& id)
{
    // Without the server part there can be no unsaved server to forget, so the request ends here.
    if (AIChatFeature& chat = m_core.feature<AIChatFeature>(); chat.hasMCP())
        chat.mcp().settingsCalls().discardUnsaved(id);
}

void AppCoreSettingsHost::discardStagedBackup(const QUuid& previewId)
{
    // The preview's id is passed along, where settingsProcessGone passes none because it drops
    // whatever is staged. The lookup does not make a backup object just to discard from it.
    if (AppBackup* backup = backupIfMade(m_core))
        backup->discardStaged(previewId);
}
// --- end backup ---

void AppCoreSettingsHost::activateProcess(qint64 pid)
{
    // The settings window is the process's newest window.
    ApplicationWindows& windows = m_core.services().environment.applicationWindows;
    const std::vector<ApplicationWindow> clients = windows.clientWindows();
    // The list is walked from its end, where the newest window is expected. With windows a, b and
    // c of processes 7, 9 and 7, a request for process 7 activates c and stops there.
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        if (it->pid == pid) {
            windows.activate(it->id);
            break;
        }
    }
    // This is reached even when no window of the process was found, so the core hears that
    // settings are up in either case.
    m_core.settingsWindowShown();
}

// Builds the whole snapshot anew on each call and keeps nothing between calls. Parts whose feature
// is absent keep the defaults of MainAppStatus. A value added here that can change while the
// window is open needs a matching observer in observeStatus, or the window is not told of the
// change.
MainAppStatus AppCoreSettingsHost::makeStatus()
{
    MainAppStatus status;
    for (CommandID command : m_core.appIndex.hiddenCommands())
        status.hiddenCommands.insert(commandRawValue(command));
    for (CommandID command : m_core.appIndex.unlistedCommands())
        status.unlistedCommands.insert(commandRawValue(command));
    status.launcherRankingIsEmpty = m_core.launcherRanking.visits().empty();
    status.modifierTapsNeedAccessibility = m_core.hotKeys.monitor.needsAccessibility().value();
    status.fileIndex = m_core.feature<FileSearchFeature>().search().statusJson();
    const auto* snippets = m_core.findFeature<SnippetsFeature>();
    status.snippetsNeedAccessibility = snippets && snippets->needKeyAccess();
    // Reason and start time are set together or not at all, so both stay unset while keywords
    // work. A reason other than the locked screen is reported as a password field.
    if (const auto& pause = *m_core.snippetKeywords.pause) {
        status.snippetsPausedReason =
            pause->reason == KeywordPause::screenLocked ? QStringLiteral("screenLocked") : QStringLiteral("passwordField");
        // The time is cut to whole seconds: a pause that began at 100.9 s is sent as 100.
        status.snippetsPausedSince = QDateTime::fromSecsSinceEpoch(std::chrono::duration_cast<std::chrono::seconds>(
                                                                       pause->since.time_since_epoch()).count(), Qt::UTC);
    }
    status.clipboardLimitation = m_core.clipboardLimitation();
    // The manager may be absent, and then the status stays at its default. The route below is
    // filled in regardless, as it comes from the hotkeys and not from the manager.
    if (const HyperKeyManager* hyperKey = m_core.feature<HyperKeyFeature>().manager())
        status.hyperKey.status = hyperKey->statusObject();
    status.hyperKey.route = hyperKeyRouteJson(m_core.hotKeys.manager.capture().hyperRoute());
    // --- Updates: whether this copy updates itself, a running check, the last one, a newer release.
    const updates::UpdateCheckStore& store = m_core.updateCheckStore;
    // A development copy is the one kind that reports it does not update itself.
    status.updates.updatesItself = store.channel() != updates::ReleaseChannel::development;
    status.updates.isChecking = store.checksInFlight() > 0;
    // Before the first check no time is set. The stored time counts from another start than Qt's,
    // so the offset is added, and the sum is cut to whole seconds.
    if (store.lastCheckedAt())
        status.updates.lastCheckedAt = QDateTime::fromSecsSinceEpoch(qint64(*store.lastCheckedAt() + 978307200.0), Qt::UTC);
    if (const auto newer = store.newerRelease())
        status.updates.availableVersion = newer->version.description();
    // --- Cloud sync ---
    status.cloudSync.thisMac = QSysInfo::machineHostName();
    if (AppCloudSync* sync = cloudSyncOf(m_core)) {
        // Sync can exist without a device source, so it is checked apart from the sync object.
        if (const DeviceSyncSource* devices = sync->coordinator().devices()) {
            status.cloudSync.thisMac = devices->name().value();
            for (const SyncDevice& device : devices->othersByLastSeen())
                status.cloudSync.otherDevices.push_back(device.toJson());
        }
        status.cloudSync.status = sync->statusJson();
        if (const auto reason = sync->coordinator().stopReason())
            status.cloudSync.stopReason = cloudSyncStopReasonRaw(*reason);
        // This loop has to come first: it assigns each category's object whole and would wipe
        // fields added earlier. The loops below only insert into it. A category with 12 items here
        // and 10 in the cloud starts as local 12 and cloud 10, and then gains heldBack 2 if two
        // wait.
        for (const auto& [category, pair] : sync->coordinator().counts())
            status.cloudSync.counts[syncCategoryRawValue(category)] =
                QJsonObject{{QStringLiteral("local"), pair.first}, {QStringLiteral("cloud"), pair.second}};
        for (const auto& [category, held] : sync->coordinator().heldBack()) {
            // A category that had no counts gets a new entry here, which then has neither a local
            // nor a cloud number. The same holds for the loops below that index the map.
            QJsonObject& entry = status.cloudSync.counts[syncCategoryRawValue(category)];
            entry.insert(QStringLiteral("heldBack"), held.count);
            entry.insert(QStringLiteral("heldBackReason"), held.reason);
        }
        for (const auto& [category, count] : sync->coordinator().tooLargeToSend())
            status.cloudSync.counts[syncCategoryRawValue(category)].insert(QStringLiteral("tooLarge"), count);
        // The total is sent whenever it is above zero. Unlike the loops around it, the one below
        // looks entries up and does not create them. With two unreadable items in a counted
        // category and one elsewhere, the total is 3 and only the 2 appear beside a category.
        if (const CloudSyncCoordinator::Unreadable unreadable = sync->coordinator().unreadable(); unreadable.count > 0) {
            status.cloudSync.unreadable = unreadable.count;
            // Beside the kinds of items counted; a setting's is told in the total only.
            for (const auto& [category, count] : unreadable.byCategory)
                if (const auto it = status.cloudSync.counts.find(syncCategoryRawValue(category)); it != status.cloudSync.counts.end())
                    it->second.insert(QStringLiteral("unreadable"), count);
        }
        for (const auto& [category, sentences] : sync->coordinator().keptBack()) {
            QJsonArray kept;
            for (const QString& sentence : sentences)
                kept.append(sentence);
            // The sentences are sent as a list under their category, so the window can show each
            // one without knowing the rule that kept the item back.
            status.cloudSync.counts[syncCategoryRawValue(category)].insert(QStringLiteral("keptBack"), kept);
        }
        for (const auto& [category, copies] : sync->coordinator().conflictCopies()) {
            QJsonArray names;
            for (const QString& name : copies)
                names.append(name);
            // The names are sent and not just their number, in the order the coordinator gives
            // them.
            status.cloudSync.counts[syncCategoryRawValue(category)].insert(QStringLiteral("conflictCopies"), names);
        }
        // Items counted here that their switched-off feature does not show say where they are.
        for (auto& [raw, entry] : status.cloudSync.counts)
            if (const auto category = syncCategoryFromRaw(raw); category && entry.value(QStringLiteral("local")).toInt() > 0)
                if (const auto reason = sync->featureOffReason(*category))
                    entry.insert(QStringLiteral("featureOffReason"), *reason);
    }
    // --- end cloud sync ---
    if (const AppDictation* dictation = m_core.feature<DictationFeature>().dictation())
        status.dictationModels = dictation->status();
    // --- MCP: each connection's state, for the servers' rows ---
    if (AIChatFeature& chat = m_core.feature<AIChatFeature>(); chat.hasMCP()) {
        // Every configured server, stopped while it has no connection; a connection left over
        // from a server no longer configured is not reported.
        const auto& connections = chat.mcp().manager().connections();
        for (const MCPServer& server : chat.mcp().settings().servers()) {
            const auto connection = connections.find(server.id);
            status.mcpStatuses[server.id] = connection != connections.end()
                                                ? connection->second->status().value().toJson()
                                                : MCPServerStatus::of(MCPServerStatus::Kind::stopped).toJson();
        }
        // Sign-in states are copied for each id the manager knows, without the check against
        // configured servers that the connections get above.
        for (const auto& [id, signIn] : chat.mcp().oauth().statuses())
            status.mcpAuthentication[id] = signIn.toJson();
    }
    // --- Extensions: what the settings window's extension rows read of the main application ---
    if (const ExtensionsFeature* feature = m_core.findFeature<ExtensionsFeature>(); feature && feature->hasExtensions()) {
        extensions::ExtensionManager& manager = m_core.feature<ExtensionsFeature>().extensions().manager();
        extensions::ExtensionInstallService& installs = m_core.feature<ExtensionsFeature>().extensions().installs();
        // Any change of the installed set changes the revision: the settings process rescans.
        QString catalog;
        // Joins name, folder, install time and the full manifest of each extension, so a change in
        // one of them changes the text. Reinstalling the same version counts too if the install
        // time moves. An unknown install time is written as 0.
        for (const extensions::InstalledExtension& extension : manager.installed())
            catalog += extension.manifest.name + u'\n' + extension.directory + u'\n' +
                       QString::number(extension.installedAt ? extension.installedAt->time_since_epoch().count() : 0) + u'\n' +
                       QString::fromUtf8(QJsonDocument(extension.manifest.raw).toJson(QJsonDocument::Compact));
        // The fixed seed gives the same number for the same text, so an unchanged set keeps its
        // revision from one snapshot to the next. The mask clears the top bit, which keeps the
        // number from being negative: a hash with all bits set becomes 9223372036854775807.
        status.extensions.catalogRevision = qint64(qHash(catalog, 0) & 0x7fffffffffffffff);
        // Only the title is sent for each waiting update, keyed by the extension's name.
        for (const auto& [name, listing] : installs.pendingUpdates())
            status.extensions.updates[name] = listing.title;
        for (const QString& name : installs.updating())
            status.extensions.updating.insert(name);
        // Every command of every installed extension, with empty metadata where none is kept.
        // What a menu-bar command shows stays here: it changes as often as the command likes and
        // the settings window never draws it.
        for (const extensions::InstalledExtension& extension : manager.installed()) {
            const QString& name = extension.manifest.name;
            // An extension without an appearance of its own is left out, so the window can tell
            // none chosen from a chosen symbol.
            if (const auto appearance = manager.appearances().appearance(name))
                status.extensions.appearances[name] = QJsonObject{{QStringLiteral("symbol"), appearance->symbol}};
            for (const extensions::ExtensionCommand& command : extension.manifest.commands) {
                // This is a copy of the stored record, so dropping the menu-bar snapshot on the
                // next line leaves the manager's own data as it is.
                extensions::ExtensionCommandMetadata record = manager.commandMetadata().metadata(name, command.name);
                record.menuBarSnapshot.reset();
                // The key is made from extension and command name together, as two extensions may
                // each have a command of the same name.
                status.extensions.commands[extensions::ExtensionCommandRef{name, command.name}.entryID()] = record.json();
            }
        }
    }
    // --- end extensions ---
    return status;
}

// --- Extensions ---
void AppCoreSettingsHost::setExtensionAppearance(const QString& extension, const std::optional<QString>& appearance)
{
    extensions::ExtensionManager& manager = m_core.feature<ExtensionsFeature>().extensions().manager();
    // No appearance given means the extension's own choice is removed and not that an empty symbol
    // is stored.
    manager.appearances().set(appearance ? std::optional(extensions::ExtensionAppearance{*appearance}) : std::nullopt, extension);
    // The launcher's entries are refreshed after the new appearance is set; in the other order
    // they would be built from the old one.
    manager.refreshLauncherEntries();
}

void AppCoreSettingsHost::setExtensionBackground(const QJsonValue& command, bool enabled)
{
    // The command arrives as an object such as {"extensionName": "a", "commandName": "b"}. A field
    // that is absent reads as an empty string.
    const QJsonObject ref = command.toObject();
    m_core.feature<ExtensionsFeature>().extensions().manager().setBackgroundEnabled(enabled, ref.value(QStringLiteral("extensionName")).toString(),
                                                       ref.value(QStringLiteral("commandName")).toString());
}

void AppCoreSettingsHost::setExtensionMenuBar(const QJsonValue& command, bool enabled)
{
    // Takes the same form of command as setExtensionBackground.
    const QJsonObject ref = command.toObject();
    m_core.feature<ExtensionsFeature>().extensions().manager().setMenuBarEnabled(enabled, ref.value(QStringLiteral("extensionName")).toString(),
                                                    ref.value(QStringLiteral("commandName")).toString());
}

void AppCoreSettingsHost::setExtensionPreference(const QString& extension, const QString& key, const std::optional<QJsonValue>& value)
{
    extensions::ExtensionManager& manager = m_core.feature<ExtensionsFeature>().extensions().manager();
    // The result comes through a callback that captures nothing, so it may run after this method
    // has returned. A failure is written to the log only; the settings window gets no reply from
    // here.
    extensions::applyPreferenceEdit(manager.storage(), manager.installedExtension(extension), extension, key, value,
                                    [](std::expected<void, QString> stored) {
                                        if (!stored)
                                            qCWarning(lcSettingsHost) << "an extension preference was not stored:" << stored.error();
                                    });
}
// --- end extensions ---

HyperKeyInspection AppCoreSettingsHost::inspectHyperKey(bool diagnostics)
{
    // X11 has no takeover to find: a keymap replaced under the hyper key is changed again.
    HyperKeyInspection inspection;
    // Without the diagnostics flag or without a manager the result is an empty inspection, which
    // is still an answer and not an error.
    if (diagnostics && m_core.feature<HyperKeyFeature>().manager())
        inspection.diagnostics = m_core.feature<HyperKeyFeature>().manager()->diagnoseConflicts().toJson();
    return inspection;
}

void AppCoreSettingsHost::restartHyperKey()
{
    // Without a manager there is nothing to restart and the request is dropped.
    if (HyperKeyManager* hyperKey = m_core.feature<HyperKeyFeature>().manager())
        hyperKey->restart();
}

void AppCoreSettingsHost::checkForUpdates()
{
    m_core.feature<UpdatesFeature>().checkForUpdates();
}

// Calls onChange after a change in one of the sources that makeStatus reads, without saying which:
// the receiver asks for a new snapshot. One user action can touch several sources and so call it
// several times. The watching lasts as long as the returned subscription.
Subscription AppCoreSettingsHost::observeStatus(std::function<void()> onChange)
{
    // The sources pass arguments of different types, so each gets a small function of its own that
    // ignores them. All of these share this one callback and keep it alive while one of them
    // remains.
    auto shared = std::make_shared<std::function<void()>>(std::move(onChange));
    // The list is shared so that the closing function at the end can own it after this method has
    // returned.
    auto held = std::make_shared<std::vector<Subscription>>();
    held->push_back(m_core.launcherRanking.observeRevision([shared](const std::int64_t&) { (*shared)(); }));
    // The settings process's own index hides and unlists commands as this one does.
    held->push_back(m_core.appIndex.observeHiddenCommands([shared](const std::set<CommandID>&) { (*shared)(); }));
    // Hidden and unlisted commands are two separate sets in the snapshot, each with its own
    // notice.
    held->push_back(m_core.appIndex.observeUnlistedCommands([shared](const std::set<CommandID>&) { (*shared)(); }));
    // Whether snippets need key access follows their switch.
    held->push_back(m_core.settings.snippetsEnabled.observe([shared](const bool&) { (*shared)(); }));
    // Keywords paused by a password field or the lock screen, and going again.
    held->push_back(m_core.snippetKeywords.pause.observe([shared](const std::optional<SnippetKeywordPause>&) { (*shared)(); }));
    // Switching sync on or off clears why it last stopped, while its status may stay "off".
    held->push_back(m_core.settings.iCloudSyncEnabled.observe([shared](const bool&) { (*shared)(); }));
    // What the sync pane says of items a switched-off feature does not show follows the switches.
    for (Setting<bool>* feature : {&m_core.settings.notesEnabled, &m_core.settings.quicklinksEnabled, &m_core.settings.aiEnabled,
                                      &m_core.settings.clipboardEnabled})
        held->push_back(feature->observe([shared](const bool&) { (*shared)(); }));
    // Whether modifier taps need access can change while the settings stay the same, so it is
    // watched at the monitor.
    held->push_back(m_core.hotKeys.monitor.observeNeedsAccessibility([shared](const bool&) { (*shared)(); }));
    if (HyperKeyManager* hyperKey = m_core.feature<HyperKeyFeature>().manager())
        held->push_back(hyperKey->observeStatus([shared](const HyperKeyManager::Status&) { (*shared)(); }));
    // Another hyper key while it stays on changes the route but not the status.
    held->push_back(m_core.settings.hyperKey.observe([shared](const HyperKeyPhysicalKey&) { (*shared)(); }));
    held->push_back(m_core.updateCheckStore.observeChecksInFlight([shared](const int&) { (*shared)(); }));
    // Only what exists at this moment is watched. Sync that is made later is picked up when
    // observeStatus is called again, and the same goes for the other features checked here.
    if (AppCloudSync* sync = cloudSyncOf(m_core)) {
        held->push_back(sync->coordinator().status().observe([shared](const CloudSyncStatus&) { (*shared)(); }));
        // The counts have a revision of their own, so new numbers are reported even while the sync
        // status stays the same.
        held->push_back(sync->coordinator().countsRevision().observe([shared](const int&) { (*shared)(); }));
        if (DeviceSyncSource* devices = sync->coordinator().devices())
            held->push_back(devices->observeDevices([shared] { (*shared)(); }));
    }
    // Connections, sign-ins and the list of servers are watched apart, because makeStatus reads
    // all three and each can change without the others.
    if (AIChatFeature& chat = m_core.feature<AIChatFeature>(); chat.hasMCP()) {
        held->push_back(chat.mcp().manager().observe([shared] { (*shared)(); }));
        held->push_back(chat.mcp().oauth().observe([shared](const MCPOAuthManager::Statuses&) { (*shared)(); }));
        // A server added or removed gains or loses its row's state.
        held->push_back(chat.mcp().settings().observe([shared](const std::vector<MCPServer>&) { (*shared)(); }));
    }
    if (AppDictation* dictation = m_core.feature<DictationFeature>().dictation())
        held->push_back(dictation->observeStatus([shared] { (*shared)(); }));
    // --- Extensions ---
    if (const ExtensionsFeature* feature = m_core.findFeature<ExtensionsFeature>(); feature && feature->hasExtensions()) {
        extensions::ExtensionManager& manager = m_core.feature<ExtensionsFeature>().extensions().manager();
        // The four observers here match the four parts of the extension section: the installed
        // set, the commands' metadata, the appearances and the updates. Without one of them its
        // part would wait for some other change to be sent.
        held->push_back(manager.observeInstalled([shared](const auto&) { (*shared)(); }));
        held->push_back(manager.commandMetadata().observe([shared](const auto&) { (*shared)(); }));
        held->push_back(manager.appearances().observe([shared] { (*shared)(); }));
        held->push_back(m_core.feature<ExtensionsFeature>().extensions().installs().observeUpdates([shared] { (*shared)(); }));
    }
    // --- end extensions ---
    // The file index's status travels with the snapshot too.
    const auto connection = QObject::connect(&m_core.feature<FileSearchFeature>().search().indexer, &files::FileIndexer::statusChanged, [shared] { (*shared)(); });
    // The file index is watched through a Qt connection and not a Subscription, so clearing the
    // list does not end it. Without the separate disconnect it would go on calling the shared
    // callback after the subscription has ended.
    return Subscription([held, connection] {
        held->clear();
        QObject::disconnect(connection);
    });
}

bool AppCoreSettingsHost::fileIndexIsEnabled()
{
    return m_core.feature<FileSearchFeature>().search().isEnabled();
}

bool AppCoreSettingsHost::fileIndexNeedsAccess()
{
    return m_core.feature<FileSearchFeature>().search().needsAccess();
}

// --- Clipboard history: cleared when the settings window asks (pinned entries stay) ---
void AppCoreSettingsHost::clearClipboardHistory()
{
    // The coordinator does the clearing, so the request takes the feature's path and not straight
    // to a store.
    m_core.feature<ClipboardFeature>().coordinator().clearHistory();
}
// --- end clipboard history ---

void AppCoreSettingsHost::rebuildFileIndexNow()
{
    m_core.feature<FileSearchFeature>().search().rebuildNow();
}

void AppCoreSettingsHost::refreshFileAccess()
{
    m_core.feature<FileSearchFeature>().search().refreshAccess();
}

bool AppCoreSettingsHost::launcherRankingHasVisits()
{
    // This is the opposite of the launcherRankingIsEmpty flag in the snapshot, read fresh at the
    // time of the question.
    return !m_core.launcherRanking.visits().empty();
}

void AppCoreSettingsHost::clearLauncherRanking()
{
    m_core.launcherRanking.reset();
}

// Action and binding are both decoded before anything is changed, so an edit that cannot be read
// leaves the shortcut as it was.
void AppCoreSettingsHost::setShortcut(const QJsonValue& action, const std::optional<QJsonValue>& binding)
{
    const auto decodedAction = HotKeyAction::fromJson(action.toObject());
    if (!decodedAction) {
        qCWarning(lcSettingsHost) << "shortcut edit with an unreadable action:" << decodedAction.error();
        return;
    }
    // Stays empty when no binding was sent, and is then passed on as none. An unreadable binding
    // returns early instead, so damaged input is not mistaken for a wish to have no shortcut.
    std::optional<HotKeyBinding> decodedBinding;
    if (binding) {
        auto read = HotKeyBinding::fromJson(binding->toObject());
        if (!read) {
            qCWarning(lcSettingsHost) << "shortcut edit with an unreadable binding:" << read.error();
            return;
        }
        decodedBinding = std::move(*read);
    }
    m_core.hotKeys.manager.setBinding(decodedBinding, *decodedAction);
}

// --- Dictation: the pane's actions reach the model store and the coordinator ---
void AppCoreSettingsHost::downloadDictationModel(const QString& model)
{
    if (AppDictation* dictation = m_core.feature<DictationFeature>().dictation())
        dictation->download(model);
}

void AppCoreSettingsHost::removeDictationModel(const QString& model, std::function<void(std::optional<QString>)> done)
{
    // Without dictation the callback is answered at once and without a problem, so the caller is
    // not left waiting. A caller may also pass no callback. With dictation the callback is handed
    // over and the removal answers it.
    if (AppDictation* dictation = m_core.feature<DictationFeature>().dictation())
        dictation->remove(model, std::move(done));
    else if (done)
        done(std::nullopt);
}

void AppCoreSettingsHost::cancelDictationDownload()
{
    // Without dictation no download can be running, so there is nothing to cancel.
    if (AppDictation* dictation = m_core.feature<DictationFeature>().dictation())
        dictation->cancelDownload();
}

void AppCoreSettingsHost::refreshDictationModels()
{
    if (AppDictation* dictation = m_core.feature<DictationFeature>().dictation())
        dictation->refresh();
}

void AppCoreSettingsHost::setDictationEnabled(bool enabled)
{
    // The switch is given to the dictation coordinator directly; without dictation the request has
    // no effect.
    if (AppDictation* dictation = m_core.feature<DictationFeature>().dictation())
        dictation->coordinator().setEnabled(enabled);
}

void AppCoreSettingsHost::setCalendarEnabled(bool enabled)
{
    m_core.feature<CalendarFeature>().setCalendarEnabled(enabled);
}

void AppCoreSettingsHost::reloadCalendar()
{
    m_core.feature<CalendarFeature>().applySettings();
}
// --- end dictation ---

bool AppCoreSettingsHost::settingsFileIsOn()
{
    return m_core.feature<SettingsFileFeature>().isOn();
}

void AppCoreSettingsHost::stopSettingsFile()
{
    m_core.feature<SettingsFileFeature>().turnOff();
}

void AppCoreSettingsHost::startSettingsFile(bool readsExistingFile)
{
    m_core.feature<SettingsFileFeature>().applySwitch(readsExistingFile);
}

void AppCoreSettingsHost::showSupport()
{
    // The window function is optional. The time is marked only when there is a window to show, so
    // a request that shows nothing does not count as having asked.
    if (m_core.showSupportWindow) {
        m_core.supportReminders.markAsked(m_core.services().environment.clock.now());
        m_core.showSupportWindow();
    }
}

void AppCoreSettingsHost::showOnboarding()
{
    // The environment may offer no onboarding, and calling an empty function would throw.
    if (m_core.services().environment.startOnboarding)
        m_core.services().environment.startOnboarding();
}

} // namespace kv

// --- Custom commands: the settings process deletes through the main program's coordinator ---
namespace kv {

std::unique_ptr<SettingsControllerHost> makeSettingsHost(AppCore& core)
{
    // The host works on this core without owning it, so the core has to outlive the host.
    return std::make_unique<AppCoreSettingsHost>(core);
}

bool AppCoreSettingsHost::customCommandExists(const QUuid& id)
{
    return m_core.customCommandStore.findCommand(id) != nullptr;
}

void AppCoreSettingsHost::openCustomCommandEditor(const std::optional<QUuid>& id)
{
    // An unknown id gives null here and the editor opens without a command, as it does for no id.
    // A found command is copied, so the editor does not rely on the store's pointer.
    const CustomCommand* command = id ? m_core.customCommandStore.findCommand(*id) : nullptr;
    m_core.feature<CustomCommandsFeature>().customCommands().coordinator().openEditor(command ? std::optional<CustomCommand>(*command) : std::nullopt);
}

void AppCoreSettingsHost::deleteCustomCommand(const QUuid& id)
{
    m_core.feature<CustomCommandsFeature>().customCommands().coordinator().deleteCommand(id);
}

} // namespace kv
// --- end custom commands ---

namespace kv {

// The settings process asks; the main program deletes, where shortcuts and the launcher's
// references to the size are kept.
void AppCoreSettingsHost::runWindowLayout(const QUuid& id)
{
    // The layouts are null until their feature has started, and a request that comes at such a
    // time is dropped without a message. Deleting a layout below follows the same rule.
    if (auto* layouts = startedWindowLayouts(m_core))
        layouts->apply(id);
}

void AppCoreSettingsHost::deleteWindowLayout(const QUuid& id)
{
    if (auto* layouts = startedWindowLayouts(m_core))
        layouts->deleteLayout(id);
}

void AppCoreSettingsHost::createRoom()
{
    // Rooms follow the rule of the window layouts: each request looks them up anew and does
    // nothing while they have not started.
    if (auto* rooms = startedRooms(m_core))
        rooms->createFromSettings();
}

bool AppCoreSettingsHost::roomExists(const QUuid& id)
{
    // Rooms that have not started answer as if the room did not exist.
    return startedRooms(m_core) && startedRooms(m_core)->store.room(id);
}

void AppCoreSettingsHost::deleteRoom(const QUuid& id)
{
    if (auto* rooms = startedRooms(m_core))
        rooms->deleteRoom(id);
}

void AppCoreSettingsHost::editRoomWindows(const QUuid& id)
{
    if (auto* rooms = startedRooms(m_core))
        rooms->editWindows(id);
}

void AppCoreSettingsHost::enterRoom(const QUuid& id)
{
    if (auto* rooms = startedRooms(m_core))
        rooms->enter(id);
}

void AppCoreSettingsHost::deleteCustomWindowSize(const QUuid& id)
{
    // Custom sizes belong to the window management feature itself, so there is no started part to
    // check for as there is with layouts and rooms.
    m_core.feature<WindowManagementFeature>().deleteCustomWindowSize(id);
}

} // namespace kv

namespace kv {

// --- Cloud sync: the settings window's requests reach the coordinator ---
bool AppCoreSettingsHost::cloudSyncHasStopReason()
{
    // Without sync there is no stop reason, so the answer is false and not an error.
    return cloudSyncOf(m_core) && cloudSyncOf(m_core)->coordinator().stopReason().has_value();
}

void AppCoreSettingsHost::clearCloudSyncStopReason()
{
    if (AppCloudSync* sync = cloudSyncOf(m_core))
        sync->coordinator().clearStopReason();
}

void AppCoreSettingsHost::setCloudSyncEnabledSetting(bool enabled)
{
    // Only the setting is written. observeStatus watches it too, so the change also leads to a new
    // snapshot.
    m_core.settings.iCloudSyncEnabled.set(enabled);
}

void AppCoreSettingsHost::setCloudSyncIncluded(const QString& category, bool included)
{
    const auto value = syncCategoryFromRaw(category);
    // A category name this program does not know changes nothing.
    if (!value)
        return;
    // Categories come in two kinds with opposite lists: opt-in ones are off unless listed as opted
    // in, the others are on unless listed as disabled.
    const bool optIn = syncCategoryIsOptIn(*value);
    auto& setting = optIn ? m_core.settings.iCloudSyncOptedInCategories : m_core.settings.iCloudSyncDisabledCategories;
    std::set<SyncCategory> set = setting.value();
    // Being listed means included for an opt-in category and excluded for the others, so the
    // category is inserted when both flags agree. Including an opt-in one (true, true) and
    // excluding a normal one (false, false) insert; excluding an opt-in one and including a normal
    // one erase. Repeating a request leaves the set as it is.
    if (included == optIn)
        set.insert(*value);
    else
        set.erase(*value);
    // The edited copy is written back in one step, so the setting goes from the old set to the new
    // one directly.
    setting.set(set);
}

void AppCoreSettingsHost::renameThisDevice(const QString& name)
{
    // Both sync and its device source may be absent, and then the name is not stored anywhere.
    if (AppCloudSync* sync = cloudSyncOf(m_core))
        if (DeviceSyncSource* devices = sync->coordinator().devices())
            devices->rename(name);
}

void AppCoreSettingsHost::removeSyncDevice(const QString& identifier)
{
    // The device is named by its identifier and not its name, which renameThisDevice can change.
    if (AppCloudSync* sync = cloudSyncOf(m_core))
        sync->coordinator().removeDevice(identifier);
}

void AppCoreSettingsHost::refreshCloudSync()
{
    // The settings window wrote a new account to the keyring, or the user asked to retry.
    if (AppCloudSync* sync = cloudSyncOf(m_core))
        sync->coordinator().refresh();
}

void AppCoreSettingsHost::deleteCloudData()
{
    // The callback uses this, so the host has to live until the deletion has answered. Only a
    // problem is shown, in the danger tone; a deletion that worked shows no message here.
    if (AppCloudSync* sync = cloudSyncOf(m_core))
        sync->coordinator().deleteCloudData([this](std::optional<QString> problem) {
            if (problem)
                showMessage(*problem, true);
        });
}
// --- end cloud sync ---

} // namespace kv

namespace kv {

void AppCoreSettingsHost::refreshInstalledAI(const QString& kind)
{
    // Codex is checked by the ChatGPT subscription (startChatGPTSubscription).
    if (const auto parsed = installedAIKindFromRawValue(kind); parsed && *parsed != InstalledAIKind::codex)
        m_core.feature<AIChatFeature>().installedAI().refresh(*parsed);
}

void AppCoreSettingsHost::startChatGPTSubscription()
{
    // True is passed as a fixed value: this request only ever starts the subscription.
    m_core.feature<AIChatFeature>().applyChatGPT(true);
}

void AppCoreSettingsHost::bumpInstalledAILaunchRevision(const QString& kind)
{
    // Codex is not left out here as it is in refreshInstalledAI, so its revision is raised like
    // that of the other kinds. A kind that cannot be read is ignored.
    if (const auto parsed = installedAIKindFromRawValue(kind))
        m_core.aiSettings.bumpLaunchRevision(*parsed);
}

} // namespace kv
