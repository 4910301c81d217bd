#pragma once
// The saved state of audio ducking, "dictation-volume.json": enough to put the output volume
// back after a crash, but only while the volume is still one that dictation set.

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

namespace kv {

struct DictationVolumeSnapshot {
    QString deviceUID;
    float original = 0;
    float lastSet = 0;
    std::optional<float> previous;

    bool isValid() const;
    // Whether `volume` is one dictation itself set, so restoring `original` overrides no change
    // the user made.
    bool matches(float volume) const;

    // Compact JSON; "previous" only when present.
    QByteArray toJson() const;
    // A missing or mistyped key other than "previous" is an error (a sentence for the log).
    static std::expected<DictationVolumeSnapshot, QString> fromJson(const QByteArray& json);

    bool operator==(const DictationVolumeSnapshot&) const = default;
};

} // namespace kv
