/*
 * Converts settings actions and settings-file changes to and from their JSON case form, driven by
 * one table that gives each kind its name and payload members. Decoding matches the name, takes
 * its position as the kind, then checks the listed members one by one into a new payload and stops
 * at the first error. Encoding looks up the name from the kind and writes the payload as it
 * stands, without checking it against the table. Both directions therefore depend on the table
 * keeping the same order as SettingsActionKind.
 */
#include "settings/link/settings_action.h"

#include <algorithm>
#include <span>

namespace kv {

namespace {

// How a payload member is checked and stored. The json type is passed through unchecked, for
// values that the feature running the action reads itself.
enum class ActionValue { boolean, text, uuid, json, fileChange, appearance };

struct ActionMember {
    const char* key = nullptr; // null ends a shape's list
    ActionValue type;
    bool optional = false;
};

// Lists shorter than three end at the first null key. setExtensionPreference fills all three
// places and has no terminator, so loops must also stop at the array's end; a fourth member needs
// a larger array.
struct ActionShape {
    const char* name;
    ActionMember members[3] = {};
};

// Declaration order: the raw value of a kind is its position's name.
const std::array<ActionShape, kSettingsActionKindCount>& actionShapes()
{
    using V = ActionValue;
    // A new kind needs its row at the same position as its enumerator, and
    // kSettingsActionKindCount raised with it. The array's size rejects surplus rows at compile
    // time, but a missing or swapped row still compiles and shifts names onto the wrong kinds.
    static const std::array<ActionShape, kSettingsActionKindCount> shapes = {{
        {"resetLauncherRanking", {}},
        {"inspectHyperKey", {{"diagnostics", V::boolean}}},
        {"restartHyperKey", {}},
        {"setICloudSyncEnabled", {{"_0", V::boolean}}},
        {"setICloudSyncIncluded", {{"_0", V::text}, {"_1", V::boolean}}},
        {"refreshICloudSync", {}},
        {"renameThisMac", {{"_0", V::text}}},
        {"removeSyncDevice", {{"_0", V::text}}},
        {"deleteICloudData", {}},
        {"editCustomCommand", {{"_0", V::uuid, true}}},
        {"deleteCustomCommand", {{"_0", V::uuid}}},
        {"editQuicklink", {{"_0", V::uuid, true}}},
        {"deleteQuicklink", {{"_0", V::uuid}}},
        {"editSnippet", {{"_0", V::text, true}}},
        {"createRoom", {}},
        {"editRoomWindows", {{"_0", V::uuid}}},
        {"deleteRoom", {{"_0", V::uuid}}},
        {"enterRoom", {{"_0", V::uuid}}},
        {"runWindowLayout", {{"_0", V::uuid}}},
        {"deleteWindowLayout", {{"_0", V::uuid}}},
        {"deleteCustomWindowSize", {{"_0", V::uuid}}},
        {"deleteCustomQuickAction", {{"_0", V::uuid}}},
        {"setShortcut", {{"_0", V::json}, {"_1", V::json, true}}},
        {"clearClipboardHistory", {}},
        {"rebuildFileIndex", {}},
        {"refreshFileAccess", {}},
        {"reloadCalendar", {}},
        {"downloadDictationModel", {{"_0", V::text}}},
        {"removeDictationModel", {{"_0", V::text}}},
        {"cancelDictationDownload", {}},
        {"refreshDictationModels", {}},
        {"refreshInstalledAI", {{"_0", V::text}}},
        {"installedAILaunchChanged", {{"_0", V::text}}},
        {"discardUnsavedMCPServer", {{"_0", V::uuid}}},
        {"setSettingsFile", {{"_0", V::fileChange}}},
        {"setExtensionAppearance", {{"_0", V::text}, {"_1", V::appearance, true}}},
        {"setExtensionBackground", {{"_0", V::json}, {"_1", V::boolean}}},
        {"setExtensionMenuBar", {{"_0", V::json}, {"_1", V::boolean}}},
        {"setExtensionPreference", {{"_0", V::text}, {"key", V::text}, {"_2", V::json, true}}},
        {"discardBackup", {{"_0", V::uuid}}},
        {"checkForUpdates", {}},
        {"showSupport", {}},
        {"showOnboarding", {}},
        {"setDictationEnabled", {{"_0", V::boolean}}},
        {"setCalendarEnabled", {{"_0", V::boolean}}},
    }};
    return shapes;
}

const std::vector<QString>& actionNames()
{
    // Built once on first use and then unchanged, so references and spans into the list stay valid
    // between calls.
    static const std::vector<QString> names = [] {
        std::vector<QString> list;
        for (const ActionShape& shape : actionShapes())
            list.push_back(QString::fromLatin1(shape.name));
        return list;
    }();
    return names;
}

// Checks one member and returns the value to store. Booleans, text and json come back as received;
// the other types are rebuilt from what was decoded, which leaves a uniform form for comparing
// actions.
wire::Decoded<QJsonValue> readActionMember(const QJsonValue& raw, ActionValue type, const wire::Path& at)
{
    switch (type) {
    case ActionValue::boolean:
        if (auto v = wire::readBool(raw, at); !v)
            return std::unexpected(v.error());
        break;
    case ActionValue::text:
        if (auto v = wire::readString(raw, at); !v)
            return std::unexpected(v.error());
        break;
    case ActionValue::uuid: {
        auto v = wire::readUUID(raw, at);
        if (!v)
            return std::unexpected(v.error());
        return wire::encodeUUID(*v); // one spelling, so equal actions compare equal
    }
    case ActionValue::fileChange: {
        auto v = decodeSettingsFileChange(raw, at);
        if (!v)
            return std::unexpected(v.error());
        return encodeSettingsFileChange(*v);
    }
    case ActionValue::appearance: {
        // An extension's appearance override: an object with its symbol's name.
        auto object = wire::readObject(raw, at);
        if (!object)
            return std::unexpected(object.error());
        auto symbol = wire::readMember(*object, QStringLiteral("symbol"), at, wire::readString);
        if (!symbol)
            return std::unexpected(symbol.error());
        // Only the symbol is carried over; other members of the received object are dropped.
        return QJsonObject{{QStringLiteral("symbol"), *symbol}};
    }
    case ActionValue::json:
        break;
    }
    return raw;
}

} // namespace

QString rawValue(SettingsActionKind kind)
{
    // at() throws std::out_of_range for a kind beyond the table instead of reading past it.
    return actionNames().at(static_cast<std::size_t>(kind));
}

QJsonObject encodeSettingsFileChange(const SettingsFileChange& change)
{
    // Stop carries no payload, so an importing flag set alongside it is lost: {stop, true} is read
    // back as {stop, false}, which does not compare equal.
    if (change.kind == SettingsFileChange::Kind::stop)
        return wire::caseObject(QStringLiteral("stop"));
    return wire::caseObject(QStringLiteral("start"), {{QStringLiteral("importing"), change.importing}});
}

wire::Decoded<SettingsFileChange> decodeSettingsFileChange(const QJsonValue& value, const wire::Path& path)
{
    auto which = wire::readCase(value, {QStringLiteral("stop"), QStringLiteral("start")}, path);
    if (!which)
        return std::unexpected(which.error());
    if (which->name == QLatin1String("stop"))
        return SettingsFileChange{};
    // Start must say whether it imports; a failure to read the flag fails the whole change, with
    // no default put in its place.
    auto importing = wire::readMember(which->payload, QStringLiteral("importing"), which->payloadPath, wire::readBool);
    if (!importing)
        return std::unexpected(importing.error());
    return SettingsFileChange{SettingsFileChange::Kind::start, *importing};
}

std::optional<QUuid> SettingsAction::uuid(const QString& key) const
{
    // Gives nullopt both for an absent member and for one that is not a readable UUID; a caller
    // that must tell them apart can look at value(key).
    const auto raw = value(key);
    if (!raw)
        return std::nullopt;
    auto id = wire::readUUID(*raw, {});
    return id ? std::optional<QUuid>(*id) : std::nullopt;
}

SettingsFileChange SettingsAction::settingsFileChange() const
{
    // A payload that fails to decode gives the default change, which is stop. This matters for
    // actions built with make(), whose payload nobody has checked.
    auto change = decodeSettingsFileChange(m_payload.value(QStringLiteral("_0")));
    return change ? *change : SettingsFileChange{};
}

QJsonObject encodeSettingsAction(const SettingsAction& action)
{
    return wire::caseObject(rawValue(action.kind()), action.payload());
}

wire::Decoded<SettingsAction> decodeSettingsAction(const QJsonValue& value, const wire::Path& path)
{
    const auto& names = actionNames();
    auto which = wire::readCase(value, std::span<const QString>(names.data(), names.size()), path);
    if (!which)
        return std::unexpected(which.error());
    // The position in the name list is the kind's number: "setICloudSyncIncluded" is the fifth
    // row, so index 4, the enumerator of the same name. The lookup relies on readCase returning
    // one of the names it was given.
    const auto index = static_cast<std::size_t>(std::find(names.begin(), names.end(), which->name) - names.begin());
    // Filled only from the shape's members, so anything else the peer sent is left out and does
    // not affect equality.
    QJsonObject payload;
    for (const ActionMember& member : actionShapes()[index].members) {
        if (!member.key)
            break;
        const QString key = QString::fromLatin1(member.key);
        if (member.optional) {
            // An absent optional member is skipped, not stored as null, so value(key) later
            // reports it as missing. One that is present must still pass its type check.
            auto raw = wire::optionalMember(which->payload, key);
            if (!raw)
                continue;
            auto checked = readActionMember(*raw, member.type, which->payloadPath.child(key));
            if (!checked)
                return std::unexpected(checked.error());
            payload.insert(key, *checked);
            continue;
        }
        // A required member that cannot be found fails the whole action. For
        // "setICloudSyncIncluded", "_0" must be present and read as text, then "_1" as a boolean.
        auto raw = wire::member(which->payload, key, which->payloadPath);
        if (!raw)
            return std::unexpected(raw.error());
        auto checked = readActionMember(*raw, member.type, which->payloadPath.child(key));
        if (!checked)
            return std::unexpected(checked.error());
        payload.insert(key, *checked);
    }
    return SettingsAction::make(static_cast<SettingsActionKind>(index), std::move(payload));
}

} // namespace kv
