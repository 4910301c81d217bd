/*
 * Converts a record's "createdAt" between ISO 8601 UTC text and seconds counted from the 2001
 * epoch, one function for each direction; a payload that cannot be read yields nothing.
 */
#include "sync/record_sync_source.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cmath>

namespace kv {

namespace {

constexpr qint64 kReferenceEpoch = 978307200; // 2001-01-01 00:00:00 UTC

} // namespace

QString syncPayloadDate(double secondsSinceReferenceDate)
{
    // Floor, unlike a plain cast, also rounds dates before 2001 down: -0.5 becomes -1 and gives
    // 2000-12-31T23:59:59Z, where truncation would give midnight.
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(secondsSinceReferenceDate)) + kReferenceEpoch, Qt::UTC)
        .toString(Qt::ISODate);
}

std::optional<QJsonObject> syncPayloadObject(const QByteArray& payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject object = document.object();
    const QJsonValue created = object.value(QStringLiteral("createdAt"));
    if (!created.isString())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(created.toString(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    object.insert(QStringLiteral("createdAt"), double(date.toSecsSinceEpoch() - kReferenceEpoch));
    return object;
}

} // namespace kv
