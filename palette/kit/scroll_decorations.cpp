/*
 * Turns scroll metrics and input events into the state of an overlay bar, and hidden distances
 * into gradient stops. The model stores the latest metrics and computes the thumb's length and
 * place from them on each call. Flags for scrolling, hovering and dragging decide what shows; two
 * delayed tasks clear the first two, and onChange tells the owner to read the state again. The
 * stop functions hold no state, and answer with a single opaque stop when there is nothing to
 * fade.
 */
#include "palette/kit/scroll_decorations.h"

#include "palette/kit/interface_metrics.h"

#include <QColor>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace kv::kit {

namespace {
Duration seconds(double s) { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s)); }
QColor black(double alpha)
{
    QColor c(0, 0, 0);
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}
} // namespace

ThinScrollbarModel::ThinScrollbarModel(Scheduler& scheduler) : m_scrollStop(scheduler), m_hoverExit(scheduler) {}

void ThinScrollbarModel::changed()
{
    if (onChange)
        onChange();
}

void ThinScrollbarModel::setMetrics(const Metrics& metrics)
{
    if (metrics == m_metrics)
        return;
    m_metrics = metrics;
    changed();
}

double ThinScrollbarModel::track() const { return std::max(m_metrics.viewport - 2 * inset, 0.0); }
bool ThinScrollbarModel::overflows() const { return m_metrics.content > m_metrics.viewport + 1; }

double ThinScrollbarModel::thumbLength() const
{
    if (m_metrics.content <= 0)
        return minThumb;
    // The cap at the track is applied last so that it wins over the minimum: a viewport of 20 has
    // a track of 14, so the thumb is 14 and not 28.
    return std::min(std::max(track() * m_metrics.viewport / m_metrics.content, minThumb), track());
}

double ThinScrollbarModel::thumbOffset() const
{
    const double range = m_metrics.content - m_metrics.viewport;
    if (range <= 0)
        return inset;
    // At the top the offset is -insetTop, so adding the inset gives fraction 0 there. NaN must be
    // replaced before the clamp, which would hand it through.
    double fraction = (m_metrics.offset + m_metrics.insetTop) / range;
    if (std::isnan(fraction))
        fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    return inset + (track() - thumbLength()) * fraction;
}

void ThinScrollbarModel::handlePhaseChange(Phase phase)
{
    // The drag has cancelled the fade and its release arms a new one, so phases arriving in
    // between must not touch the timer.
    if (m_dragging)
        return;
    if (phase == Phase::idle) {
        scheduleFadeOut();
        return;
    }
    m_scrollStop.cancel();
    if (!m_scrolling) {
        m_scrolling = true;
        changed();
    }
}

void ThinScrollbarModel::scheduleFadeOut()
{
    m_scrollStop.arm(seconds(fadeOutDelay), [this] {
        m_scrolling = false;
        changed();
    });
}

void ThinScrollbarModel::handleZoneChange(bool inZone)
{
    if (inZone == m_inZone)
        return;
    // m_inZone follows the pointer at once while m_hovering lags on leaving, so a return within
    // the delay only cancels the timer and reports no change.
    m_inZone = inZone;
    if (inZone) {
        m_hoverExit.cancel();
        if (!m_hovering) {
            m_hovering = true;
            changed();
        }
        return;
    }
    m_hoverExit.arm(seconds(hoverExitDelay), [this] {
        m_hovering = false;
        changed();
    });
}

void ThinScrollbarModel::handleDragChange(bool dragging)
{
    m_dragging = dragging;
    if (dragging) {
        m_scrollStop.cancel();
    } else {
        m_scrolling = true;
        scheduleFadeOut();
    }
    changed();
}

double ThinScrollbarModel::offsetForJump(double pointerY, double viewHeight, double minOffset, double maxOffset) const
{
    if (!(minOffset < maxOffset))
        return minOffset;
    const double travel = viewHeight - 2 * inset - thumbLength();
    if (travel <= 0)
        return m_metrics.offset;
    // With a view of 200 and a thumb of 38.8 the travel is 155.2; a pointer at 100 puts the
    // thumb's top at 80.6, half way, and so gives the middle of the offset range.
    const double target = std::clamp(pointerY - thumbLength() / 2, inset, inset + travel);
    return minOffset + (maxOffset - minOffset) * ((target - inset) / travel);
}

double ThinScrollbarModel::offsetForDrag(double startOffset, double startPointerY, double pointerY, double viewHeight,
                                         double minOffset, double maxOffset) const
{
    if (!(maxOffset > minOffset))
        return startOffset;
    const double travel = viewHeight - 2 * inset - thumbLength();
    if (travel <= 0)
        return startOffset;
    // Works from the distance moved since the press, so grabbing the thumb off its centre does not
    // make it jump.
    return std::clamp(startOffset + (maxOffset - minOffset) * ((pointerY - startPointerY) / travel), minOffset, maxOffset);
}

QGradientStops overflowFadeStops(double hiddenAbove, double hiddenBelow, double band, bool includesTop, double height)
{
    const double top = std::max(hiddenAbove, 0.0), bottom = std::max(hiddenBelow, 0.0);
    if (!includesTop) {
        const double f = std::min(bottom / band, 1.0);
        if (!(f > 0 && height > band))
            return {{0.0, black(1)}};
        return {{0.0, black(1)}, {1 - band / height, black(1)}, {1.0, black(1 - f)}};
    }
    const double t = std::min(top / band, 1.0), b = std::min(bottom / band, 1.0);
    if (!(std::max(t, b) > 0 && height > 0))
        return {{0.0, black(1)}};
    // At most half the height, so that in a short list the two fades meet in the middle instead of
    // crossing.
    const double L = std::min(0.5, band / height);
    return {{0.0, black(1 - t)}, {0.35 * L, black(1 - 0.75 * t)}, {0.7 * L, black(1 - 0.25 * t)}, {L, black(1)},
            {1 - L, black(1)}, {1 - 0.7 * L, black(1 - 0.25 * b)}, {1 - 0.35 * L, black(1 - 0.75 * b)}, {1.0, black(1 - b)}};
}

HiddenContent hiddenContent(double offset, double insetTop, double insetBottom, double content, double container)
{
    return {std::max(offset + insetTop, 0.0), std::max(content + insetBottom - container - offset, 0.0),
            content > container - insetTop - insetBottom};
}

double edgeDissolveTopBand(double scale)
{
    const InterfaceMetrics m{scale};
    return m.scaled(36) + m.scaled(10) + m.scaled(32);
}

double edgeDissolveBottomBand(double scale)
{
    const InterfaceMetrics m{scale};
    return m.scaled(52) + m.scaled(28);
}

QGradientStops edgeDissolveStops(double topDistance, double bottomDistance, bool canScroll, double height, double scale)
{
    if (!(canScroll && height > 0))
        return {{0.0, black(1)}};
    const double topBand = edgeDissolveTopBand(scale), bottomBand = edgeDissolveBottomBand(scale);
    // Falls from 1 with nothing hidden above to 0.15 once a whole band is hidden; the outermost
    // stops stay at opacity 0 either way.
    const double topOpacity = 1 - 0.85 * std::min(1.0, std::max(topDistance, 0.0) / topBand);
    const double bottomOpacity = 1 - 0.75 * std::min(1.0, std::max(bottomDistance, 0.0) / bottomBand);
    return {{0.0, black(0)}, {topBand * 0.5 / height, black(topOpacity)}, {topBand / height, black(1)},
            {1 - bottomBand / height, black(1)}, {1 - bottomBand * 0.5 / height, black(bottomOpacity)}, {1.0, black(0)}};
}

} // namespace kv::kit
