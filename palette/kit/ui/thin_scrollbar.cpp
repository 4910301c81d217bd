/*
 * Lays a strip over the right edge of a scroll area's viewport and paints a thumb and rail there.
 * The area's hidden vertical scroll bar holds the position: clicks and drags write to it, and its
 * signals bring the new numbers back to the model through sync(). The model decides what shows and
 * reports through onChange, which resets the mouse area and starts the two animations; painting
 * reads their current values. The model needs fresh metrics before it is asked about the thumb.
 */
#include "palette/kit/ui/thin_scrollbar.h"

#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/scroll_masks.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace kv::kit {

ThinScrollbar::ThinScrollbar(QAbstractScrollArea* area, KitEnvironment& environment, Scheduler& scheduler)
    : QWidget(area), m_area(area), m_environment(environment), m_model(scheduler)
{
    // The native bars never show, whatever the desktop's preference.
    hideNativeScrollers(area);
    // Without tracking, moves arrive only while a button is held, and the pointer nearing the edge
    // would go unnoticed.
    area->viewport()->setMouseTracking(true);
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
    m_fade.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toDouble();
        update();
    });
    QEasingCurve spring;
    // The animation hands over progress from 0 to 1, which is stretched over the spring's settling
    // time. animateTo() takes its duration from a spring with the same two numbers, so change both
    // together or the motion runs at the wrong pace.
    spring.setCustomType([](qreal t) {
        static const Spring morph{0.28, 0.85};
        static const double length = morph.settlingDuration();
        return morph.value(t * length);
    });
    m_morph.setEasingCurve(spring);
    connect(&m_morph, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverAmount = v.toDouble();
        update();
    });
    m_model.onChange = [this] {
        updateHitArea();
        animateTo();
    };
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // The model gets the new offset before its phase changes, so a hit area worked out in
        // onChange uses the thumb's new place.
        sync();
        // Scroll bars report no phases: each move is movement followed by rest.
        m_model.handlePhaseChange(ThinScrollbarModel::Phase::moving);
        m_model.handlePhaseChange(ThinScrollbarModel::Phase::idle);
    });
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { sync(); });
    sync();
    // A child added to an area already on screen stays hidden until it is shown.
    show();
}

void ThinScrollbar::sync()
{
    if (!m_area)
        return;
    const QRect vp = m_area->viewport()->geometry();
    // QRect::right() is the last column inside the rectangle, hence the 1: for a viewport from 0
    // and 300 wide it is 299, and the strip must end at 300.
    setGeometry(vp.right() + 1 - int(ThinScrollbarModel::hoverZone), vp.top(), int(ThinScrollbarModel::hoverZone), vp.height());
    raise();
    QScrollBar* bar = m_area->verticalScrollBar();
    ThinScrollbarModel::Metrics m;
    m.viewport = vp.height();
    // A scroll bar's range leaves out the page in view, so it is added back: a range of 0 to 600
    // with a page of 400 means content 1000 high.
    m.content = bar->maximum() - bar->minimum() + bar->pageStep();
    m.offset = bar->value() - bar->minimum();
    m_model.setMetrics(m);
    updateHitArea();
}

// Sends opacity and hover amount towards what the model now asks for. Safe to call repeatedly: a
// run already heading for the same target goes on undisturbed, and a change of target starts from
// the value now drawn, so nothing jumps.
void ThinScrollbar::animateTo()
{
    const double opacity = m_model.thumbVisible() ? 1.0 : 0.0;
    const double hover = (m_model.isHoveringTrack() || m_model.isDragging()) ? 1.0 : 0.0;
    auto run = [](QVariantAnimation& animation, double& value, double to, double seconds) {
        if (animation.state() == QAbstractAnimation::Running && animation.endValue().toDouble() == to)
            return;
        animation.stop();
        const double duration = Motion::effectiveDuration(seconds);
        // With no duration, or already at the target, the value is set at once and no valueChanged
        // follows; the update() at the end of animateTo() repaints for it.
        if (duration <= 0 || value == to) {
            value = to;
            return;
        }
        animation.setStartValue(value);
        animation.setEndValue(to);
        animation.setDuration(int(duration * 1000));
        animation.start();
    };
    static const double morphSeconds = Spring{0.28, 0.85}.settlingDuration();
    run(m_fade, m_opacity, opacity, 0.18);
    run(m_morph, m_hoverAmount, hover, morphSeconds);
    update();
}

void ThinScrollbar::updateHitArea()
{
    // Only the bar's own area takes the mouse: the thumb while visible, the whole strip while
    // the rail shows, nothing at rest.
    if (m_model.railVisible()) {
        // A mask cuts off painting as well as the mouse, so one left from the thumb would hide the
        // rest of the rail.
        clearMask();
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    } else if (m_model.thumbVisible()) {
        // The start is rounded down and the length up to whole pixels: a thumb at 10.6 and 40.2
        // long gets a mask from 10 to 51.
        setMask(QRegion(0, int(m_model.thumbOffset()), width(), int(std::ceil(m_model.thumbLength()))));
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    } else {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
}

void ThinScrollbar::paintEvent(QPaintEvent*)
{
    if (!m_model.overflows() || (m_opacity <= 0 && m_hoverAmount <= 0))
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double column = ThinScrollbarModel::expandedWidth;
    const double left = width() - ThinScrollbarModel::inset - column;
    QColor label = m_environment.color(DesignTokens::primaryLabel());
    // The token's own alpha is dropped, so the strengths below are the only ones that count.
    label.setAlpha(255);
    // Clamped for the alphas only. The width below takes the raw amount, so a spring that passes
    // its target shows in the thumb's width.
    const double hover = std::clamp(m_hoverAmount, 0.0, 1.0);
    if (hover > 0) {
        QColor rail = label;
        rail.setAlphaF(float(0.1 * hover));
        p.fillPath(capsulePath(QRectF(left, ThinScrollbarModel::inset, column, m_model.track())), rail);
    }
    QColor thumb = label;
    // From 0.3 thin to 0.42 wide, so 0.36 halfway; a drag holds 0.5 throughout. The larger of
    // opacity and hover then scales it, which keeps a widened thumb visible while the fade is at
    // 0.
    const double strength = m_model.isDragging() ? 0.5 : 0.3 + (0.42 - 0.3) * hover;
    thumb.setAlphaF(float(strength * std::max(m_opacity, hover)));
    const double w = ThinScrollbarModel::thinWidth
                     + (ThinScrollbarModel::expandedWidth - ThinScrollbarModel::thinWidth) * m_hoverAmount;
    p.fillPath(capsulePath(QRectF(left + (column - w) / 2, m_model.thumbOffset(), w, m_model.thumbLength())), thumb);
}

void ThinScrollbar::mousePressEvent(QMouseEvent* event)
{
    if (!m_area)
        return;
    QScrollBar* bar = m_area->verticalScrollBar();
    const double y = event->position().y();
    // A press off the thumb jumps there first. setValue() signals at once, so the model is in step
    // before the drag begins.
    if (y < m_model.thumbOffset() || y > m_model.thumbOffset() + m_model.thumbLength())
        bar->setValue(int(std::lround(m_model.offsetForJump(y, height(), bar->minimum(), bar->maximum()))));
    // Read after the jump, so that the drag starts from the position jumped to.
    m_dragStart = std::pair{y, double(bar->value())};
    m_model.handleDragChange(true);
}

void ThinScrollbar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragStart || !m_area)
        return;
    QScrollBar* bar = m_area->verticalScrollBar();
    // Worked out from where the drag began, not from the last move, so rounding to whole steps
    // does not add up along the way.
    bar->setValue(int(std::lround(m_model.offsetForDrag(m_dragStart->second, m_dragStart->first, event->position().y(),
                                                        height(), bar->minimum(), bar->maximum()))));
}

void ThinScrollbar::mouseReleaseEvent(QMouseEvent*)
{
    if (!m_dragStart)
        return;
    m_dragStart.reset();
    m_model.handleDragChange(false);
}

void ThinScrollbar::wheelEvent(QWheelEvent* event)
{
    // The strip covers part of the viewport, so the wheel is passed on and scrolls the content
    // there as well.
    if (m_area)
        QApplication::sendEvent(m_area->viewport(), event);
}

// This strip is the zone itself: once it takes the pointer the rows below see the pointer leave,
// yet it is still near the bar.
void ThinScrollbar::enterEvent(QEnterEvent*) { m_model.handleZoneChange(true); }

void ThinScrollbar::leaveEvent(QEvent*) { m_model.handleZoneChange(false); }

// Watches the area and its viewport for size changes and for the pointer nearing the edge. It
// returns false on each path, so the content still receives what is watched here.
bool ThinScrollbar::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_area)
        return false;
    if (watched == m_area && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        sync();
    if (watched == m_area->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto* me = static_cast<QMouseEvent*>(event);
            m_model.handleZoneChange(me->position().x() >= m_area->viewport()->width() - ThinScrollbarModel::hoverZone);
        } else if (event->type() == QEvent::Leave) {
            m_model.handleZoneChange(false);
        } else if (event->type() == QEvent::Resize) {
            sync();
        }
    }
    return false;
}

// DestinationIn keeps the painted pixels and multiplies them by the gradient's alpha: 0.8 under a
// stop of 0.5 becomes 0.4. The stops' colours play no part, only their alpha.
void applyVerticalMask(QPainter& painter, const QRectF& rect, const QGradientStops& stops)
{
    // No stops, or a single opaque one, would change nothing.
    if (stops.size() <= 1 && (stops.isEmpty() || stops.front().second.alphaF() >= 1.0))
        return;
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    QGradientStops clamped;
    // Gradient positions must lie from 0 to 1, so a stop computed beyond an end is moved to that
    // end.
    for (const auto& [pos, colour] : stops)
        clamped.append({std::clamp(pos, 0.0, 1.0), colour});
    g.setStops(clamped);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(rect, g);
    painter.restore();
}

} // namespace kv::kit
