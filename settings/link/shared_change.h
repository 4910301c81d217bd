#pragma once
// One change of the state the two processes keep equal: a batch of user-defaults edits from the
// settings process, the main application's answer with its values, or a store that changed.

#include "settings/link/wire_json.h"

#include <QSet>

#include <array>
#include <variant>

namespace kv {

enum class SharedDomain {
    quicklinks,
    chatPresets,
    customQuickActions,
    launchAtLogin,
    launcherRanking,
    frequentEmoji,
    calculatorHistory,
};

inline constexpr std::array<SharedDomain, 7> kAllSharedDomains = {
    SharedDomain::quicklinks,      SharedDomain::chatPresets,   SharedDomain::customQuickActions,
    SharedDomain::launchAtLogin,   SharedDomain::launcherRanking, SharedDomain::frequentEmoji,
    SharedDomain::calculatorHistory,
};

QString rawValue(SharedDomain domain);
std::optional<SharedDomain> sharedDomainFromRawValue(const QString& raw);

struct SharedDefaultsEdit {
    quint64 revision = 0;
    QByteArray before; // property list: key → value before the edit
    QByteArray after;  // property list: key → value after the edit
    bool operator==(const SharedDefaultsEdit&) const = default;
};

struct SharedDefaultsState {
    quint64 acknowledgedEdit = 0;
    QByteArray values; // property list: key → value
    QSet<QString> removed;
    bool operator==(const SharedDefaultsState&) const = default;
};

using SharedChange = std::variant<SharedDefaultsEdit, SharedDefaultsState, SharedDomain>;

QJsonObject encodeSharedChange(const SharedChange& change);
wire::Decoded<SharedChange> decodeSharedChange(const QJsonValue& value, const wire::Path& path = {});

} // namespace kv
