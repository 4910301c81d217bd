/*
 * Turns elapsed seconds into what the onboarding animations should draw: the intro, the backdrop's
 * fade, the reveal mask and the drifting carousel. Each function works from its arguments and
 * fixed curves and keeps no state between frames, so frames may be skipped or asked for in any
 * order. Times are cut to a fraction from 0 to 1 before easing, which holds the first value before
 * a phase and the last one after it.
 */
#include "onboarding/onboarding_motion.h"

#include "palette/kit/design_tokens.h"

#include <algorithm>
#include <cmath>

namespace kv::onboarding {

namespace {

double clamp01(double x)
{
    return x <= 0 ? 0 : x >= 1 ? 1 : x;
}

// Eases 0 to 1 with no speed or acceleration at either end, so phases join without a jolt. Expects
// x already clamped.
double smoother(double x)
{
    return x * x * x * (x * (6 * x - 15) + 10);
}

} // namespace

IntroFrame introFrame(double elapsed, const QSizeF& size, const QPointF& landing, bool fadesBackdrop, bool showsMark)
{
    using namespace kit::DesignTokens;
    IntroFrame f;
    f.t = fadesBackdrop ? kIntroDuration : std::max(0.0, elapsed);
    const double t = f.t;
    const double diagonal = std::hypot(size.width(), size.height());
    f.p = clamp01(t / 1.3);
    f.g = introRiseCurve().value(clamp01((t - 0.14) / 1.32));
    f.s = smoother(clamp01((t - 0.99) / 1.41));
    f.m = smoother(clamp01((f.s - 0.48) / 0.44));
    f.l = introSettleCurve().value(clamp01((t - 2.49) / 0.67));
    // Shrinks by equal ratios, not equal amounts: halfway, a start of 64 would give 8. It reaches
    // exactly 1 when f.s is 1.
    f.scale = std::pow(4.4 * diagonal / 96, 1 - f.s);
    f.iconSize = 96 - 12 * f.l;
    // Rises from 0 to 0.94 with no speed at either end; at f.p = 0.5 it is already 0.94 × 0.89 ≈
    // 0.84.
    f.dimOpacity = fadesBackdrop ? 0 : 0.94 * (1 - (1 + 5 * f.p) * std::pow(1 - f.p, 5));
    f.drawsGlow = f.m < 1;
    f.glowOpacity = f.drawsGlow ? (1 - f.m) * f.g : 0;
    f.glowMasked = f.s > 0;
    f.drawsMark = f.m > 0 && showsMark;
    f.markOpacity = f.drawsMark ? f.m : 0;
    const QPointF centre(size.width() / 2, size.height() / 2);
    f.markCenter = centre + f.l * (landing - centre);
    return f;
}

double backdropFadeRemaining(double sinceHandOff)
{
    // The system's ease-in-ease-out curve.
    static const kit::TimingCurve easeInOut{0.42, 0, 0.58, 1, 0.6};
    return 1 - easeInOut.value(clamp01((sinceHandOff - 0.6) / 0.6));
}

QPointF panelPoint(const QPointF& globalYUp, double screenMinX, double screenMaxY)
{
    return {globalYUp.x() - screenMinX, screenMaxY - globalYUp.y()};
}

RevealMask revealMask(const QPointF& anchor, const QSizeF& size, double elapsed)
{
    const double dx = std::max(anchor.x(), size.width() - anchor.x());
    const double dy = std::max(anchor.y(), size.height() - anchor.y());
    const double d = std::hypot(dx, dy);
    RevealMask mask;
    // The soft edge lies beyond the farthest corner, so at full progress the whole window is
    // opaque.
    mask.radius = d + kRevealEdge;
    const double r = d / mask.radius;
    static const kit::TimingCurve curve{0.43, 0, 0.27, 1, kRevealDuration};
    const double progress = curve.value(clamp01(elapsed / kRevealDuration));
    mask.stops.push_back({0, 1});
    for (int i = 0; i <= 12; ++i) {
        const double ti = i / 12.0;
        // The first step sits at r with alpha 1 and the last at 1 with alpha 0. progress scales
        // the locations alone, so the edge widens as it moves out.
        mask.stops.push_back({progress * (r + ti * (1 - r)), 1 - ti * ti * (3 - 2 * ti)});
    }
    return mask;
}

const std::vector<QString>& carouselSymbols()
{
    // The feature tabs' symbols, then five more.
    static const std::vector<QString> symbols{
        QStringLiteral("list.clipboard.fill"), QStringLiteral("curlybraces"),
        QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("macwindow"),
        QStringLiteral("arrow.left.arrow.right"), QStringLiteral("text.page.fill"),
        QStringLiteral("calendar"), QStringLiteral("face.smiling.inverse"),
        QStringLiteral("waveform"), QStringLiteral("sparkles"),
        QStringLiteral("wand.and.sparkles"), QStringLiteral("puzzlepiece.extension.fill"),
        QStringLiteral("square.grid.2x2.fill"), QStringLiteral("gearshape.fill"),
        QStringLiteral("bolt.fill"), QStringLiteral("terminal.fill"),
        QStringLiteral("link"), QStringLiteral("square.2.layers.3d.fill"),
        QStringLiteral("arrow.turn.down.right"), QStringLiteral("plus.forwardslash.minus"),
        QStringLiteral("camera.fill"), QStringLiteral("book.closed.fill"),
        QStringLiteral("keyboard"), QStringLiteral("arrow.up.arrow.down.circle.fill")};
    return symbols;
}

double carouselOffset(int row, double elapsed, bool animates)
{
    const double length = (carouselSymbols().size() / 2) * kCarouselPitch;
    const double rest = row == 0 ? 0 : -kCarouselPitch / 2;
    if (!animates)
        return rest;
    const double speed = row == 0 ? kCarouselSpeed : 0.85 * kCarouselSpeed;
    const double d = std::fmod(std::max(0.0, elapsed) * speed, length);
    // d stays below one length. Row 0 runs from rest down towards −length; the other starts a
    // length to the left and climbs back towards rest.
    return row == 0 ? rest - d : rest + d - length;
}

int carouselFrameInterval(double devicePixelRatio)
{
    const double pixelsPerSecond = kCarouselSpeed * std::max(1.0, devicePixelRatio);
    // The time to drift one device pixel, but at least 16 ms, a floor that applies from a ratio of
    // about 5.
    return std::max(16, int(std::lround(1000 / pixelsPerSecond)));
}

} // namespace kv::onboarding
