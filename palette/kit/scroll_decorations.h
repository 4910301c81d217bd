#pragma once
// The thin overlay scroll bar's model (thumb maths, and when the bar shows, widens and fades) and
// the gradient stops of the two edge masks of scrolling lists.

#include "platform/scheduler.h"

#include <QGradientStops>

#include <functional>

namespace kv::kit {

class ThinScrollbarModel {
public:
    static constexpr double thinWidth = 6;
    static constexpr double expandedWidth = 10;
    static constexpr double inset = 3;
    static constexpr double minThumb = 28;
    static constexpr double hoverZone = 16;
    static constexpr double fadeOutDelay = 0.8;
    static constexpr double hoverExitDelay = 0.2;

    struct Metrics {
        double offset = 0, insetTop = 0, content = 0, viewport = 0;
        bool operator==(const Metrics&) const = default;
    };
    enum class Phase { idle, moving };

    explicit ThinScrollbarModel(Scheduler& scheduler);

    void setMetrics(const Metrics& metrics);
    const Metrics& metrics() const { return m_metrics; }
    double track() const;
    bool overflows() const;
    double thumbLength() const;
    double thumbOffset() const;

    void handlePhaseChange(Phase phase);
    void handleZoneChange(bool inZone);
    void handleDragChange(bool dragging);

    bool isScrolling() const { return m_scrolling; }
    bool isHoveringTrack() const { return m_hovering; }
    bool isDragging() const { return m_dragging; }
    bool thumbVisible() const { return overflows() && (m_scrolling || m_hovering || m_dragging); }
    bool railVisible() const { return overflows() && (m_hovering || m_dragging); }
    double thumbWidth() const { return (m_hovering || m_dragging) ? expandedWidth : thinWidth; }
    double thumbOpacity() const { return m_dragging ? 0.5 : m_hovering ? 0.42 : 0.3; }

    // Content offset for a pointer y when pressing the rail (centres the thumb on it).
    double offsetForJump(double pointerY, double viewHeight, double minOffset, double maxOffset) const;
    // Content offset while dragging from a press.
    double offsetForDrag(double startOffset, double startPointerY, double pointerY, double viewHeight,
                         double minOffset, double maxOffset) const;

    std::function<void()> onChange;

private:
    void scheduleFadeOut();
    void changed();
    Metrics m_metrics;
    bool m_scrolling = false, m_hovering = false, m_dragging = false, m_inZone = false;
    ScheduledTask m_scrollStop;
    ScheduledTask m_hoverExit;
};

// Opacity stops (location, black at an opacity) of the bottom (and optionally top) fade.
QGradientStops overflowFadeStops(double hiddenAbove, double hiddenBelow, double band, bool includesTop, double height);
// The edge dissolve of scrolling lists, with bands that follow the interface scale.
double edgeDissolveTopBand(double scale);
double edgeDissolveBottomBand(double scale);
// Hidden content above and below, from a scroll position (offset, top and bottom insets,
// content and container heights); negative values clamp to 0.
struct HiddenContent {
    double above = 0, below = 0;
    bool canScroll = false;
};
HiddenContent hiddenContent(double offset, double insetTop, double insetBottom, double content, double container);
QGradientStops edgeDissolveStops(double topDistance, double bottomDistance, bool canScroll, double height, double scale);

} // namespace kv::kit
