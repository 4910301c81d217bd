#pragma once
// Levels as text: the HUD's per cent, and the "volume" argument of a "set-volume" link.

#include <QLocale>
#include <QString>

#include <optional>

namespace kv {

// Whole per cent in the locale's per-cent format ("50%"); out-of-range levels clamp.
QString volumePercentText(const QLocale& locale, double level);
// "0" to "100" with an optional trailing "%", spaces trimmed around the whole; none otherwise.
std::optional<double> parseVolumeLevel(const QString& text);

} // namespace kv
