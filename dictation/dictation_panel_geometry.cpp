/*
 * Computes, without keeping state, the panel's rectangle and its bar levels, which barHeight and
 * barOpacity turn into drawing values by one of two formulas picked by the processing flag.
 */
#include "dictation/dictation_panel_geometry.h"

#include <algorithm>
#include <cmath>

namespace kv::dictation_panel {

QRectF frameIn(const QRectF& visibleFrame)
{
    const double centreX = visibleFrame.center().x();
    const double centreY = visibleFrame.bottom() - 0.1 * visibleFrame.height();
    return QRectF(centreX - kWidth / 2, centreY - kHeight / 2, kWidth, kHeight);
}

std::vector<float> taperedLevels(const std::vector<float>& levels)
{
    const std::size_t n = levels.size();
    std::vector<float> shaped(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float d = float(std::min(n - 1 - i, i));
        const float f = std::min(d * 0.25f, 1.0f);
        // Smoothstep of the distance from the nearer end, full from the fifth bar inwards: bar 1
        // has f = 0.25, so its factor is 0.15625 * 0.8 + 0.2 = 0.325.
        shaped[i] = levels[i] * ((3.0f - 2.0f * f) * f * f * 0.8f + 0.2f);
    }
    return shaped;
}

double barHeight(float level, bool processing)
{
    return double(level) * (processing ? 9.0 : 25.0) + 3.0;
}

double barOpacity(std::size_t index, std::size_t count, float level, bool processing)
{
    // Needs index < count, as the unsigned subtraction would wrap.
    const double o = processing ? double(level) : std::min(double(std::min(count - 1 - index, index)) / 3.0, 1.0);
    return o * 0.6 + 0.4;
}

std::vector<float> processingLevels(double elapsed, bool reduceMotion)
{
    // The centre runs from -4 to 24 and the wave reaches 4 bars each way, so all levels are 0 when
    // the sweep wraps.
    const double centre = reduceMotion ? 10.0 : std::fmod(std::max(elapsed, 0.0), kWavePeriod) / kWavePeriod * 28.0 - 4.0;
    std::vector<float> levels(21);
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = float(std::max(0.0, 1.0 - 0.25 * std::abs(double(i) - centre)));
    return levels;
}

} // namespace kv::dictation_panel
