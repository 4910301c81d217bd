#include "palette/kit/volume_text.h"

#include <algorithm>
#include <cmath>

namespace kv::kit {

QString volumePercentText(const QLocale& locale, double level)
{
    const double percent = std::min(level, 1.0) * 100;
    const long whole = percent > 0 ? std::lround(percent) : 0;
    return locale.toString(qlonglong(whole)) + locale.percent();
}

QString volumeSpeakerSymbol(double level)
{
    if (!(level > 0))
        return QStringLiteral("speaker.slash.fill");
    return level < 0.5 ? QStringLiteral("speaker.wave.1.fill") : QStringLiteral("speaker.wave.2.fill");
}

} // namespace kv::kit
