#pragma once
// The remote side of sync: one zone on a server holding a zone description (epoch, salt and
// wrapped data key), one record per item (an opaque JSON body with an optional large asset
// beside it) and a head that moves whenever a batch of records changed. Records carry change
// tags and every write is conditional on the tag last seen, so two computers never overwrite
// each other's changes unseen. Every call blocks: run it off the main thread. Backends are
// safe to call from one worker thread at a time.

#include "platform/clock.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <map>
#include <optional>

namespace kv {

struct CloudRecord {
    QString name;
    QByteArray body;
    std::optional<QByteArray> asset;
    QString changeTag;
};

struct CloudError {
    enum class Kind {
        noAccount,             // no server set
        accountNeedsAttention, // the server refused the credentials
        network,               // unreachable (no connection in time), TLS failure
        busy,                  // asked to come back later, or silent once it had the request
        storageFull,
        zoneNotFound,          // the zone is gone (deleted, or never made)
        serverRecordChanged,   // the record's tag moved on: `serverRecord` holds the server's copy
        unknownItem,           // the record does not exist
        notSupported,          // the server cannot do what sync needs (conditional writes)
        other,
    };
    Kind kind = Kind::other;
    QString message;
    std::optional<CloudRecord> serverRecord;
};

// The largest record body or asset any computer reads back from the server: an answer past it
// is taken for a server gone wrong and cut there, so nothing larger is ever sent.
inline constexpr qint64 kCloudMaxTransferBytes = qint64(256) << 20;

template <typename T>
using CloudResult = std::expected<T, CloudError>;

class CloudDatabase {
public:
    virtual ~CloudDatabase() = default;

    // Checks that the server is reachable, accepts the credentials and refuses a write whose
    // condition does not hold.
    virtual CloudResult<void> probe() = 0;
    // The zone description, or nothing when there is no zone.
    virtual CloudResult<std::optional<QByteArray>> fetchZone() = 0;
    // Makes the zone only when there is none; serverRecordChanged when another computer won.
    virtual CloudResult<void> createZone(const QByteArray& description) = 0;
    virtual CloudResult<void> deleteZone() = 0;
    // The head's tag when it differs from `knownTag`, nothing when it did not move.
    virtual CloudResult<std::optional<QString>> fetchHead(const std::optional<QString>& knownTag) = 0;
    virtual CloudResult<void> bumpHead() = 0;
    // Record name -> change tag of every record in the zone.
    virtual CloudResult<std::map<QString, QString>> listRecords() = 0;
    // The record's body and tag; its asset is fetched apart, only when the body names one.
    virtual CloudResult<CloudRecord> fetchRecord(const QString& name) = 0;
    virtual CloudResult<QByteArray> fetchAsset(const QString& name) = 0;
    // Creates the record when `ifMatch` is nothing (and fails when it exists), else replaces it
    // only while its tag is `ifMatch`; a save refused so changes nothing, its asset included.
    // The asset (when there is one) may land after the record: a reader that meets the record
    // first finds the asset not matching the digest the record names and reads it again later.
    // Answers the new tag.
    virtual CloudResult<QString> saveRecord(const CloudRecord& record, const std::optional<QString>& ifMatch) = 0;
    virtual CloudResult<void> deleteRecord(const QString& name, const std::optional<QString>& ifMatch) = 0;
    // Where the server's own clock stands now, as its answers told it, when they tell it:
    // computers whose clocks disagree date their edits by it, so that they are weighed in the
    // order made. It is at or after `earliest` and no later than `latest`.
    struct ServerTime {
        WallTime earliest;
        WallTime latest;
    };
    virtual std::optional<ServerTime> serverTimeNow() const { return std::nullopt; }
};

} // namespace kv
