#pragma once
// How sync stands, as the user sees it: the status, why sync cannot run, why it is held up and
// why it switched itself off, each with its JSON form (one member named after the case) and its
// sentence.

#include "sync/sync_ledger.h"

#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>

namespace kv {

enum class CloudSyncUnavailability { unsignedBuild, noAccount, restricted, temporarilyUnavailable };

struct CloudSyncProblem {
    enum class Kind { network, busy, storageFull, accountNeedsAttention, other };
    Kind kind = Kind::network;
    QString text; // with `other`
    friend bool operator==(const CloudSyncProblem&, const CloudSyncProblem&) = default;
    static CloudSyncProblem other(QString text) { return {Kind::other, std::move(text)}; }
    QString message() const;
};

enum class CloudSyncStopReason { removedElsewhere, dataDeleted, accountChanged };

struct CloudSyncStatus {
    enum class Kind { off, unavailable, syncing, upToDate, offline, needsUpdate };
    Kind kind = Kind::off;
    CloudSyncUnavailability unavailability = CloudSyncUnavailability::noAccount; // with `unavailable`
    bool initial = false;                                                        // with `syncing`
    std::optional<SyncDate> date;                                                // `upToDate`; `lastSynced` of `offline`
    CloudSyncProblem problem;                                                    // with `offline`
    friend bool operator==(const CloudSyncStatus&, const CloudSyncStatus&) = default;

    static CloudSyncStatus off() { return {}; }
    static CloudSyncStatus unavailableBecause(CloudSyncUnavailability why) { return {Kind::unavailable, why}; }
    static CloudSyncStatus syncing(bool initial) { return {Kind::syncing, CloudSyncUnavailability::noAccount, initial}; }
    static CloudSyncStatus upToDate(std::optional<SyncDate> date) { return {Kind::upToDate, CloudSyncUnavailability::noAccount, false, date}; }
    static CloudSyncStatus offline(CloudSyncProblem problem, std::optional<SyncDate> lastSynced)
    {
        return {Kind::offline, CloudSyncUnavailability::noAccount, false, lastSynced, std::move(problem)};
    }
    static CloudSyncStatus needsUpdate() { return {Kind::needsUpdate}; }

    QJsonObject toJson() const;
    static std::expected<CloudSyncStatus, QString> fromJson(const QJsonObject& object);
};

QString cloudSyncUnavailabilityMessage(CloudSyncUnavailability why);
QString cloudSyncStopReasonRaw(CloudSyncStopReason reason);
std::optional<CloudSyncStopReason> cloudSyncStopReasonFromRaw(const QString& raw);
QString cloudSyncStopReasonMessage(CloudSyncStopReason reason);

// The sentence shown when this computer's passphrase does not open the server's data key.
QString cloudSyncWrongPassphraseMessage();

} // namespace kv
