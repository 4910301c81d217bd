#pragma once
// The dictation panel's drawing in plain numbers: where it sits, how tall and bright each bar is,
// and the wave that sweeps across the bars while the speech is transcribed. Points; Qt's y-down
// coordinates.

#include <QRect>
#include <QRectF>

#include <vector>

namespace kv::dictation_panel {

inline constexpr double kWidth = 144;
inline constexpr double kHeight = 44;
inline constexpr double kBarWidth = 2;
inline constexpr double kBarSpacing = 3;
inline constexpr double kWavePeriod = 1.2; // seconds for one sweep

// Centred horizontally in the visible frame, its centre a tenth of the frame's height above the
// frame's bottom edge.
QRectF frameIn(const QRectF& visibleFrame);
// While listening the outer bars show less of their level.
std::vector<float> taperedLevels(const std::vector<float>& levels);
double barHeight(float level, bool processing);
double barOpacity(std::size_t index, std::size_t count, float level, bool processing);
// The 21 levels of the transcribing wave `elapsed` seconds after it appeared; a still wave around
// the middle bar with reduced motion.
std::vector<float> processingLevels(double elapsed, bool reduceMotion);

} // namespace kv::dictation_panel
