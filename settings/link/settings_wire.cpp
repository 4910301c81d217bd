/*
 * Translates the messages between the main application and the settings process to JSON bytes and
 * back. Each message is an object whose key names the case and whose payload holds its values
 * under "_0", "_1" or a named key. The two codecs mirror each other: what one encodes, the other
 * decodes. Incoming bytes are parsed, matched against the case names of that direction and then
 * read member by member, and the first error stops the work. The codec logs that error and returns
 * nothing, so a caller never receives a half-filled message.
 */
#include "settings/link/settings_wire.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <map>

namespace kv {

Q_LOGGING_CATEGORY(lcSettingsWire, "com.kestrova.settings-link.wire")

namespace {

using wire::Decoded;
using wire::Path;

// Keys of a case's first and second unnamed values. Encoders and decoders share them, so changing
// one here changes the format on both ends of the link.
const QString kP0 = QStringLiteral("_0");
const QString kP1 = QStringLiteral("_1");

// Passes an error on from a function that decodes one type to a caller that returns another. Call
// it only with a failed result, since error() on one that holds a value is undefined.
template <typename T>
std::unexpected<wire::DecodeError> wireFailure(const Decoded<T>& failed)
{
    return std::unexpected(failed.error());
}

// Checks that `operation` is a case object of one of `names` and that the payload has `required`.
Decoded<QJsonObject> readOperation(const QJsonValue& value, std::initializer_list<QString> names,
                                   const std::map<QString, QStringList>& required, const Path& path)
{
    auto which = wire::readCase(value, names, path);
    if (!which)
        return wireFailure(which);
    // A case without an entry in the table passes with no check of its members.
    if (auto it = required.find(which->name); it != required.end()) {
        for (const QString& key : it->second) {
            // Only presence is tested. A member of the wrong type gets through here and is left to
            // whoever runs the operation.
            if (auto present = wire::member(which->payload, key, which->payloadPath); !present)
                return wireFailure(present);
        }
    }
    // Returns the object with its case name, not the bare payload, because operationName() reads
    // the name from the key.
    return value.toObject();
}

Decoded<QJsonObject> readMCPCall(const QJsonValue& value, const Path& path)
{
    // Built once on the first call. For example, {"save": {"_0": 1}} is refused because "_1" is
    // missing, while {"remove": {"_0": 1}} is accepted.
    static const std::map<QString, QStringList> required = {
        {QStringLiteral("signIn"), {kP0, kP1}}, {QStringLiteral("signOut"), {kP0}},
        {QStringLiteral("test"), {kP0, kP1}},   {QStringLiteral("save"), {kP0, kP1}},
        {QStringLiteral("remove"), {kP0}},
    };
    return readOperation(value,
                         {QStringLiteral("signIn"), QStringLiteral("signOut"), QStringLiteral("test"),
                          QStringLiteral("save"), QStringLiteral("remove")},
                         required, path);
}

Decoded<QJsonObject> readBackupCall(const QJsonValue& value, const Path& path)
{
    // Mixes unnamed and named members; the key lists must match what the sender writes, or a valid
    // call is refused before it reaches the host.
    static const std::map<QString, QStringList> required = {
        {QStringLiteral("prepare"), {kP0}},
        {QStringLiteral("apply"), {kP0, kP1}},
        {QStringLiteral("export"), {kP0, kP1}},
        {QStringLiteral("importRaycast"), {kP0, QStringLiteral("passphrase"), QStringLiteral("options")}},
    };
    return readOperation(value,
                         {QStringLiteral("prepare"), QStringLiteral("apply"), QStringLiteral("export"),
                          QStringLiteral("importRaycast")},
                         required, path);
}

// Messages that carry an identifier have it as their first value, so the decoders can share this
// step.
Decoded<QUuid> readIdMember(const QJsonObject& payload, const Path& at)
{
    return wire::readMember(payload, kP0, at, wire::readUUID);
}

// Names accepted from the settings process. A name added here also needs a branch in
// decodeToMainApp: a message that no branch there picks up is read as "activate".
const std::vector<QString> kToMainAppNames = {
    QStringLiteral("changed"),  QStringLiteral("recordingShortcut"), QStringLiteral("perform"),
    QStringLiteral("call"),     QStringLiteral("cancelCall"),        QStringLiteral("openURL"),
    QStringLiteral("activate"), QStringLiteral("closing"),
};
// Names accepted from the main application. Here the unhandled remainder in decodeToSettings is
// read as "reply", so a new name needs its branch there too.
const std::vector<QString> kToSettingsNames = {
    QStringLiteral("show"),  QStringLiteral("changed"), QStringLiteral("status"), QStringLiteral("extensionProgress"),
    QStringLiteral("reply"), QStringLiteral("readyToClose"), QStringLiteral("typedAhead"),
};

void logUndecodable(const char* family, const wire::DecodeError& error)
{
    // The path names keys of the message's own shape; the description never quotes input.
    qCWarning(lcSettingsWire).noquote() << "Undecodable" << family << "message at"
                                        << error.codingPath.join(QLatin1Char('.')) << "-" << error.description;
}

// Reduces a failure to write the JSON to the one code that the framing layer understands; the
// details of the error are dropped.
std::expected<QByteArray, link::FrameErrorCode> writeMessage(const QJsonObject& object)
{
    auto text = wire::write(object);
    if (!text)
        return std::unexpected(link::FrameErrorCode::notEncodable);
    return *text;
}

} // namespace

// Translated at each call rather than stored, so the text follows the translators installed at
// that time.
QString lostConnectionMessage()
{
    return QCoreApplication::translate("SettingsLink", "Lost the connection to Kestrova.");
}

// The operation is a case object, so its first key is its name: {"remove": {…}} gives "remove". An
// empty object gives a null string instead of reading past the end.
QString SettingsCall::operationName() const
{
    return operation.isEmpty() ? QString() : operation.begin().key();
}

QJsonObject encodeSettingsCall(const SettingsCall& call)
{
    // Indexed by the numeric value of the kind, so the order has to match the enumeration.
    // Inserting a kind in the middle without changing this list would send calls under the wrong
    // name.
    static const char* names[] = {"extensions", "mcp", "backup"};
    return wire::caseObject(QString::fromLatin1(names[static_cast<int>(call.kind)]), {{kP0, call.operation}});
}

Decoded<SettingsCall> decodeSettingsCall(const QJsonValue& value, const Path& path)
{
    auto which = wire::readCase(value, {QStringLiteral("extensions"), QStringLiteral("mcp"), QStringLiteral("backup")}, path);
    if (!which)
        return wireFailure(which);
    auto inner = wire::member(which->payload, kP0, which->payloadPath);
    if (!inner)
        return wireFailure(inner);
    const Path at = which->payloadPath.child(kP0);
    SettingsCall call;
    // Starts out as an error because the type needs some value before the branches assign it; it
    // cannot be mistaken for a decoded operation.
    Decoded<QJsonObject> operation = std::unexpected(wire::DecodeError{});
    if (which->name == QLatin1String("extensions")) {
        call.kind = SettingsCall::Kind::extensions;
        // Needs only to be an object here, unlike the other two kinds, whose operation name and
        // members are checked.
        operation = wire::readObject(*inner, at);
    } else if (which->name == QLatin1String("mcp")) {
        call.kind = SettingsCall::Kind::mcp;
        operation = readMCPCall(*inner, at);
    } else {
        call.kind = SettingsCall::Kind::backup;
        operation = readBackupCall(*inner, at);
    }
    if (!operation)
        return wireFailure(operation);
    // Stored as received, so encoding the call again gives the same operation.
    call.operation = *operation;
    return call;
}

QJsonObject encodeSettingsReply(const SettingsReply& reply)
{
    switch (reply.kind) {
    case SettingsReply::Kind::extensions:
        // The decoder insists on an object for this case, so a reply without a value sends an
        // empty one.
        return wire::caseObject(QStringLiteral("extensions"), {{kP0, reply.value.value_or(QJsonObject())}});
    case SettingsReply::Kind::mcp:
        // Here a missing value has a meaning of its own: the payload stays empty and the decoder
        // gives back a reply without a value.
        return wire::caseObject(QStringLiteral("mcp"), reply.value ? QJsonObject{{kP0, *reply.value}} : QJsonObject());
    case SettingsReply::Kind::backupPreview:
        return wire::caseObject(QStringLiteral("backupPreview"), {{kP0, reply.value.value_or(QJsonObject())}});
    case SettingsReply::Kind::backupMessage:
        return wire::caseObject(QStringLiteral("backupMessage"), {{kP0, reply.text}});
    case SettingsReply::Kind::failure:
        return wire::caseObject(QStringLiteral("failure"), {{kP0, reply.text}});
    case SettingsReply::Kind::cancelled:
        // Leaves the switch for the common return at the end, which sends the case with no values.
        break;
    }
    return wire::caseObject(QStringLiteral("cancelled"));
}

Decoded<SettingsReply> decodeSettingsReply(const QJsonValue& value, const Path& path)
{
    auto which = wire::readCase(value,
                                {QStringLiteral("extensions"), QStringLiteral("mcp"), QStringLiteral("backupPreview"),
                                 QStringLiteral("backupMessage"), QStringLiteral("failure"), QStringLiteral("cancelled")},
                                path);
    if (!which)
        return wireFailure(which);
    const Path at = which->payloadPath;
    SettingsReply reply;
    // Hands back the reply as it was constructed, so this depends on a new SettingsReply having
    // the kind cancelled.
    if (which->name == QLatin1String("cancelled"))
        return reply;
    if (which->name == QLatin1String("mcp")) {
        reply.kind = SettingsReply::Kind::mcp;
        // The only kind whose value may be missing, and its JSON type is not checked.
        reply.value = wire::optionalMember(which->payload, kP0);
        return reply;
    }
    // Both kinds carry plain text under "_0" and differ only in the kind that is set.
    if (which->name == QLatin1String("backupMessage") || which->name == QLatin1String("failure")) {
        reply.kind = which->name == QLatin1String("failure") ? SettingsReply::Kind::failure : SettingsReply::Kind::backupMessage;
        auto text = wire::readMember(which->payload, kP0, at, wire::readString);
        if (!text)
            return wireFailure(text);
        reply.text = *text;
        return reply;
    }
    auto inner = wire::readMember(which->payload, kP0, at, wire::readObject);
    if (!inner)
        return wireFailure(inner);
    if (which->name == QLatin1String("backupPreview")) {
        reply.kind = SettingsReply::Kind::backupPreview;
        const Path previewPath = at.child(kP0);
        // These reads are checks: the results are thrown away and the preview is kept as one
        // object. A preview lacking any of the four members is refused here, before the settings
        // window uses it.
        if (auto id = wire::readMember(*inner, QStringLiteral("id"), previewPath, wire::readUUID); !id)
            return wireFailure(id);
        if (auto manifest = wire::readMember(*inner, QStringLiteral("manifest"), previewPath, wire::readObject); !manifest)
            return wireFailure(manifest);
        for (const QString& key : {QStringLiteral("customCommands"), QStringLiteral("globalShortcuts")}) {
            // The counts must be integers; text or a missing member fails the whole reply.
            if (auto count = wire::readMember(*inner, key, previewPath, wire::readInt64); !count)
                return wireFailure(count);
        }
    } else {
        // Only "extensions" can get here, as the other names have returned or been handled above.
        reply.kind = SettingsReply::Kind::extensions;
    }
    reply.value = *inner;
    return reply;
}

QJsonObject encodeToMainApp(const ToMainApp& message)
{
    using namespace wire_msg;
    // The alternative is chosen at compile time for each message type. The last branch takes
    // whatever no test above it names, so a new type without its own branch would go out as
    // "closing".
    return std::visit(
        [](const auto& m) -> QJsonObject {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Changed>)
                return wire::caseObject(QStringLiteral("changed"), {{kP0, encodeSharedChange(m.change)}});
            else if constexpr (std::is_same_v<M, RecordingShortcut>)
                return wire::caseObject(QStringLiteral("recordingShortcut"), {{kP0, m.recording}});
            else if constexpr (std::is_same_v<M, Perform>)
                return wire::caseObject(QStringLiteral("perform"), {{kP0, encodeSettingsAction(m.action)}});
            else if constexpr (std::is_same_v<M, Call>)
                return wire::caseObject(QStringLiteral("call"), {{kP0, wire::encodeUUID(m.id)}, {kP1, encodeSettingsCall(m.call)}});
            else if constexpr (std::is_same_v<M, CancelCall>)
                return wire::caseObject(QStringLiteral("cancelCall"), {{kP0, wire::encodeUUID(m.id)}});
            else if constexpr (std::is_same_v<M, OpenURL>)
                return wire::caseObject(QStringLiteral("openURL"), {{kP0, wire::encodeURL(m.url)}});
            else if constexpr (std::is_same_v<M, Activate>)
                return wire::caseObject(QStringLiteral("activate"), {{kP0, wire::encodeUUID(m.id)}});
            else
                return wire::caseObject(QStringLiteral("closing"));
        },
        message);
}

Decoded<ToMainApp> decodeToMainApp(const QJsonValue& value)
{
    using namespace wire_msg;
    // Begins with an empty path because the message is the root; later errors build their position
    // from there.
    auto which = wire::readCase(value, std::span<const QString>(kToMainAppNames.data(), kToMainAppNames.size()), Path());
    if (!which)
        return wireFailure(which);
    const QString& name = which->name;
    const QJsonObject& payload = which->payload;
    const Path& at = which->payloadPath;
    // Has no values, so it returns before anything is read from the payload.
    if (name == QLatin1String("closing"))
        return Closing{};
    if (name == QLatin1String("changed")) {
        auto change = wire::readMember(payload, kP0, at, [](const QJsonValue& v, const Path& p) { return decodeSharedChange(v, p); });
        if (!change)
            return wireFailure(change);
        return Changed{*change};
    }
    if (name == QLatin1String("recordingShortcut")) {
        auto flag = wire::readMember(payload, kP0, at, wire::readBool);
        if (!flag)
            return wireFailure(flag);
        return RecordingShortcut{*flag};
    }
    if (name == QLatin1String("perform")) {
        auto action = wire::readMember(payload, kP0, at, [](const QJsonValue& v, const Path& p) { return decodeSettingsAction(v, p); });
        if (!action)
            return wireFailure(action);
        return Perform{*action};
    }
    if (name == QLatin1String("openURL")) {
        auto url = wire::readMember(payload, kP0, at, wire::readURL);
        if (!url)
            return wireFailure(url);
        return OpenURL{*url};
    }
    // The three names left, "call", "cancelCall" and "activate", all begin with an identifier. It
    // is read once here, and a bad one fails any of them.
    auto id = readIdMember(payload, at);
    if (!id)
        return wireFailure(id);
    if (name == QLatin1String("call")) {
        // The call itself is the second value. If it cannot be decoded the whole message is
        // dropped, and the identifier read above goes with it.
        auto call = wire::readMember(payload, kP1, at, [](const QJsonValue& v, const Path& p) { return decodeSettingsCall(v, p); });
        if (!call)
            return wireFailure(call);
        return Call{*id, *call};
    }
    if (name == QLatin1String("cancelCall"))
        return CancelCall{*id};
    // Reached only by "activate", since the name list has let no other name through.
    return Activate{*id};
}

QJsonObject encodeToSettings(const ToSettings& message)
{
    using namespace wire_msg;
    // Works like the encoder for the other direction; here the final branch stands for
    // ReadyToClose, which has no values.
    return std::visit(
        [](const auto& m) -> QJsonObject {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Show>)
                return wire::caseObject(QStringLiteral("show"), {{kP0, wire::encodeUUID(m.id)}, {kP1, encodeSettingsRequest(m.request)}});
            else if constexpr (std::is_same_v<M, Changed>)
                return wire::caseObject(QStringLiteral("changed"), {{kP0, encodeSharedChange(m.change)}});
            else if constexpr (std::is_same_v<M, Status>)
                return wire::caseObject(QStringLiteral("status"), {{kP0, encodeMainAppStatus(m.status)}});
            else if constexpr (std::is_same_v<M, ExtensionProgress>)
                return wire::caseObject(QStringLiteral("extensionProgress"), {{kP0, wire::encodeUUID(m.id)}, {kP1, m.event}});
            else if constexpr (std::is_same_v<M, Reply>)
                return wire::caseObject(QStringLiteral("reply"), {{kP0, wire::encodeUUID(m.id)}, {kP1, encodeSettingsReply(m.reply)}});
            else if constexpr (std::is_same_v<M, TypedAhead>)
                return wire::caseObject(QStringLiteral("typedAhead"), {{kP0, m.text}});
            else
                return wire::caseObject(QStringLiteral("readyToClose"));
        },
        message);
}

Decoded<ToSettings> decodeToSettings(const QJsonValue& value)
{
    using namespace wire_msg;
    auto which = wire::readCase(value, std::span<const QString>(kToSettingsNames.data(), kToSettingsNames.size()), Path());
    if (!which)
        return wireFailure(which);
    const QString& name = which->name;
    const QJsonObject& payload = which->payload;
    const Path& at = which->payloadPath;
    // Carries nothing, so an unexpected payload is ignored and does not fail the message.
    if (name == QLatin1String("readyToClose"))
        return ReadyToClose{};
    if (name == QLatin1String("typedAhead")) {
        auto text = wire::readMember(payload, kP0, at, [](const QJsonValue& v, const Path& p) { return wire::readString(v, p); });
        if (!text)
            return wireFailure(text);
        return TypedAhead{*text};
    }
    if (name == QLatin1String("changed")) {
        auto change = wire::readMember(payload, kP0, at, [](const QJsonValue& v, const Path& p) { return decodeSharedChange(v, p); });
        if (!change)
            return wireFailure(change);
        return Changed{*change};
    }
    if (name == QLatin1String("status")) {
        // A status is replaced as a whole, so one undecodable field loses the complete snapshot
        // and not just that field.
        auto status = wire::readMember(payload, kP0, at, [](const QJsonValue& v, const Path& p) { return decodeMainAppStatus(v, p); });
        if (!status)
            return wireFailure(status);
        return Status{*status};
    }
    // What remains is "show", "extensionProgress" and "reply", each with an identifier first and
    // its content second.
    auto id = readIdMember(payload, at);
    if (!id)
        return wireFailure(id);
    if (name == QLatin1String("show")) {
        auto request = wire::readMember(payload, kP1, at, [](const QJsonValue& v, const Path& p) { return decodeSettingsRequest(v, p); });
        if (!request)
            return wireFailure(request);
        return Show{*id, *request};
    }
    if (name == QLatin1String("extensionProgress")) {
        // Any JSON value is accepted as the event; only its absence is an error. Its meaning is
        // left to the receiver.
        auto event = wire::member(payload, kP1, at);
        if (!event)
            return wireFailure(event);
        return ExtensionProgress{*id, *event};
    }
    // The last name left is "reply". Its identifier is the one the call was sent with, which is
    // how the settings side matches the two.
    auto reply = wire::readMember(payload, kP1, at, [](const QJsonValue& v, const Path& p) { return decodeSettingsReply(v, p); });
    if (!reply)
        return wireFailure(reply);
    return Reply{*id, *reply};
}

// The main application's end: writes ToSettings and reads ToMainApp. Using this codec on both ends
// would fail, because the names of the two directions differ.
std::expected<QByteArray, link::FrameErrorCode> MainAppSideCodec::encode(const ToSettings& message)
{
    return writeMessage(encodeToSettings(message));
}

// Fails in two stages, bytes that are not JSON and JSON that is not a known message. Both give
// nullopt; only the log tells them apart.
std::optional<ToMainApp> MainAppSideCodec::decode(const QByteArray& body)
{
    auto value = wire::parse(body);
    if (!value) {
        logUndecodable("ToMainApp", value.error());
        return std::nullopt;
    }
    auto message = decodeToMainApp(*value);
    if (!message) {
        logUndecodable("ToMainApp", message.error());
        return std::nullopt;
    }
    return std::move(*message);
}

// The settings process's end, with the two directions swapped.
std::expected<QByteArray, link::FrameErrorCode> SettingsSideCodec::encode(const ToMainApp& message)
{
    return writeMessage(encodeToMainApp(message));
}

// Same two stages as on the other side. An undecodable message is logged and reported as nullopt,
// leaving it to the link what happens to the connection.
std::optional<ToSettings> SettingsSideCodec::decode(const QByteArray& body)
{
    auto value = wire::parse(body);
    if (!value) {
        logUndecodable("ToSettings", value.error());
        return std::nullopt;
    }
    auto message = decodeToSettings(*value);
    if (!message) {
        logUndecodable("ToSettings", message.error());
        return std::nullopt;
    }
    return std::move(*message);
}

} // namespace kv
