#pragma once
// The snapshot of the main application's live state that the settings window shows: hot keys,
// file index, sync, dictation models, MCP connections, updates and extensions. A plain value:
// the initial value is what the settings side shows until the first snapshot arrives, equality
// keeps repeats off the link. Values whose types belong to other features (statuses with kinds,
// hyper-key routes and diagnostics, sync devices and counts, extension metadata) are kept in
// their JSON forms; sets and maps compare by content.
#include "settings/link/wire_json.h"

#include <QSet>

#include <map>
#include <optional>
#include <vector>

namespace kv {

struct MainAppStatus {
    struct HyperKey {
        QJsonObject status = wire::caseObject(QStringLiteral("off"));
        std::optional<QJsonObject> route;
        std::optional<QJsonObject> takeover;
        std::optional<QJsonObject> diagnostics;
        bool operator==(const HyperKey&) const = default;
    };
    struct CloudSync {
        QJsonObject status = wire::caseObject(QStringLiteral("off"));
        std::optional<QString> stopReason;
        std::map<QString, QJsonObject> counts; // category → {"local", "cloud"}
        QString thisMac;
        std::vector<QJsonObject> otherDevices; // most recently seen first
        // Records of the other computers that cannot be read here, whatever their category.
        std::optional<qint64> unreadable;
        bool operator==(const CloudSync&) const = default;
    };
    struct DictationModels {
        QSet<QString> installed;
        std::optional<QString> downloading;
        std::optional<qint64> received; // with `total`, both or neither
        std::optional<qint64> total;
        std::optional<QString> removing;
        bool transcribing = false;
        // Folders left without every file of an installation: they can only be removed.
        QSet<QString> incomplete;
        // The last download that failed, and why, until the model is downloaded or removed.
        std::optional<QString> failedModel;
        std::optional<QString> failure;
        bool operator==(const DictationModels&) const = default;
    };
    struct Updates {
        bool updatesItself = false;
        bool isChecking = false;
        std::optional<QDateTime> lastCheckedAt;
        std::optional<QString> availableVersion;
        bool operator==(const Updates&) const = default;
    };
    struct Extensions {
        qint64 catalogRevision = 0;
        std::map<QString, QString> updates;
        QSet<QString> updating;
        std::map<QString, QJsonObject> appearances;
        std::map<QString, QJsonObject> commands;
        bool operator==(const Extensions&) const = default;
    };

    QSet<QString> hiddenCommands;
    QSet<QString> unlistedCommands;
    bool launcherRankingIsEmpty = true;
    HyperKey hyperKey;
    bool modifierTapsNeedAccessibility = false;
    bool snippetsNeedAccessibility = false;
    // Why typed keywords do not expand right now ("passwordField", "screenLocked"), and since
    // when; none while they do.
    std::optional<QString> snippetsPausedReason;
    std::optional<QDateTime> snippetsPausedSince;
    // Why the clipboard history keeps only Kestrova's own copies; none where it sees every copy.
    std::optional<QString> clipboardLimitation;
    QJsonObject fileIndex = wire::caseObject(QStringLiteral("off"));
    CloudSync cloudSync;
    DictationModels dictationModels;
    std::map<QUuid, QJsonObject> mcpStatuses;       // sent as alternating identifier/status arrays
    std::map<QUuid, QJsonObject> mcpAuthentication; // likewise
    Updates updates;
    Extensions extensions;

    bool operator==(const MainAppStatus&) const = default;
};

QJsonObject encodeMainAppStatus(const MainAppStatus& status);
wire::Decoded<MainAppStatus> decodeMainAppStatus(const QJsonValue& value, const wire::Path& path = {});

} // namespace kv
