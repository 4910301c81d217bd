#pragma once
// The persistent sync state of this computer, one JSON file ("CloudSync/state.json" in
// application support, 0600 in a 0700 folder): the ledger, the zone's epoch, the tags of the
// server's head and records as last seen, the arrivals held back until their source can take
// them, and the time of the last completed sync. Changes go through `update`; the file is
// written whole and atomically one second after the first change that follows the previous
// write, off the main thread, unless the file holds those bytes already; `flush` writes a waiting
// change at once (at quit). A file that
// cannot be read is set aside ("state.json.damaged") and sync starts afresh. Main thread.

#include "platform/boottime_wait.h"
#include "platform/scheduler.h"
#include "sync/sync_device.h"
#include "sync/sync_ledger.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace kv {

// An item changed here and on another computer before either had synced, whose losing side its
// source kept as an item of its own: remembered until that copy is gone, so the user hears of it.
struct CloudSyncConflict {
    SyncSourceID source = SyncSourceID::device;
    QString key;
    QString copyKey;
    QString copyName;
    SyncDate at = 0;
    friend bool operator==(const CloudSyncConflict&, const CloudSyncConflict&) = default;
};

// An arrival held back until its source can take it, kept so that it is applied later as it
// came, without the server: its key, whether it is a deletion, the tag and time of the record
// it came as. An upsert's payload is a file of its own beside the state ("Deferred/<record
// name>"), never part of the state file.
struct CloudSyncDeferred {
    QString key;
    bool isDeletion = false;
    QString tag;
    SyncDate modifiedAt = 0;
    friend bool operator==(const CloudSyncDeferred&, const CloudSyncDeferred&) = default;
};

struct CloudSyncState {
    SyncLedger ledger;
    std::optional<QString> epoch;
    std::optional<QString> headTag;
    std::map<QString, QString> serverTags;
    std::set<QString> heldBack;
    // Of the arrivals held back, those kept whole, by record name (every one of them is in
    // `heldBack`; a name held back without one is read from the server again).
    std::map<QString, CloudSyncDeferred> deferred;
    // Which server account the state belongs to (a digest of address and user).
    std::optional<QString> account;
    // This computer's device identifier (a random upper-case UUID made with the state, kept
    // when the state is reset), the name the user gave it or that arrived from the server, and
    // the other computers taking part.
    QString deviceID;
    std::optional<QString> deviceName;
    std::map<QString, SyncDevice> devices;
    std::vector<CloudSyncConflict> conflicts;
    // Arrivals being written into their stores, by record name, with the version each leaves
    // there. Should the program end before their versions are recorded, the next pass takes an
    // item that holds exactly that version for the arrival, not for an edit made here.
    std::map<QString, QString> applying;
    // Records of the other computers that could not be read here (cut short, or sealed so that
    // this computer cannot open them), by record name, with the tag they had: read again at
    // every pass until they can be, or are gone, and told to the user meanwhile.
    std::map<QString, QString> unreadable;
    // The catalogue fingerprint this computer last joined the zone with.
    std::optional<QString> catalog;
    // How far the server's clock is ahead of this computer's (seconds; 0 while they agree to
    // within a couple of minutes), as last read from the server: edits here are dated by the
    // server's clock, even while it cannot be reached. Nothing until the server first told its
    // time: what is dated before that is dated again once it has.
    std::optional<SyncDate> serverClockOffset;
    // Entries dated while the offset was not known to hold for the clock as it is set (nothing
    // read from the server since the program started, or the clock set since), by record name,
    // with the offset they were given: until they are sent, or the next offset read from the
    // server dates them again should it differ. Kept across a restart, since the program may end
    // before the server is reached, and the clock be set right meanwhile.
    std::map<QString, SyncDate> provisionalDates;
    // Records were saved but the head could not be moved after them: the next pass moves it,
    // or the other computers would not look for them.
    bool headOwed = false;
    friend bool operator==(const CloudSyncState&, const CloudSyncState&) = default;

    QJsonObject toJson() const;
    static std::optional<CloudSyncState> fromJson(const QJsonObject& object);
};

class CloudSyncStateStore {
public:
    static constexpr Duration kWriteDelay = std::chrono::seconds(1);

    // `folder` is the "CloudSync" folder; the state is read at once. `continuousNow` reads the
    // clock that goes on while the computer sleeps: a change made just before a suspend is
    // written on waking, not a second of waking time later.
    CloudSyncStateStore(QString folder, Scheduler& scheduler, QObject* context,
                        std::function<Duration()> continuousNow = continuousClockNow);
    ~CloudSyncStateStore();

    const CloudSyncState& state() const { return m_state; }
    void update(const std::function<void(CloudSyncState&)>& change);
    // Starts an empty state (the ledger and the other computers forgotten, this computer's
    // identifier and name kept) and writes it soon.
    void reset();
    // Writes a waiting change now, on the calling thread.
    void flush();
    // Writes a waiting change now, off the main thread, and resumes once it is on disk (or the
    // write failed), for a step that must not begin before the state says it has.
    QCoro::Task<void> written();
    // What went wrong at the last read or write, for the log; empty when nothing did.
    const QString& problem() const { return m_problem; }
    QString filePath() const;
    // The folder of the held-back payloads. The functions below touch only files, from any
    // thread, and take only names `isValidRecordName` accepts; failures are not reported (an
    // entry whose payload cannot be read is fetched from the server again).
    QString deferredFolder() const { return m_folder + QStringLiteral("/Deferred"); }
    static bool writeDeferredPayload(const QString& folder, const QString& name, const QByteArray& payload);
    static std::optional<QByteArray> readDeferredPayload(const QString& folder, const QString& name);
    static void removeDeferredPayloads(const QString& folder, const std::vector<QString>& names);
    int writes() const { return m_writes; }

private:
    void read();
    void write(const QByteArray& bytes, bool now);
    void answered(quint64 generation, const QString& problem);
    // Waits in short slices until `left` of the scheduler's time has passed or the continuous
    // clock reaches `m_writeDue`, whichever comes first, then writes.
    void armWrite(Duration left);

    // Writes land in the order they were made: a background write that has not begun when a
    // later one (the quit's) is made gives way to it, and one under way is waited for.
    struct WriteOrder {
        std::mutex mutex;
        quint64 landed = 0;
    };
    static std::optional<QString> writeInOrder(WriteOrder& order, quint64 generation, const QString& folder, const QByteArray& bytes);

    QString m_folder;
    QObject* m_context;
    std::shared_ptr<WriteOrder> m_order = std::make_shared<WriteOrder>();
    quint64 m_generation = 0;
    // The generation whose outcome `m_problem` tells.
    quint64 m_answered = 0;
    // Background writes whose outcome has not come back yet.
    int m_inFlight = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    CloudSyncState m_state;
    ScheduledTask m_write;
    std::function<Duration()> m_continuousNow;
    Duration m_writeDue{0};
    bool m_dirty = false;
    // SHA-256 of the bytes the file holds (as read or last written), empty when unknown.
    QByteArray m_written;
    QString m_problem;
    // The file was found damaged: written only once the user has been told.
    bool m_heldUntilTold = false;
    bool holdsWrites();
    int m_writes = 0;
};

} // namespace kv
