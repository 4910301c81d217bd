#pragma once
// One computer taking part in sync: its device identifier, the name shown for it, the version
// of the program it runs and the start of the clock hour in which it last built its record.
// Its JSON form (sorted keys "appVersion", "id", "lastSeen", "name"; the date as UTC ISO 8601
// text in whole seconds) is the payload of its device record, so equal devices give equal bytes.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kv {

struct SyncDevice {
    QString id;
    QString name;
    QString appVersion;
    QDateTime lastSeen;
    friend bool operator==(const SyncDevice&, const SyncDevice&) = default;

    QJsonObject toJson() const;
    QByteArray encoded() const;
    // Nothing unless all four keys are there with the right kinds; extra keys are ignored.
    static std::optional<SyncDevice> fromJson(const QJsonObject& object);
    static std::optional<SyncDevice> decode(const QByteArray& bytes);
};

} // namespace kv
