/*
 * Times a hover tooltip and computes the shapes around it. The pointer events of TooltipController
 * go through setHovered, which arms or cancels one delayed task, and on to setVisible, which
 * reports changes through onVisibleChanged. The geometry keeps no state: tooltipBubbleRect places
 * a bubble beside its control, and CalloutShape::path joins a rounded body to a caret whose tip
 * comes from addArcToPoint.
 */
#include "palette/kit/tooltip.h"
#include "palette/kit/ui/kit_widget.h"

#include "palette/kit/interface_metrics.h"

#include <chrono>
#include <cmath>

namespace kv::kit {

std::optional<TooltipLabel> TooltipLabel::text(const QString& t)
{
    if (t.isEmpty())
        return std::nullopt;
    return TooltipLabel{t};
}

std::optional<TooltipLabel> TooltipLabel::keyCaps(const QStringList& caps)
{
    if (caps.isEmpty())
        return std::nullopt;
    return TooltipLabel{caps};
}

TooltipController::TooltipController(Scheduler& scheduler, std::optional<TooltipLabel> label, bool dismissOnPress)
    : m_delay(scheduler), m_label(std::move(label)), m_dismissOnPress(dismissOnPress)
{
}

// Without a label an enter counts as a leave, so no delay is armed.
void TooltipController::pointerEntered() { setHovered(m_label.has_value()); }
void TooltipController::pointerLeft() { setHovered(false); }

void TooltipController::pressed()
{
    if (!m_dismissOnPress)
        return;
    // Clears the hover and not just the bubble: a pending delay is dropped too, and nothing shows
    // until the next pointerEntered.
    setHovered(false);
}

void TooltipController::setHovered(bool hovered)
{
    // A repeated enter does not restart the delay that is already running.
    if (hovered == m_hovered) {
        if (!hovered)
            setVisible(false);
        return;
    }
    m_hovered = hovered;
    m_delay.cancel();
    if (!hovered) {
        setVisible(false);
        return;
    }
    m_delay.arm(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(delaySeconds)), [this] {
        if (m_hovered)
            setVisible(true);
    });
}

void TooltipController::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    // Stored before the callback, so that isVisible() gives the new value inside it.
    m_visible = visible;
    if (onVisibleChanged)
        onVisibleChanged(visible);
}

QRectF tooltipBubbleRect(const QSizeF& control, const QSizeF& bubble, TooltipAlignment alignment, TooltipEdge edge,
                         double scale)
{
    const double offset = InterfaceMetrics{scale}.scaled(6);
    double x = 0;
    switch (alignment) {
    case TooltipAlignment::leading: x = 0; break;
    case TooltipAlignment::center: x = (control.width() - bubble.width()) / 2; break;
    case TooltipAlignment::trailing: x = control.width() - bubble.width(); break;
    }
    // At scale 1, a bubble 26 high on a control 20 high starts at y 26 below it or at -32 above
    // it.
    const double y = edge == TooltipEdge::bottom ? control.height() + offset : -offset - bubble.height();
    return QRectF(QPointF(x, y), bubble);
}

void addArcToPoint(QPainterPath& path, const QPointF& p1, const QPointF& p2, double radius)
{
    const QPointF p0 = path.currentPosition();
    const QPointF v1 = p0 - p1, v2 = p2 - p1;
    const double l1 = std::hypot(v1.x(), v1.y()), l2 = std::hypot(v2.x(), v2.y());
    if (l1 == 0 || l2 == 0 || radius <= 0) {
        path.lineTo(p1);
        return;
    }
    const QPointF u1 = v1 / l1, u2 = v2 / l2;
    // Rounding can push the dot product just past 1, where acos gives NaN.
    const double cosTheta = std::clamp(u1.x() * u2.x() + u1.y() * u2.y(), -1.0, 1.0);
    const double theta = std::acos(cosTheta); // angle between the two lines at p1
    // Lines that fold back or run straight on have no corner to round, and the steps below would
    // divide by about zero.
    if (theta < 1e-9 || std::abs(theta - M_PI) < 1e-9) {
        path.lineTo(p1);
        return;
    }
    // For a right angle and radius 2 the tangent points lie 2 from p1 and the centre about 2.83.
    const double tangentDistance = radius / std::tan(theta / 2);
    const QPointF t1 = p1 + u1 * tangentDistance;
    const QPointF t2 = p1 + u2 * tangentDistance;
    QPointF bisector = u1 + u2;
    bisector /= std::hypot(bisector.x(), bisector.y());
    const QPointF centre = p1 + bisector * (radius / std::sin(theta / 2));
    path.lineTo(t1);
    // Qt angles are counter-clockwise in degrees with y pointing down, hence the sign flips.
    const double a1 = std::atan2(-(t1.y() - centre.y()), t1.x() - centre.x()) * 180 / M_PI;
    const double a2 = std::atan2(-(t2.y() - centre.y()), t2.x() - centre.x()) * 180 / M_PI;
    double sweep = a2 - a1;
    // Takes the short way round: from 170 to -170 is -340, which becomes 20.
    while (sweep > 180)
        sweep -= 360;
    while (sweep < -180)
        sweep += 360;
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), a1, sweep);
}

// Geometry in Qt's y-down space: "top" is the smaller y.
QPainterPath CalloutShape::path(const QRectF& r) const
{
    QPainterPath p;
    const double bodyTop = caretEdge == CaretEdge::top ? r.top() + caretHeight : r.top();
    const QRectF body(r.left(), bodyTop, r.width(), r.height() - caretHeight);
    // Half the shorter side is the limit: a wide body 20 high gets 10 instead of the default 16.
    const double radius = std::min({cornerRadius, body.width() / 2, body.height() / 2});
    p.addPath(kit::roundedRectPath(body, radius));
    const double base = caretEdge == CaretEdge::bottom ? body.bottom() : body.top();
    const double tip = caretEdge == CaretEdge::bottom ? r.bottom() : r.top();
    QPainterPath caret;
    // caretX is in the same coordinates as `r`, not counted from its left edge, and is not clamped
    // here; the caller keeps it over the body.
    caret.moveTo(caretX - caretWidth / 2, base);
    addArcToPoint(caret, QPointF(caretX, tip), QPointF(caretX + caretWidth / 2, base), tipRadius);
    // The arc ends on the caret's right side short of the base, so this line finishes that side.
    caret.lineTo(caretX + caretWidth / 2, base);
    caret.closeSubpath();
    // United into one outline, so that a stroke shows no line where the caret meets the body.
    return p.united(caret);
}

} // namespace kv::kit
