#pragma once
// A volume level as the program writes it: whole per cent in the locale's per-cent format.

#include <QLocale>
#include <QString>

namespace kv::kit {

// "50%" for 0.5; levels above 1 read as 100 %, levels of 0 or less (or not a number) as 0 %;
// halves round away from zero.
QString volumePercentText(const QLocale& locale, double level);
// The speaker a level shows: slashed at 0 or less, one wave below half, two waves from half up.
QString volumeSpeakerSymbol(double level);

} // namespace kv::kit
