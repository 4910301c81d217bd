#pragma once
// The messages of the settings link, one family per direction: ToMainApp (the settings process
// writes, the main application reads) and ToSettings (the other way). Each message is one JSON
// document in one frame, in the case form of the wire: {"case": {"_0": …, "_1": …}}.
//
// Payloads whose types belong to features that own them (MCP servers and secrets, backup
// manifests, extension calls and their events, the status snapshot's parts) are carried as their
// JSON; the link checks the shape it needs to route them and leaves the rest to their owners.
#include "settings/link/frame.h"
#include "settings/link/main_app_status.h"
#include "settings/link/settings_action.h"
#include "settings/link/settings_request.h"
#include "settings/link/shared_change.h"

#include <variant>

namespace kv {

// What a call asks of the main application: {"extensions"|"mcp"|"backup": {"_0": operation}}.
// `operation` is the ExtensionCall, MCPSettingsCall or BackupSettingsCall in its case form.
struct SettingsCall {
    enum class Kind { extensions, mcp, backup };
    Kind kind = Kind::extensions;
    QJsonObject operation;
    // The case name of `operation` ("signIn", "prepare", …).
    QString operationName() const;
    bool operator==(const SettingsCall&) const = default;
};

// The answer to one call.
struct SettingsReply {
    enum class Kind { extensions, mcp, backupPreview, backupMessage, failure, cancelled };
    Kind kind = Kind::cancelled;
    std::optional<QJsonValue> value; // extensions result, MCP status (optional), preview
    QString text;                    // backupMessage, failure
    bool operator==(const SettingsReply&) const = default;
};

// The error of a failed call on the settings side; never sent.
struct SettingsFailure {
    std::optional<QString> errorDescription;
};
QString lostConnectionMessage();

namespace wire_msg {
// ToMainApp
struct Changed { SharedChange change; };
struct RecordingShortcut { bool recording = false; };
struct Perform { SettingsAction action; };
struct Call { QUuid id; SettingsCall call; };
struct CancelCall { QUuid id; };
struct OpenURL { QUrl url; };
struct Activate { QUuid id; };
struct Closing {};
// ToSettings
struct Show { QUuid id; SettingsRequest request; };
struct Status { MainAppStatus status; };
struct ExtensionProgress { QUuid id; QJsonValue event; };
struct Reply { QUuid id; SettingsReply reply; };
struct ReadyToClose {};
// What the user typed in the palette while the settings window it opened was on its way: the
// window types it into its focus, before what is typed there afterwards.
struct TypedAhead { QString text; };
} // namespace wire_msg

using ToMainApp = std::variant<wire_msg::Changed, wire_msg::RecordingShortcut, wire_msg::Perform, wire_msg::Call,
                               wire_msg::CancelCall, wire_msg::OpenURL, wire_msg::Activate, wire_msg::Closing>;
using ToSettings = std::variant<wire_msg::Show, wire_msg::Changed, wire_msg::Status, wire_msg::ExtensionProgress,
                                wire_msg::Reply, wire_msg::ReadyToClose, wire_msg::TypedAhead>;

QJsonObject encodeSettingsCall(const SettingsCall& call);
wire::Decoded<SettingsCall> decodeSettingsCall(const QJsonValue& value, const wire::Path& path = {});
QJsonObject encodeSettingsReply(const SettingsReply& reply);
wire::Decoded<SettingsReply> decodeSettingsReply(const QJsonValue& value, const wire::Path& path = {});

QJsonObject encodeToMainApp(const ToMainApp& message);
wire::Decoded<ToMainApp> decodeToMainApp(const QJsonValue& value);
QJsonObject encodeToSettings(const ToSettings& message);
wire::Decoded<ToSettings> decodeToSettings(const QJsonValue& value);

// Codecs for ProcessLink. Decoding failures are logged by kind and path only, never with input.
struct MainAppSideCodec {
    static std::expected<QByteArray, link::FrameErrorCode> encode(const ToSettings& message);
    static std::optional<ToMainApp> decode(const QByteArray& body);
};
struct SettingsSideCodec {
    static std::expected<QByteArray, link::FrameErrorCode> encode(const ToMainApp& message);
    static std::optional<ToSettings> decode(const QByteArray& body);
};

} // namespace kv
