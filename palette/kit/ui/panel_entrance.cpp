#include "palette/kit/ui/panel_entrance.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"

#include <QPainter>
#include <chrono>

namespace kv::kit {

PanelEntrance::PanelEntrance(Scheduler& scheduler, const Clock& clock, QObject* parent)
    : QGraphicsEffect(parent), m_scheduler(scheduler), m_clock(clock), m_frame(scheduler)
{
}

void PanelEntrance::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    if (Motion::effectiveDuration(seconds) <= 0) {
        m_scale = 1.0;
        update();
        return;
    }
    m_start = m_clock.monotonicNow();
    tick();
}

void PanelEntrance::tick()
{
    const double elapsed = std::chrono::duration<double>(m_clock.monotonicNow() - m_start).count();
    const double t = std::min(1.0, elapsed / seconds);
    m_scale = startScale + (1.0 - startScale) * easeOut(seconds).value(t);
    update();
    if (t < 1.0)
        m_frame.arm(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / 60)), [this] { tick(); });
}

void PanelEntrance::draw(QPainter* painter)
{
    if (m_scale >= 1.0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
    const QRectF source(offset, pixmap.deviceIndependentSize());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(source.center());
    painter->scale(m_scale, m_scale);
    painter->translate(-source.center());
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

} // namespace kv::kit
