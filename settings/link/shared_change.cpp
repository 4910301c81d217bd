/*
 * Translates a SharedChange to and from its JSON case form: a domain name, an edit of the
 * defaults, or a state of the defaults. Decoding first picks the case, then reads its "_0" payload
 * member by member, and returns the first error together with its path. Preferences stay encoded
 * property lists throughout; they are parsed on reading only to check them.
 */
#include "settings/link/shared_change.h"

#include "settings/link/property_list.h"

namespace kv {

namespace {

// The position of a name is its SharedDomain value, and also its index in kAllSharedDomains. Both
// conversions below rely on this, so the three orders must change together: "quicklinks" is 0 and
// "calculatorHistory" is 6.
const std::array<QString, 7>& rawValues()
{
    // Built on the first call, so it does not depend on the order in which static objects of other
    // files are initialized.
    static const std::array<QString, 7> values = {
        QStringLiteral("quicklinks"),      QStringLiteral("chatPresets"),   QStringLiteral("customQuickActions"),
        QStringLiteral("launchAtLogin"),   QStringLiteral("launcherRanking"), QStringLiteral("frequentEmoji"),
        QStringLiteral("calculatorHistory"),
    };
    return values;
}

// Carries an error over to a result of another type, since Decoded<QString>, say, cannot be
// returned as Decoded<SharedChange>. `d` must hold an error.
template <typename T>
std::unexpected<wire::DecodeError> failure(const wire::Decoded<T>& d)
{
    return std::unexpected(d.error());
}

// Preferences travel as property lists of key and value. One that does not read makes the whole
// message unreadable, so the link ends rather than the change being dropped while its sender
// takes it as delivered.
wire::Decoded<QByteArray> readPreferences(const QJsonObject& object, const QString& key, const wire::Path& at)
{
    auto bytes = wire::readMember(object, key, at, wire::readData);
    if (!bytes)
        return bytes;
    // The parsed dictionary is dropped and the bytes are returned as they arrived. The error's
    // path ends in `key`, so it tells "before" from "after".
    if (!plist::readDictionary(*bytes))
        return std::unexpected(at.child(key).error(wire::DecodeError::Kind::corruptData,
                                                   QStringLiteral("The preferences are not a readable property list.")));
    return bytes;
}

} // namespace

// The index is not checked, so `domain` must be one of the seven named values.
QString rawValue(SharedDomain domain)
{
    return rawValues()[static_cast<std::size_t>(domain)];
}

// Matches the exact spelling, case included, and gives nullopt for anything else.
std::optional<SharedDomain> sharedDomainFromRawValue(const QString& raw)
{
    for (std::size_t i = 0; i < rawValues().size(); ++i) {
        if (rawValues()[i] == raw)
            return kAllSharedDomains[i];
    }
    return std::nullopt;
}

QJsonObject encodeSharedChange(const SharedChange& change)
{
    if (const auto* edit = std::get_if<SharedDefaultsEdit>(&change)) {
        // The property lists are not checked on the way out; an unreadable one is refused by
        // readPreferences at the receiver.
        const QJsonObject payload{{QStringLiteral("revision"), wire::encodeUInt64(edit->revision)},
                                  {QStringLiteral("before"), wire::encodeData(edit->before)},
                                  {QStringLiteral("after"), wire::encodeData(edit->after)}};
        return wire::caseObject(QStringLiteral("defaultsEdit"), {{QStringLiteral("_0"), payload}});
    }
    if (const auto* state = std::get_if<SharedDefaultsState>(&change)) {
        QJsonArray removed;
        for (const QString& key : state->removed)
            removed.append(key);
        const QJsonObject payload{{QStringLiteral("acknowledgedEdit"), wire::encodeUInt64(state->acknowledgedEdit)},
                                  {QStringLiteral("values"), wire::encodeData(state->values)},
                                  {QStringLiteral("removed"), removed}};
        return wire::caseObject(QStringLiteral("defaultsState"), {{QStringLiteral("_0"), payload}});
    }
    // Only a domain can be left here. With a further alternative in SharedChange, std::get would
    // throw std::bad_variant_access unless a branch above handled it.
    const SharedDomain domain = std::get<SharedDomain>(change);
    return wire::caseObject(QStringLiteral("domain"), {{QStringLiteral("_0"), rawValue(domain)}});
}

wire::Decoded<SharedChange> decodeSharedChange(const QJsonValue& value, const wire::Path& path)
{
    auto which = wire::readCase(value, {QStringLiteral("defaultsEdit"), QStringLiteral("defaultsState"), QStringLiteral("domain")}, path);
    if (!which)
        return failure(which);
    auto inner = wire::member(which->payload, QStringLiteral("_0"), which->payloadPath);
    if (!inner)
        return failure(inner);
    const wire::Path at = which->payloadPath.child(QStringLiteral("_0"));

    // Handled before the object is read, because a domain's payload is a plain string while the
    // other two cases carry objects.
    if (which->name == QLatin1String("domain")) {
        auto raw = wire::readRawValue(*inner, rawValues(), at);
        if (!raw)
            return failure(raw);
        // readRawValue was given the same list that this lookup searches, so the optional is
        // dereferenced without a check.
        return SharedChange(*sharedDomainFromRawValue(*raw));
    }
    auto object = wire::readObject(*inner, at);
    if (!object)
        return failure(object);
    if (which->name == QLatin1String("defaultsEdit")) {
        SharedDefaultsEdit edit;
        auto revision = wire::readMember(*object, QStringLiteral("revision"), at, wire::readUInt64);
        if (!revision)
            return failure(revision);
        auto before = readPreferences(*object, QStringLiteral("before"), at);
        if (!before)
            return failure(before);
        auto after = readPreferences(*object, QStringLiteral("after"), at);
        if (!after)
            return failure(after);
        // Filled in only after all three members have been read, so a failure returns no partial
        // edit.
        edit.revision = *revision;
        edit.before = *before;
        edit.after = *after;
        return SharedChange(edit);
    }
    // readCase was given three names and two are dealt with, which leaves "defaultsState".
    SharedDefaultsState state;
    auto acknowledged = wire::readMember(*object, QStringLiteral("acknowledgedEdit"), at, wire::readUInt64);
    if (!acknowledged)
        return failure(acknowledged);
    auto values = readPreferences(*object, QStringLiteral("values"), at);
    if (!values)
        return failure(values);
    auto removed = wire::readMember(*object, QStringLiteral("removed"), at, wire::readArray);
    if (!removed)
        return failure(removed);
    for (qsizetype i = 0; i < removed->size(); ++i) {
        // One element that is not a string refuses the whole message. The path includes the index,
        // so a bad second key is reported at "removed", 1.
        auto key = wire::readString(removed->at(i), at.child(QStringLiteral("removed")).child(i));
        if (!key)
            return failure(key);
        state.removed.insert(*key);
    }
    state.acknowledgedEdit = *acknowledged;
    state.values = *values;
    return SharedChange(state);
}

} // namespace kv
