#pragma once
// One sync session against one server zone: opens the zone's data key with the passphrase,
// fetches what other computers changed (a conditional read of the head, then the record list
// compared with the tags in the state), decides each arrival with the ledger and hands it to
// its source, then sends this computer's changes as sealed records, each write conditional on
// the tag last seen. The ledger and the sources are touched only on the main thread; every
// server call runs off it. One pass at a time: a request during a pass runs one more after it.

#include "platform/clock.h"
#include "platform/cloud_database.h"
#include "sync/cloud_sync_status.h"
#include "sync/sync_seal.h"
#include "sync/sync_source.h"
#include "sync/sync_state_store.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

// A record's body as it travels: sorted keys, compact, sealed values in base64.
struct CloudSyncRecordCodec {
    static constexpr qsizetype kInlineLimit = 524288;
    static constexpr int kSchemaVersion = 1;
    // The largest payload whose sealed form (nonce and tag around it) the other computers still
    // read back whole.
    static constexpr qint64 kMaxPayloadBytes = kCloudMaxTransferBytes - 28;

    struct Item {
        SyncSourceID source = SyncSourceID::device;
        QString key;
        QByteArray payload;
        SyncDate modifiedAt = 0;
        int schemaVersion = 0;
    };

    // The body (and the asset, for a payload above the inline limit); nothing when sealing failed.
    static std::optional<CloudRecord> encode(const QString& name, const QString& key, const QByteArray& payload, SyncDate modifiedAt,
                                             const QByteArray& dataKey);
    // The schema version a body declares (0 when it declares none); -1 when it is not JSON.
    static int schemaVersion(const QByteArray& body);
    // The digest of the asset a body names, or nothing when its payload is inline.
    static std::optional<QString> assetDigest(const QByteArray& body);
    // Nothing when the name is not one of ours, a field is missing, or a sealed value does not
    // open (changed, cut short, sealed for another record or under another key).
    static std::optional<Item> decode(const QString& name, const QByteArray& body, const std::optional<QByteArray>& asset,
                                      const QByteArray& dataKey);
};

// The zone's description: its epoch, and the data key wrapped under the passphrase.
struct CloudSyncZone {
    QString epoch;
    QByteArray salt;
    SyncScryptParameters scrypt;
    QByteArray wrappedKey;

    QByteArray encoded() const;
    static std::optional<CloudSyncZone> decode(const QByteArray& bytes);
    // A new zone with a random data key; answers the zone and the key.
    static std::optional<std::pair<CloudSyncZone, QByteArray>> make(const QByteArray& passphrase, const SyncScryptParameters& scrypt = {});
    // The data key, or nothing when the passphrase is not the one the zone was made with.
    std::optional<QByteArray> open(const QByteArray& passphrase) const;
};

class CloudSyncEngine final : public QObject {
public:
    // How long a change here waits for the server's copy it would replace to be readable. A
    // copy whose asset lands after it reads whole well within it; one that stays cut short
    // (an upload a server kept half of) is read by no computer, and waiting for ever would
    // keep the item from syncing at all.
    static constexpr Duration kUnreadableWait = std::chrono::minutes(30);

    struct Outcome {
        CloudSyncStatus status;
        std::optional<CloudSyncStopReason> stopReason;
    };

    CloudSyncEngine(std::shared_ptr<CloudDatabase> database, QByteArray passphrase, CloudSyncStateStore& state, const Clock& clock,
                    std::function<bool(SyncCategory)> included, QObject* parent = nullptr);
    ~CloudSyncEngine() override;

    void addSource(SyncSource& source);
    // Hears that the store of `source` told of a change just now: the edits its next reading
    // finds were made by then, and are dated so rather than by when that reading comes.
    void noteLocalChange(SyncSourceID source);
    // The fingerprint of what this version syncs (`syncCatalogueFingerprint`). A state joined
    // under another one (before an update that syncs a new settings key) joins again: every
    // record is read anew, so values the other computers already had arrive here too.
    void setCatalogue(QString fingerprint) { m_catalogue = std::move(fingerprint); }
    const std::vector<SyncSource*>& sources() const { return m_sources; }

    // Runs a pass (or, during one, one more after it). `done` hears every pass's outcome;
    // `progress` hears the statuses during a pass.
    void requestSync();
    std::function<void(const Outcome&)> done;
    std::function<void(const CloudSyncStatus&)> progress;
    // Hears, during a pass, that items were taken into a store or reached the server: the
    // counts have moved.
    std::function<void()> ledgerChanged;
    bool isSyncing() const { return m_running; }
    // The engine is done with: a pass under way ends at its next step and changes nothing
    // more, so that a state reset meanwhile (sync turned off, another account) stays reset.
    void retire() { m_alive.reset(); }
    // A pass as a task, for tests and the coordinator's own sequencing.
    QCoro::Task<Outcome> syncOnce();
    // Deletes the whole zone on the server and forgets this computer's state.
    QCoro::Task<std::optional<CloudError>> deleteZone();

    // Counts of items per category: here (the ledger's entries with a version) and on the
    // server (the records seen there).
    std::map<SyncCategory, std::pair<int, int>> counts() const { return countsOf(m_state.state()); }
    static std::map<SyncCategory, std::pair<int, int>> countsOf(const CloudSyncState& state);
    // Marks another computer's record (its device record, say) deleted here, dated as an edit
    // here is; false when the ledger holds no server copy of it to delete.
    bool markDeleted(const QString& name);

    // The category of a record's item, when the ledger or its source tells it.
    static std::optional<SyncCategory> categoryOfRecord(const CloudSyncState& state, const QString& name);
    // Arrivals from the other computers held back per category, until their source can take them.
    std::map<SyncCategory, int> heldBack() const;
    // Changes here larger than any computer reads back, per category: they stay on this computer
    // until they are smaller (or deleted).
    std::map<SyncCategory, int> tooLargeToSend() const;
    // The largest payload sent; tests set a small one.
    void setMaxPayloadBytes(qint64 bytes) { m_maxPayloadBytes = bytes; }
    // How many times the passphrase was tried against the zone's key (each costs a scrypt run).
    int keyChecks() const { return m_keyChecks; }
    // The zone description this engine's passphrase did not open, if it found one; an engine
    // made for the same passphrase takes it over instead of trying the key again.
    const std::optional<QByteArray>& refusedZone() const { return m_refusedZone; }
    void takeRefusedZone(std::optional<QByteArray> zone) { m_refusedZone = std::move(zone); }

private:
    struct Arrival {
        QString name;
        QString tag;
        CloudSyncRecordCodec::Item item;
    };

    void forgetLeftOutCategories();
    QCoro::Task<std::optional<Outcome>> openZone();
    QCoro::Task<std::optional<Outcome>> fetchChanges();
    QCoro::Task<void> applyArrivals(SyncSource& source, std::vector<Arrival> arrivals, std::vector<QString> removed);
    QCoro::Task<void> applyArrivalsNow(SyncSource& source, std::vector<Arrival> arrivals, std::vector<QString> removed);
    // Hands each source the arrivals kept for it while it could not take them.
    QCoro::Task<void> retryDeferred();
    // Forgets the kept arrivals that no longer wait, and their payload files.
    void pruneDeferred();
    QCoro::Task<void> markLocalChanges();
    QCoro::Task<std::optional<Outcome>> sendChanges();
    SyncSource* source(SyncSourceID id) const;
    bool includedItem(SyncSourceID source, const QString& key) const;
    std::set<SyncCategory> categoriesToJoin() const;
    bool catalogueChanged() const { return !m_catalogue.isEmpty() && m_state.state().catalog != m_catalogue; }
    Outcome failure(const CloudError& error);
    SyncDate now() const;
    // When an edit noticed now was made, by the server's clock.
    SyncDate editTime() const;
    // Keeps how far the server's clock (as its last answer gave it) is from this computer's,
    // the server's time read while this computer's clock went from `askedAt` to `answeredAt`.
    void noteServerTime(const std::optional<CloudDatabase::ServerTime>& server, SyncDate askedAt, SyncDate answeredAt);
    // Whether a change here to the record `name` waits for the server's copy of it, which
    // cannot be read: it does until that copy (as it stands) has stayed unreadable for
    // kUnreadableWait since this engine first met it. Notes when it met it.
    bool waitsForUnreadable(const QString& name);
    // This computer's calendar clock less its continuous one, in seconds: it moves only when the
    // calendar clock is set, not while the computer sleeps (by hand, or by time synchronisation).
    double clockSetting() const;
    // Notes that the entries of `names` were just dated by editTime(). Dated while the offset
    // is not known to hold for the clock as it is set now (nothing read from the server since
    // this engine started, or the clock set since), they are dated again by the next offset
    // read, should it differ from the one they were given.
    void noteDated(const std::vector<QString>& names);
    // Records an edit here to the entry `name` that no marking has recorded yet, as the next
    // marking would: at version `version`, dated now, waiting to be saved.
    void recordUnmarkedEdit(SyncSource& source, const QString& name, const QString& version);
    // When a reading of a source began, and when its answer came back.
    struct SourceReading {
        ContinuousTime began;
        ContinuousTime ended;
    };
    // When an edit a reading of `source` found was made, by the server's clock: `readDate` (the
    // reading's end, at `readAt`) unless the store tells an earlier moment since the reading
    // before it (`last`), by the modification time of the item `savedKey` names (since `last`
    // began), or by the latest word of a change it gave (since `last` ended).
    SyncDate madeAt(SyncSource& source, const std::optional<QString>& savedKey, SyncDate readDate, ContinuousTime readAt,
                    std::optional<SourceReading> last) const;
    void runLoop();

    std::shared_ptr<CloudDatabase> m_database;
    QByteArray m_passphrase;
    CloudSyncStateStore& m_state;
    // When a pass of this engine last ended without a problem: a new engine (sync started again,
    // or the program) starts without one, so an offline status after a restart claims no sync.
    std::optional<SyncDate> m_lastSynced;
    const Clock& m_clock;
    std::function<bool(SyncCategory)> m_included;
    std::vector<SyncSource*> m_sources;
    std::optional<QByteArray> m_dataKey;
    // The zone description this passphrase did not open: until it changes (another computer
    // made the zone anew), the key is not tried again, so a wrong passphrase costs one scrypt
    // run and not one per poll. A new passphrase comes with a new engine.
    std::optional<QByteArray> m_refusedZone;
    int m_keyChecks = 0;
    // When this engine first met each record that cannot be read, with the tag it had then.
    std::map<QString, std::pair<QString, MonotonicTime>> m_unreadableSince;
    // The clock's setting (clockSetting) when the server last told its time to this engine.
    std::optional<double> m_clockSettingAtServerTime;
    // Per source, when its store last told of a change, and when its last reading began.
    std::map<SyncSourceID, ContinuousTime> m_changeToldAt;
    std::map<SyncSourceID, SourceReading> m_lastReading;
    // Changes found too large to send, with the version each was found at: one stays out until
    // it changes, without its payload being read again at every pass.
    std::map<QString, std::optional<QString>> m_tooLarge;
    qint64 m_maxPayloadBytes = CloudSyncRecordCodec::kMaxPayloadBytes;
    QString m_catalogue;
    bool m_running = false;
    bool m_again = false;
    // Set when a reading of the running pass found an edit here.
    bool m_foundEdits = false;
    bool m_restart = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Seconds since 2001-01-01 of a wall time, to the millisecond.
SyncDate syncDate(WallTime time);

} // namespace kv
