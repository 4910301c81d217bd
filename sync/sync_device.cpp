/*
 * Turns a device description into compact JSON and back. Encoding goes through toJson, while
 * decode checks that the bytes are a JSON object and leaves the fields to fromJson, so a caller
 * holding a parsed object gets the same validation.
 */
#include "sync/sync_device.h"

#include <QJsonDocument>

namespace kv {

QJsonObject SyncDevice::toJson() const
{
    // Rebuilding the date from whole seconds drops milliseconds and sets UTC, so two times within
    // one second, such as 10:00:00.200 and 10:00:00.900, encode alike.
    const QDateTime seen = QDateTime::fromSecsSinceEpoch(lastSeen.toSecsSinceEpoch(), Qt::UTC);
    return QJsonObject{{QStringLiteral("appVersion"), appVersion},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("lastSeen"), seen.toString(Qt::ISODate)},
                       {QStringLiteral("name"), name}};
}

QByteArray SyncDevice::encoded() const
{
    // QJsonObject keeps its keys sorted, so the compact form is the sorted-key form.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<SyncDevice> SyncDevice::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue version = object.value(QStringLiteral("appVersion"));
    const QJsonValue seen = object.value(QStringLiteral("lastSeen"));
    if (!id.isString() || !name.isString() || !version.isString() || !seen.isString())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(seen.toString(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    // Text with another offset is brought to UTC: 12:00:00+02:00 is held as 10:00:00Z.
    return SyncDevice{id.toString(), name.toString(), version.toString(), date.toUTC()};
}

std::optional<SyncDevice> SyncDevice::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

} // namespace kv
