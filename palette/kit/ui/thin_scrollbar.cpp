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
    area->viewport()->setMouseTracking(true);
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
    m_model.onChange = [this] {
        updateHitArea();
        update();
    };
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        sync();
        // Scroll bars report no phases: each move is movement followed by rest.
        m_model.handlePhaseChange(ThinScrollbarModel::Phase::moving);
        m_model.handlePhaseChange(ThinScrollbarModel::Phase::idle);
    });
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { sync(); });
    sync();
    show();
}

void ThinScrollbar::sync()
{
    if (!m_area)
        return;
    const QRect vp = m_area->viewport()->geometry();
    setGeometry(vp.right() + 1 - int(ThinScrollbarModel::hoverZone), vp.top(), int(ThinScrollbarModel::hoverZone), vp.height());
    raise();
    QScrollBar* bar = m_area->verticalScrollBar();
    ThinScrollbarModel::Metrics m;
    m.viewport = vp.height();
    m.content = bar->maximum() - bar->minimum() + bar->pageStep();
    m.offset = bar->value() - bar->minimum();
    m_model.setMetrics(m);
    updateHitArea();
}

void ThinScrollbar::updateHitArea()
{
    // Only the bar's own area takes the mouse: the thumb while visible, the whole strip while
    // the rail shows, nothing at rest.
    if (m_model.railVisible()) {
        clearMask();
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    } else if (m_model.thumbVisible()) {
        setMask(QRegion(0, int(m_model.thumbOffset()), width(), int(std::ceil(m_model.thumbLength()))));
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    } else {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
}

void ThinScrollbar::paintEvent(QPaintEvent*)
{
    if (!m_model.overflows())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double column = ThinScrollbarModel::expandedWidth;
    const double left = width() - ThinScrollbarModel::inset - column;
    QColor label = m_environment.color(DesignTokens::primaryLabel());
    label.setAlpha(255);
    if (m_model.railVisible()) {
        QColor rail = label;
        rail.setAlphaF(0.1f);
        p.fillPath(capsulePath(QRectF(left, ThinScrollbarModel::inset, column, m_model.track())), rail);
    }
    if (m_model.thumbVisible()) {
        QColor thumb = label;
        thumb.setAlphaF(float(m_model.thumbOpacity()));
        const double w = m_model.thumbWidth();
        p.fillPath(capsulePath(QRectF(left + (column - w) / 2, m_model.thumbOffset(), w, m_model.thumbLength())), thumb);
    }
}

void ThinScrollbar::mousePressEvent(QMouseEvent* event)
{
    if (!m_area)
        return;
    QScrollBar* bar = m_area->verticalScrollBar();
    const double y = event->position().y();
    if (y < m_model.thumbOffset() || y > m_model.thumbOffset() + m_model.thumbLength())
        bar->setValue(int(std::lround(m_model.offsetForJump(y, height(), bar->minimum(), bar->maximum()))));
    m_dragStart = std::pair{y, double(bar->value())};
    m_model.handleDragChange(true);
}

void ThinScrollbar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragStart || !m_area)
        return;
    QScrollBar* bar = m_area->verticalScrollBar();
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
    if (m_area)
        QApplication::sendEvent(m_area->viewport(), event);
}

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

void applyVerticalMask(QPainter& painter, const QRectF& rect, const QGradientStops& stops)
{
    if (stops.size() <= 1 && (stops.isEmpty() || stops.front().second.alphaF() >= 1.0))
        return;
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    QGradientStops clamped;
    for (const auto& [pos, colour] : stops)
        clamped.append({std::clamp(pos, 0.0, 1.0), colour});
    g.setStops(clamped);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(rect, g);
    painter.restore();
}

} // namespace kv::kit
