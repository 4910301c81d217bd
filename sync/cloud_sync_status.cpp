/*
 * Turns sync states, problems and stop reasons into sentences for the user, and into names and
 * JSON that can be read back. Each case with a JSON form becomes an object with one member, named
 * after the case, whose value is an object holding its details. Writing picks the name from a
 * table by the enum's number, and reading finds the name and casts its position back, so both
 * directions depend on the tables keeping the enums' order. Parse failures come back as text in
 * std::expected and pass unchanged from the inner readers to the status reader.
 */
#include "sync/cloud_sync_status.h"

#include "core/localized_text.h"

namespace kv {

namespace {

// Indexed by the enum's integer value, as are the two tables below. Inserting or reordering a name
// without the same change in the enum gives wrong names on writing and wrong cases on reading.
// Renaming one makes JSON written with the old name unreadable.
const char* const kUnavailabilityNames[] = {"unsignedBuild", "noAccount", "restricted", "temporarilyUnavailable"};
const char* const kProblemNames[] = {"network", "busy", "storageFull", "accountNeedsAttention", "other"};
const char* const kStopReasonNames[] = {"removedElsewhere", "dataDeleted", "accountChanged"};

// Without `inner` the value is an empty object, not null, because readCase rejects a value that is
// not an object: "off" gives {"off":{}}.
QJsonObject single(const char* name, QJsonObject inner = {})
{
    return QJsonObject{{QLatin1String(name), inner}};
}

// The one member that names a case among `names`; an error unless there is exactly one.
template <std::size_t N>
std::expected<std::pair<int, QJsonObject>, QString> readCase(const QJsonObject& object, const char* const (&names)[N])
{
    int found = -1;
    int count = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (object.contains(QLatin1String(names[i]))) {
            found = int(i);
            ++count;
        }
    }
    // Also keeps `found` from being -1 below. Only listed names are counted: {} gives 0 and
    // {"off":{},"syncing":{}} gives 2, both errors, while an unknown member beside one known name
    // is ignored.
    if (count != 1)
        return std::unexpected(QStringLiteral("Invalid number of keys found, expected one."));
    const QJsonValue inner = object.value(QLatin1String(names[found]));
    if (!inner.isObject())
        return std::unexpected(QStringLiteral("The value of %1 is not an object.").arg(QLatin1String(names[found])));
    return std::pair{found, inner.toObject()};
}

// Only `other` carries text, stored under "_0"; for the remaining kinds `text` is not written.
QJsonObject problemJson(const CloudSyncProblem& problem)
{
    if (problem.kind == CloudSyncProblem::Kind::other)
        return single("other", QJsonObject{{QStringLiteral("_0"), problem.text}});
    return single(kProblemNames[int(problem.kind)]);
}

std::expected<CloudSyncProblem, QString> problemFromJson(const QJsonObject& object)
{
    const auto found = readCase(object, kProblemNames);
    if (!found)
        return std::unexpected(found.error());
    const auto kind = CloudSyncProblem::Kind(found->first);
    if (kind != CloudSyncProblem::Kind::other)
        return CloudSyncProblem{kind, {}};
    // Checked first because toString() would turn a missing or non-string value into an empty
    // message without an error.
    if (!found->second.value(QStringLiteral("_0")).isString())
        return std::unexpected(QStringLiteral("The text of other is missing."));
    return CloudSyncProblem::other(found->second.value(QStringLiteral("_0")).toString());
}

} // namespace

QString CloudSyncProblem::message() const
{
    switch (kind) {
    case Kind::network: return tr("Can't reach the sync server. Check that this computer is online and the server's address is right; sync retries on its own.");
    case Kind::busy: return tr("The sync server is busy. Sync will retry shortly.");
    case Kind::storageFull: return tr("Your storage on the sync server is full. Free up space to keep syncing.");
    case Kind::accountNeedsAttention: return tr("The sync server refused the user name or password. Enter them again in Settings → Cloud Sync and choose Connect.");
    // Shown as it stands, without tr() here, so the text must already be in the user's language
    // when the problem is built.
    case Kind::other: return text;
    }
    return text;
}

QString cloudSyncUnavailabilityMessage(CloudSyncUnavailability why)
{
    switch (why) {
    case CloudSyncUnavailability::unsignedBuild: return tr("Cloud Sync needs a signed release build of Kestrova.");
    case CloudSyncUnavailability::noAccount: return tr("Set up the sync server in Settings to use Cloud Sync.");
    case CloudSyncUnavailability::restricted: return tr("The sync server is restricted on this computer.");
    case CloudSyncUnavailability::temporarilyUnavailable: return tr("The sync server isn't available right now. Sync will resume on its own.");
    }
    return {};
}

QString cloudSyncStopReasonRaw(CloudSyncStopReason reason)
{
    return QLatin1String(kStopReasonNames[int(reason)]);
}

std::optional<CloudSyncStopReason> cloudSyncStopReasonFromRaw(const QString& raw)
{
    // The bound is the length of kStopReasonNames and has to grow with it. The match is exact and
    // case-sensitive: "dataDeleted" is found at 1 and becomes CloudSyncStopReason(1), while an
    // unknown name gives nullopt.
    for (int i = 0; i < 3; ++i)
        if (raw == QLatin1String(kStopReasonNames[i]))
            return CloudSyncStopReason(i);
    return std::nullopt;
}

QString cloudSyncStopReasonMessage(CloudSyncStopReason reason)
{
    switch (reason) {
    case CloudSyncStopReason::removedElsewhere: return tr("This computer was removed from Cloud Sync on another computer.");
    case CloudSyncStopReason::dataDeleted: return tr("Cloud Sync was turned off because its data on the sync server was deleted.");
    case CloudSyncStopReason::accountChanged: return tr("Cloud Sync was turned off because the sync server account changed.");
    }
    return {};
}

QString cloudSyncWrongPassphraseMessage()
{
    return tr("The sync passphrase doesn't match the one your other computers use.");
}

// Nests one single() inside another where a case has a case of its own: offline with a busy
// problem and date 12.5 gives {"offline":{"_0":{"busy":{}},"lastSynced":12.5}}.
QJsonObject CloudSyncStatus::toJson() const
{
    switch (kind) {
    case Kind::off: return single("off");
    case Kind::unavailable:
        return single("unavailable", QJsonObject{{QStringLiteral("_0"), single(kUnavailabilityNames[int(unavailability)])}});
    case Kind::syncing: return single("syncing", QJsonObject{{QStringLiteral("initial"), initial}});
    case Kind::upToDate: {
        QJsonObject inner;
        // Without a date the member is left out rather than written as null, and fromJson reads
        // its absence as nullopt.
        if (date)
            inner.insert(QStringLiteral("_0"), *date);
        return single("upToDate", inner);
    }
    case Kind::offline: {
        QJsonObject inner{{QStringLiteral("_0"), problemJson(problem)}};
        if (date)
            inner.insert(QStringLiteral("lastSynced"), *date);
        return single("offline", inner);
    }
    case Kind::needsUpdate: return single("needsUpdate");
    }
    return single("off");
}

std::expected<CloudSyncStatus, QString> CloudSyncStatus::fromJson(const QJsonObject& object)
{
    // The position is cast to Kind below, so this order must follow that enum: "syncing" is found
    // at 2 and becomes Kind(2).
    static const char* const names[] = {"off", "unavailable", "syncing", "upToDate", "offline", "needsUpdate"};
    const auto found = readCase(object, names);
    if (!found)
        return std::unexpected(found.error());
    const QJsonObject& inner = found->second;
    switch (Kind(found->first)) {
    case Kind::off: return off();
    case Kind::needsUpdate: return needsUpdate();
    case Kind::unavailable: {
        const auto why = readCase(inner.value(QStringLiteral("_0")).toObject(), kUnavailabilityNames);
        if (!inner.value(QStringLiteral("_0")).isObject() || !why)
            return std::unexpected(why ? QStringLiteral("The reason of unavailable is missing.") : why.error());
        return unavailableBecause(CloudSyncUnavailability(why->first));
    }
    case Kind::syncing:
        if (!inner.value(QStringLiteral("initial")).isBool())
            return std::unexpected(QStringLiteral("The member initial of syncing is missing."));
        return syncing(inner.value(QStringLiteral("initial")).toBool());
    case Kind::upToDate:
        // The date is optional, so a missing one, or one that is not a number, reads as never
        // dated and does not fail the parse.
        return upToDate(inner.value(QStringLiteral("_0")).isDouble() ? std::optional<SyncDate>(inner.value(QStringLiteral("_0")).toDouble())
                                                                     : std::nullopt);
    case Kind::offline: {
        if (!inner.value(QStringLiteral("_0")).isObject())
            return std::unexpected(QStringLiteral("The problem of offline is missing."));
        const auto problem = problemFromJson(inner.value(QStringLiteral("_0")).toObject());
        if (!problem)
            return std::unexpected(problem.error());
        // Treated like the date of upToDate, whereas the problem above is required and its errors
        // end the parse.
        const QJsonValue last = inner.value(QStringLiteral("lastSynced"));
        return offline(*problem, last.isDouble() ? std::optional<SyncDate>(last.toDouble()) : std::nullopt);
    }
    }
    return std::unexpected(QStringLiteral("Invalid number of keys found, expected one."));
}

} // namespace kv
