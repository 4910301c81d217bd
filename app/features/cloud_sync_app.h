#pragma once
// Cloud sync in the program: the sync sources of the stores the program has, the account in
// the keyring, and the coordinator that runs sync while "iCloudSyncEnabled" is on. Made after
// the application index's first scan; a store that joins the program later registers its own
// source through `coordinator().addSource`. Main thread.

#include "sync/cloud_sync_account_store.h"
#include "sync/cloud_sync_coordinator.h"

#include <memory>
#include <vector>

namespace kv {

struct CoreServices;
struct CloudSyncStores;
class AppSettings;
class ClipboardStore;

// Calls `changed` when what the synced items of a category are read from is replaced: the notes
// or snippets folder set anew, or the clipboard database made anew (found damaged when the
// clipboard history opens, which may be long after sync started).
Subscription observeSyncedItemsReplaced(AppSettings& settings, ClipboardStore& clipboard, std::function<void()> changed);

class AppCloudSync {
public:
    AppCloudSync(CoreServices& services, const CloudSyncStores& stores);
    ~AppCloudSync();

    CloudSyncCoordinator& coordinator() { return *m_coordinator; }
    // The status part the settings window shows.
    QJsonObject statusJson() const;
    // Why the items of a category on this computer cannot be found now (its feature is switched
    // off here) and how to find them; nothing when they can.
    std::optional<QString> featureOffReason(SyncCategory category) const;

private:
    CoreServices& m_services;
    CloudSyncAccountStore m_accounts;
    std::vector<std::unique_ptr<SyncSource>> m_sources;
    std::unique_ptr<CloudSyncCoordinator> m_coordinator;
    Subscription m_statusLog;
};

} // namespace kv
