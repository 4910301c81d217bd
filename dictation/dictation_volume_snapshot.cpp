/*
 * Decides whether a volume is still one that the snapshot records, and converts the snapshot to
 * and from JSON. Parsing and range checking are separate: fromJson looks at keys and types, so a
 * parsed snapshot can still hold a number out of range. isValid finds that, and matches calls it
 * first, so an invalid snapshot matches no volume.
 */
#include "dictation/dictation_volume_snapshot.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace kv {
namespace {

bool inUnitRange(float value)
{
    return value >= 0.0f && value <= 1.0f; // NaN fails both
}

// A volume that comes back slightly rounded still counts: against 0.2, 0.205 is near and 0.215 is
// not. NaN is near nothing, because the comparison is then false.
bool near(float a, float b)
{
    return std::fabs(a - b) < 0.01f;
}

} // namespace

bool DictationVolumeSnapshot::isValid() const
{
    return !deviceUID.isEmpty() && inUnitRange(original) && inUnitRange(lastSet) && (!previous || inUnitRange(*previous));
}

bool DictationVolumeSnapshot::matches(float volume) const
{
    if (!isValid())
        return false;
    return near(volume, lastSet) || (previous && near(volume, *previous));
}

QByteArray DictationVolumeSnapshot::toJson() const
{
    // Widening a float to double is exact, so the narrowing in fromJson gives the same float back.
    QJsonObject object{
        {QStringLiteral("deviceUID"), deviceUID},
        {QStringLiteral("original"), static_cast<double>(original)},
        {QStringLiteral("lastSet"), static_cast<double>(lastSet)},
    };
    if (previous)
        object.insert(QStringLiteral("previous"), static_cast<double>(*previous));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::expected<DictationVolumeSnapshot, QString> DictationVolumeSnapshot::fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(QStringLiteral("The saved dictation volume is not a JSON object."));
    const QJsonObject object = document.object();
    const QJsonValue device = object.value(QStringLiteral("deviceUID"));
    const QJsonValue original = object.value(QStringLiteral("original"));
    const QJsonValue lastSet = object.value(QStringLiteral("lastSet"));
    const QJsonValue previous = object.value(QStringLiteral("previous"));
    // An absent key reads as undefined, which is neither a string nor a number, so the type tests
    // also catch missing keys. For "previous", absent and null both leave the field empty.
    if (!device.isString() || !original.isDouble() || !lastSet.isDouble()
        || !(previous.isUndefined() || previous.isNull() || previous.isDouble()))
        return std::unexpected(QStringLiteral("The saved dictation volume misses a key or has one of the wrong type."));
    DictationVolumeSnapshot snapshot;
    snapshot.deviceUID = device.toString();
    snapshot.original = static_cast<float>(original.toDouble());
    snapshot.lastSet = static_cast<float>(lastSet.toDouble());
    if (previous.isDouble())
        snapshot.previous = static_cast<float>(previous.toDouble());
    return snapshot;
}

} // namespace kv
