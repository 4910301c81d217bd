/*
 * Converts the settings window's snapshot to JSON and back. Encoding builds the nested objects
 * first and then puts them into one status object, while decoding runs one reader per nested part
 * and gathers the results into a MainAppStatus. A reader takes a JSON value and its path and
 * returns either a value or an error, and the first error ends the whole decode, so a caller never
 * receives a half-filled snapshot. The two directions share member names and the rules for what
 * may be left out, so a change to one side needs the matching change to the other.
 */
#include "settings/link/main_app_status.h"

namespace kv {

namespace {

using wire::Decoded;
using wire::Path;

// Moves the error of one failed read into a result of another type: the returned std::unexpected
// converts to whatever Decoded type the calling reader declares. Call it only after testing that
// the read failed, because error() on a result that holds a value is undefined.
template <typename T>
std::unexpected<wire::DecodeError> statusFailure(const Decoded<T>& failed)
{
    return std::unexpected(failed.error());
}

// QSet has no fixed iteration order, so two equal sets could otherwise give different arrays. With
// sorting, {b, a} and {a, b} both become ["a","b"], and an empty set becomes [].
QJsonArray statusSetJson(const QSet<QString>& set)
{
    QStringList sorted(set.begin(), set.end());
    sorted.sort(); // one spelling for equal sets
    return QJsonArray::fromStringList(sorted);
}

// Accepts the strings in whatever order they come, and repeats collapse: ["a","b","a"] gives a set
// of two. One element that is not a string fails the whole set, with the element's index in the
// error path.
Decoded<QSet<QString>> readStatusSet(const QJsonValue& value, const Path& path)
{
    auto array = wire::readArray(value, path);
    if (!array)
        return statusFailure(array);
    QSet<QString> set;
    for (qsizetype i = 0; i < array->size(); ++i) {
        auto text = wire::readString(array->at(i), path.child(i));
        if (!text)
            return statusFailure(text);
        set.insert(*text);
    }
    return set;
}

// Checks only the outer shape and keeps the JSON as it came, so a kind unknown here still passes
// through. {"off":{}} is accepted; {}, {"off":1} and {"off":{},"ready":{}} are type mismatches.
Decoded<QJsonObject> readKindValue(const QJsonValue& value, const Path& path)
{
    // A status with kinds: one member named after its kind.
    auto object = wire::readObject(value, path);
    if (!object)
        return statusFailure(object);
    // The size test has to come first: an empty object has no first member, so begin() must not be
    // dereferenced there.
    if (object->size() != 1 || !object->begin().value().isObject())
        return std::unexpected(path.error(wire::DecodeError::Kind::typeMismatch, QStringLiteral("Invalid number of keys found, expected one.")));
    return *object;
}

// Reads an object whose member names are data, not fixed fields. V is named by the caller, and the
// reader handles one member's value and must return a Decoded<V>. An empty object gives an empty
// map.
template <typename V, typename Reader>
Decoded<std::map<QString, V>> readTextMap(const QJsonValue& value, const Path& path, Reader reader)
{
    auto object = wire::readObject(value, path);
    if (!object)
        return statusFailure(object);
    std::map<QString, V> map;
    for (auto it = object->begin(); it != object->end(); ++it) {
        auto element = reader(it.value(), path.child(it.key()));
        if (!element)
            return statusFailure(element);
        // Names within a QJsonObject are unique, so emplace finds no earlier entry and drops
        // nothing.
        map.emplace(it.key(), *element);
    }
    return map;
}

template <typename V>
QJsonObject textMapJson(const std::map<QString, V>& map)
{
    QJsonObject object;
    for (const auto& [key, value] : map)
        object.insert(key, value);
    return object;
}

// Writes a map with identifiers as one flat array: two entries become [id1, status1, id2,
// status2]. The std::map is walked in key order, so equal maps give the same array, and an empty
// map gives [].
QJsonArray uuidMapJson(const std::map<QUuid, QJsonObject>& map)
{
    std::vector<std::pair<QJsonValue, QJsonValue>> pairs;
    for (const auto& [id, value] : map)
        pairs.emplace_back(wire::encodeUUID(id), value);
    return wire::writeAlternatingPairs(pairs);
}

// Reverses uuidMapJson and also checks that each status has exactly one kind. If an identifier
// appears twice, the later status replaces the earlier one.
Decoded<std::map<QUuid, QJsonObject>> readUUIDMap(const QJsonValue& value, const Path& path)
{
    auto pairs = wire::readAlternatingPairs(value, path);
    if (!pairs)
        return statusFailure(pairs);
    std::map<QUuid, QJsonObject> map;
    for (std::size_t i = 0; i < pairs->size(); ++i) {
        // The path must name the position in the flat array, not the pair number. Pair i sits at
        // 2i and 2i + 1, so for the second pair (i = 1) the identifier is element 2 and its status
        // element 3.
        auto id = wire::readUUID((*pairs)[i].first, path.child(qsizetype(2 * i)));
        if (!id)
            return statusFailure(id);
        auto status = readKindValue((*pairs)[i].second, path.child(qsizetype(2 * i + 1)));
        if (!status)
            return statusFailure(status);
        map[*id] = *status;
    }
    return map;
}

// Reads an optional member with `reader`; a missing member or null is absent.
template <typename Reader>
auto readOptionalStatusMember(const QJsonObject& object, const QString& key, const Path& path, Reader reader)
    -> Decoded<std::optional<typename decltype(reader(QJsonValue(), path))::value_type>>
{
    using T = typename decltype(reader(QJsonValue(), path))::value_type;
    // The result has two layers. An absent member is a success that holds an empty optional, while
    // a member that is present but malformed is an error and is not treated as absent.
    auto raw = wire::optionalMember(object, key);
    if (!raw)
        return std::optional<T>();
    auto value = reader(*raw, path.child(key));
    if (!value)
        return statusFailure(value);
    return std::optional<T>(*value);
}

// Reads a required member into target, or returns the error from the function that uses the macro.
// That return is why this is a macro and not a function; the enclosing function must itself return
// a Decoded type. The do/while wrapper makes it a single statement, so it can stand under an if
// without braces. key must be a string literal because QStringLiteral needs one.
#define KV_STATUS_READ(target, object, key, path, reader)                                        \
    do {                                                                                         \
        auto read_ = wire::readMember(object, QStringLiteral(key), path, reader);                \
        if (!read_)                                                                              \
            return statusFailure(read_);                                                         \
        target = *read_;                                                                         \
    } while (false)

// Works like KV_STATUS_READ for members that may be left out. target must be a std::optional, and
// it is assigned even when the member is absent, which leaves it empty.
#define KV_STATUS_READ_OPTIONAL(target, object, key, path, reader)                               \
    do {                                                                                         \
        auto read_ = readOptionalStatusMember(object, QStringLiteral(key), path, reader);        \
        if (!read_)                                                                              \
            return statusFailure(read_);                                                         \
        target = *read_;                                                                         \
    } while (false)

// Leaves the member out when there is no value instead of writing null. T must convert to
// QJsonValue directly; dates do not go through here because they need wire::encodeDate first.
template <typename T>
void insertOptional(QJsonObject& object, const QString& key, const std::optional<T>& value)
{
    if (value)
        object.insert(key, *value);
}

// Only status is required. The other three objects are kept as they arrive, without a look at
// their contents.
Decoded<MainAppStatus::HyperKey> readHyperKey(const QJsonValue& value, const Path& path)
{
    auto o = wire::readObject(value, path);
    if (!o)
        return statusFailure(o);
    MainAppStatus::HyperKey h;
    KV_STATUS_READ(h.status, *o, "status", path, readKindValue);
    KV_STATUS_READ_OPTIONAL(h.route, *o, "route", path, wire::readObject);
    KV_STATUS_READ_OPTIONAL(h.takeover, *o, "takeover", path, wire::readObject);
    KV_STATUS_READ_OPTIONAL(h.diagnostics, *o, "diagnostics", path, wire::readObject);
    return h;
}

Decoded<MainAppStatus::CloudSync> readCloudSync(const QJsonValue& value, const Path& path)
{
    auto o = wire::readObject(value, path);
    if (!o)
        return statusFailure(o);
    MainAppStatus::CloudSync c;
    KV_STATUS_READ(c.status, *o, "status", path, readKindValue);
    KV_STATUS_READ_OPTIONAL(c.stopReason, *o, "stopReason", path, wire::readString);
    // counts is keyed by plain strings, yet it travels as an alternating array and not as an
    // object. Two categories therefore give four elements: name, amounts, name, amounts.
    auto counts = wire::readMember(*o, QStringLiteral("counts"), path, wire::readAlternatingPairs);
    if (!counts)
        return statusFailure(counts);
    // readMember extends the path only for its own read, so the loop below has to add the member
    // name itself for its errors to point into counts.
    const Path countsPath = path.child(QStringLiteral("counts"));
    for (std::size_t i = 0; i < counts->size(); ++i) {
        auto category = wire::readString((*counts)[i].first, countsPath.child(qsizetype(2 * i)));
        if (!category)
            return statusFailure(category);
        auto pair = wire::readObject((*counts)[i].second, countsPath.child(qsizetype(2 * i + 1)));
        if (!pair)
            return statusFailure(pair);
        // A category that is repeated in the array keeps its last amounts.
        c.counts[*category] = *pair;
    }
    KV_STATUS_READ(c.thisMac, *o, "thisMac", path, wire::readString);
    auto devices = wire::readMember(*o, QStringLiteral("otherDevices"), path, wire::readArray);
    if (!devices)
        return statusFailure(devices);
    for (qsizetype i = 0; i < devices->size(); ++i) {
        auto device = wire::readObject(devices->at(i), path.child(QStringLiteral("otherDevices")).child(i));
        if (!device)
            return statusFailure(device);
        // Appending keeps the order of the array. That order carries meaning and also counts when
        // two snapshots are compared, since otherDevices is a vector.
        c.otherDevices.push_back(*device);
    }
    KV_STATUS_READ_OPTIONAL(c.unreadable, *o, "unreadable", path, wire::readInt64);
    return c;
}

Decoded<MainAppStatus::DictationModels> readDictationModels(const QJsonValue& value, const Path& path)
{
    auto o = wire::readObject(value, path);
    if (!o)
        return statusFailure(o);
    MainAppStatus::DictationModels d;
    KV_STATUS_READ(d.installed, *o, "installed", path, readStatusSet);
    KV_STATUS_READ_OPTIONAL(d.downloading, *o, "downloading", path, wire::readString);
    KV_STATUS_READ_OPTIONAL(d.received, *o, "received", path, wire::readInt64);
    KV_STATUS_READ_OPTIONAL(d.total, *o, "total", path, wire::readInt64);
    // The two amounts describe one download, so one without the other is corrupt data: received 5
    // with no total fails, while both or neither pass. The check has to follow both reads.
    if (d.received.has_value() != d.total.has_value())
        return std::unexpected(path.error(wire::DecodeError::Kind::corruptData, QStringLiteral("Received and total amounts come together.")));
    KV_STATUS_READ_OPTIONAL(d.removing, *o, "removing", path, wire::readString);
    KV_STATUS_READ(d.transcribing, *o, "transcribing", path, wire::readBool);
    // A missing list reads as the empty set, which matches the encoder leaving an empty one out.
    // contains() is also true for a null member, so null goes through the required read here,
    // unlike with the optional members.
    if (o->contains(QStringLiteral("incomplete")))
        KV_STATUS_READ(d.incomplete, *o, "incomplete", path, readStatusSet);
    KV_STATUS_READ_OPTIONAL(d.failedModel, *o, "failedModel", path, wire::readString);
    KV_STATUS_READ_OPTIONAL(d.failure, *o, "failure", path, wire::readString);
    return d;
}

Decoded<MainAppStatus::Updates> readUpdates(const QJsonValue& value, const Path& path)
{
    auto o = wire::readObject(value, path);
    if (!o)
        return statusFailure(o);
    MainAppStatus::Updates u;
    KV_STATUS_READ(u.updatesItself, *o, "updatesItself", path, wire::readBool);
    KV_STATUS_READ(u.isChecking, *o, "isChecking", path, wire::readBool);
    KV_STATUS_READ_OPTIONAL(u.lastCheckedAt, *o, "lastCheckedAt", path, wire::readDate);
    KV_STATUS_READ_OPTIONAL(u.availableVersion, *o, "availableVersion", path, wire::readString);
    return u;
}

Decoded<MainAppStatus::Extensions> readExtensions(const QJsonValue& value, const Path& path)
{
    auto o = wire::readObject(value, path);
    if (!o)
        return statusFailure(o);
    MainAppStatus::Extensions e;
    KV_STATUS_READ(e.catalogRevision, *o, "catalogRevision", path, wire::readInt64);
    // readMember calls its reader with just a value and a path, so the lambda supplies what
    // readTextMap needs besides: the element type and the reader for one element.
    auto updates = wire::readMember(*o, QStringLiteral("updates"), path,
                                    [](const QJsonValue& v, const Path& p) { return readTextMap<QString>(v, p, wire::readString); });
    if (!updates)
        return statusFailure(updates);
    e.updates = *updates;
    KV_STATUS_READ(e.updating, *o, "updating", path, readStatusSet);
    auto objects = [](const QJsonValue& v, const Path& p) { return readTextMap<QJsonObject>(v, p, wire::readObject); };
    KV_STATUS_READ(e.appearances, *o, "appearances", path, objects);
    KV_STATUS_READ(e.commands, *o, "commands", path, objects);
    return e;
}

} // namespace

// Members without a value are left out rather than written as null, and sets and maps are written
// in a fixed order. A new field has to be added here, in the matching reader and in the struct.
QJsonObject encodeMainAppStatus(const MainAppStatus& s)
{
    QJsonObject hyperKey{{QStringLiteral("status"), s.hyperKey.status}};
    insertOptional(hyperKey, QStringLiteral("route"), s.hyperKey.route);
    insertOptional(hyperKey, QStringLiteral("takeover"), s.hyperKey.takeover);
    insertOptional(hyperKey, QStringLiteral("diagnostics"), s.hyperKey.diagnostics);

    std::vector<std::pair<QJsonValue, QJsonValue>> counts;
    for (const auto& [category, pair] : s.cloudSync.counts)
        counts.emplace_back(category, pair);
    QJsonArray devices;
    for (const QJsonObject& device : s.cloudSync.otherDevices)
        devices.append(device);
    QJsonObject cloudSync{{QStringLiteral("status"), s.cloudSync.status},
                          {QStringLiteral("counts"), wire::writeAlternatingPairs(counts)},
                          {QStringLiteral("thisMac"), s.cloudSync.thisMac},
                          {QStringLiteral("otherDevices"), devices}};
    insertOptional(cloudSync, QStringLiteral("stopReason"), s.cloudSync.stopReason);
    if (s.cloudSync.unreadable)
        cloudSync.insert(QStringLiteral("unreadable"), *s.cloudSync.unreadable);

    QJsonObject dictation{{QStringLiteral("installed"), statusSetJson(s.dictationModels.installed)},
                          {QStringLiteral("transcribing"), s.dictationModels.transcribing}};
    insertOptional(dictation, QStringLiteral("downloading"), s.dictationModels.downloading);
    // Written only as a pair, because readDictationModels rejects a snapshot that has just one of
    // them. If only one is set, neither is sent.
    if (s.dictationModels.received && s.dictationModels.total) {
        dictation.insert(QStringLiteral("received"), *s.dictationModels.received);
        dictation.insert(QStringLiteral("total"), *s.dictationModels.total);
    }
    insertOptional(dictation, QStringLiteral("removing"), s.dictationModels.removing);
    // An empty set is left out, and the reader turns the missing member back into an empty set, so
    // the value survives the round trip.
    if (!s.dictationModels.incomplete.isEmpty())
        dictation.insert(QStringLiteral("incomplete"), statusSetJson(s.dictationModels.incomplete));
    insertOptional(dictation, QStringLiteral("failedModel"), s.dictationModels.failedModel);
    insertOptional(dictation, QStringLiteral("failure"), s.dictationModels.failure);

    QJsonObject updates{{QStringLiteral("updatesItself"), s.updates.updatesItself}, {QStringLiteral("isChecking"), s.updates.isChecking}};
    if (s.updates.lastCheckedAt)
        updates.insert(QStringLiteral("lastCheckedAt"), wire::encodeDate(*s.updates.lastCheckedAt));
    insertOptional(updates, QStringLiteral("availableVersion"), s.updates.availableVersion);

    const QJsonObject extensions{{QStringLiteral("catalogRevision"), s.extensions.catalogRevision},
                                 {QStringLiteral("updates"), textMapJson(s.extensions.updates)},
                                 {QStringLiteral("updating"), statusSetJson(s.extensions.updating)},
                                 {QStringLiteral("appearances"), textMapJson(s.extensions.appearances)},
                                 {QStringLiteral("commands"), textMapJson(s.extensions.commands)}};

    // The nested objects are copied in here, so they must be complete by now; a later insert into
    // hyperKey or dictation would not reach status.
    QJsonObject status{{QStringLiteral("hiddenCommands"), statusSetJson(s.hiddenCommands)},
                       {QStringLiteral("unlistedCommands"), statusSetJson(s.unlistedCommands)},
                       {QStringLiteral("launcherRankingIsEmpty"), s.launcherRankingIsEmpty},
                       {QStringLiteral("hyperKey"), hyperKey},
                       {QStringLiteral("modifierTapsNeedAccessibility"), s.modifierTapsNeedAccessibility},
                       {QStringLiteral("snippetsNeedAccessibility"), s.snippetsNeedAccessibility},
                       {QStringLiteral("fileIndex"), s.fileIndex},
                       {QStringLiteral("cloudSync"), cloudSync},
                       {QStringLiteral("dictationModels"), dictation},
                       {QStringLiteral("mcpStatuses"), uuidMapJson(s.mcpStatuses)},
                       {QStringLiteral("mcpAuthentication"), uuidMapJson(s.mcpAuthentication)},
                       {QStringLiteral("updates"), updates},
                       {QStringLiteral("extensions"), extensions}};
    insertOptional(status, QStringLiteral("clipboardLimitation"), s.clipboardLimitation);
    insertOptional(status, QStringLiteral("snippetsPausedReason"), s.snippetsPausedReason);
    if (s.snippetsPausedSince)
        status.insert(QStringLiteral("snippetsPausedSince"), wire::encodeDate(*s.snippetsPausedSince));
    return status;
}

// Members are looked up by name, so unknown ones are ignored and their order in the JSON does not
// matter. The order of the reads below only decides which error is reported when several members
// are bad. path is the place of value in a larger document, so errors from a nested snapshot can
// name their full position.
Decoded<MainAppStatus> decodeMainAppStatus(const QJsonValue& value, const Path& path)
{
    auto o = wire::readObject(value, path);
    if (!o)
        return statusFailure(o);
    MainAppStatus s;
    KV_STATUS_READ(s.hiddenCommands, *o, "hiddenCommands", path, readStatusSet);
    KV_STATUS_READ(s.unlistedCommands, *o, "unlistedCommands", path, readStatusSet);
    KV_STATUS_READ(s.launcherRankingIsEmpty, *o, "launcherRankingIsEmpty", path, wire::readBool);
    KV_STATUS_READ(s.hyperKey, *o, "hyperKey", path, readHyperKey);
    KV_STATUS_READ(s.modifierTapsNeedAccessibility, *o, "modifierTapsNeedAccessibility", path, wire::readBool);
    KV_STATUS_READ(s.snippetsNeedAccessibility, *o, "snippetsNeedAccessibility", path, wire::readBool);
    KV_STATUS_READ_OPTIONAL(s.clipboardLimitation, *o, "clipboardLimitation", path, wire::readString);
    KV_STATUS_READ_OPTIONAL(s.snippetsPausedReason, *o, "snippetsPausedReason", path, wire::readString);
    KV_STATUS_READ_OPTIONAL(s.snippetsPausedSince, *o, "snippetsPausedSince", path, wire::readDate);
    // Uses the same one-kind check as the hyper key and sync statuses, so an object with no kind
    // or with two fails the whole snapshot.
    KV_STATUS_READ(s.fileIndex, *o, "fileIndex", path, readKindValue);
    KV_STATUS_READ(s.cloudSync, *o, "cloudSync", path, readCloudSync);
    KV_STATUS_READ(s.dictationModels, *o, "dictationModels", path, readDictationModels);
    // Both MCP maps share one reader because they have the same form: identifiers alternating with
    // one-kind objects.
    KV_STATUS_READ(s.mcpStatuses, *o, "mcpStatuses", path, readUUIDMap);
    KV_STATUS_READ(s.mcpAuthentication, *o, "mcpAuthentication", path, readUUIDMap);
    KV_STATUS_READ(s.updates, *o, "updates", path, readUpdates);
    KV_STATUS_READ(s.extensions, *o, "extensions", path, readExtensions);
    return s;
}

#undef KV_STATUS_READ
#undef KV_STATUS_READ_OPTIONAL

} // namespace kv
