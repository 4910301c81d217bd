#pragma once
// Starts and stops sync with the user's switch, runs a pass when a source changed (batched for
// one second), when the server's head may have moved (every poll interval, on wake, when the
// palette opens), every fifteen minutes whatever else happens, and when asked; follows the
// server account and publishes the status the settings window shows. A stop reason (the data
// on the server deleted) switches sync off and says why. When the folder behind a category
// moves (notes, snippets) or the clipboard database is made anew, that category joins the
// server afresh. Main thread.

#include "platform/observable.h"
#include "platform/scheduler.h"
#include "sync/sync_engine.h"

#include <QObject>

#include <functional>
#include <memory>

namespace kv {

class DeviceSyncSource;

// Where the zone lives and the secrets that open it; kept in the keyring only.
struct CloudSyncAccount {
    QString address;
    QString user;
    QString password;
    QString passphrase;
    friend bool operator==(const CloudSyncAccount&, const CloudSyncAccount&) = default;
    bool isComplete() const { return !address.isEmpty() && !passphrase.isEmpty(); }
    // Which data the state belongs to: a digest of the address and the user, never a secret.
    QString identity() const;
};

struct CloudSyncEnvironment {
    Scheduler& scheduler;
    const Clock& clock;
    QString stateFolder;
    // The account as the keyring holds it now; an error is the keyring's sentence.
    std::function<std::expected<std::optional<CloudSyncAccount>, QString>()> readAccount;
    std::function<std::shared_ptr<CloudDatabase>(const CloudSyncAccount&)> makeDatabase;
    // The account read off the main thread, its answer given back on it: a keyring that is slow
    // or waits for its password must not hold the program. Without it `readAccount` is asked.
    using AccountRead = std::expected<std::optional<CloudSyncAccount>, QString>;
    std::function<void(std::function<void(AccountRead)>)> readAccountOffMain;
    std::function<bool(SyncCategory)> included = [](SyncCategory) { return true; };
    // Sync switched itself off: the setting goes off and the user hears why.
    std::function<void(CloudSyncStopReason)> stopped;
    Duration pollInterval = std::chrono::seconds(30);
    // What this version syncs (`syncCatalogueFingerprint`); empty in tests that do not care.
    QString catalogue;

    // A folder whose files are all of a category's items on this computer.
    struct Folder {
        SyncCategory category;
        std::function<std::optional<QString>()> current;
    };
    std::vector<Folder> folders;
    // Calls back when a folder setting or the clipboard database's rebuilt flag may have changed.
    std::function<Subscription(std::function<void()>)> observeFolders;
    // Whether the clipboard database was made anew since last asked; asking clears the flag.
    std::function<bool()> takeClipboardRebuild;
    // Why arrivals of a category wait on this computer (its feature is switched off here) and
    // how to let them in; nothing when the store simply could not take them yet.
    std::function<std::optional<QString>(SyncCategory)> heldBackReason;
};

class CloudSyncCoordinator final : public QObject {
public:
    static constexpr Duration kChangeBatch = std::chrono::seconds(1);
    // Every source is read again this often while sync runs, for changes no observation caught.
    static constexpr Duration kRefreshInterval = std::chrono::seconds(900);

    explicit CloudSyncCoordinator(CloudSyncEnvironment environment, QObject* parent = nullptr);
    ~CloudSyncCoordinator() override;

    // Sources stay registered for the coordinator's life; a store that comes later adds its own.
    void addSource(SyncSource& source);

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // Reads the account again (a new one starts afresh) and runs a pass now.
    void refresh();
    // A moment when the server may have news: wake, the palette opening.
    void serverMayHaveChanged();
    // At quit: writes a waiting state now.
    void flush();
    // Deletes the zone on the server; `done` hears the failure's sentence, or nothing.
    void deleteCloudData(std::function<void(std::optional<QString>)> done);

    // This computer's device source among the registered ones, or none before it is added.
    DeviceSyncSource* devices() const;
    // Forgets another computer and, while sync runs, deletes its device record on the server
    // in the next pass; that computer turns its own sync off when it sees the deletion.
    void removeDevice(const QString& deviceID);

    const Observable<CloudSyncStatus>& status() const { return m_status; }
    Observable<CloudSyncStatus>& status() { return m_status; }
    const std::optional<CloudSyncStopReason>& stopReason() const { return m_stopReason; }
    void clearStopReason();
    std::map<SyncCategory, std::pair<int, int>> counts() const;
    // Moves (at most once a second) while a pass takes items in or sends them, so that the
    // counts shown follow a long first sync as it goes rather than only once it has ended.
    Observable<int>& countsRevision() { return m_countsRevision; }
    struct HeldBack {
        int count = 0;
        QString reason;
    };
    // What arrived from the other computers and waits here, per category, with the sentence
    // saying why.
    std::map<SyncCategory, HeldBack> heldBack() const;
    // Changes here too large for sync to send, per category; they stay on this computer.
    std::map<SyncCategory, int> tooLargeToSend() const;
    // Items of this computer its sources keep from syncing, per category: the sentences saying
    // which and why.
    std::map<SyncCategory, std::vector<QString>> keptBack() const;
    // Records of the other computers that cannot be read here: how many, and how many of each
    // category where it is known. They are read again at every pass.
    struct Unreadable {
        int count = 0;
        std::map<SyncCategory, int> byCategory;
    };
    Unreadable unreadable() const;
    // Items changed here and on another computer at once whose losing side was kept as a copy,
    // per category: the copies' names, oldest first, while the copies exist.
    std::map<SyncCategory, std::vector<QString>> conflictCopies() const;
    // A feature behind some categories was switched on or its store became ready: what was
    // held back for it is applied now instead of at the next poll.
    void sourcesMayBeReady();
    CloudSyncStateStore& stateStore() { return m_state; }
    CloudSyncEngine* engine() const { return m_engine.get(); }

private:
    void startEngine();
    void startEngineWith(const CloudSyncEnvironment::AccountRead& account);
    void retireEngine();
    void finished(const CloudSyncEngine::Outcome& outcome);
    void schedulePoll();
    void scheduleRefresh();
    void foldersMayHaveMoved();
    void joinAfresh(std::set<SyncCategory> categories);

    CloudSyncEnvironment m_environment;
    CloudSyncStateStore m_state;
    std::vector<SyncSource*> m_sources;
    std::vector<Subscription> m_sourceSubscriptions;
    std::unique_ptr<CloudSyncEngine> m_engine;
    // Counts the account reads asked for: an answer to an older one (sync turned off, or asked
    // again meanwhile) is dropped.
    std::uint64_t m_accountReads = 0;
    std::vector<std::unique_ptr<CloudSyncEngine>> m_retired;
    std::optional<CloudSyncAccount> m_account;
    Observable<CloudSyncStatus> m_status;
    std::optional<CloudSyncStopReason> m_stopReason;
    ScheduledTask m_batch;
    ScheduledTask m_poll;
    ScheduledTask m_refresh;
    Observable<int> m_countsRevision{0};
    ScheduledTask m_countsPush;
    std::map<SyncCategory, std::optional<QString>> m_folders;
    Subscription m_folderSubscription;
    std::set<SyncCategory> m_pendingJoin;
    // A zone the account's passphrase did not open, with a digest of that account: the pane
    // asks for a fresh status each time it shows, and a new engine for the same passphrase
    // would otherwise run the key derivation again and announce a setting-up every time.
    struct Refusal {
        QByteArray account;
        QByteArray zone;
    };
    std::optional<Refusal> m_refusal;
    bool m_enabled = false;
};

} // namespace kv
