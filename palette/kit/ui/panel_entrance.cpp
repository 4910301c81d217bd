/*
 * Shows a widget growing to full size over a short run of timed frames. appear() notes the start
 * time and has a picture buffer prepared off the main thread, tick() turns the elapsed time into a
 * scale and arms the next frame, and draw() renders the parent widget into a kept image and paints
 * that scaled. At full scale the image is released and the source is drawn directly.
 */
#include "palette/kit/ui/panel_entrance.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"

#include <QPainter>
#include <QWidget>
#include <chrono>
#include <utility>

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
    if (auto* content = qobject_cast<QWidget*>(parent())) {
        const qreal ratio = content->devicePixelRatioF();
        // The size is in device pixels, as draw() compares it: 300 by 200 at a ratio of 1.5
        // becomes 450 by 300.
        const QSize size = content->size() * ratio;
        if (!size.isEmpty()) {
            m_contentAheadSize = size;
            m_contentAheadRatio = ratio;
            // The task captures plain values only, so it does not depend on the effect or the
            // widget still being there.
            m_contentAhead = futureOffMain([size, ratio] {
                QImage image(size, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::transparent);
                return image;
            });
        }
    }
    m_start = m_clock.monotonicNow();
    tick();
}

void PanelEntrance::tick()
{
    // Progress comes from the clock, not from a count of frames, so a late frame jumps ahead. At
    // 0.09 s t is 0.5; if the curve gives 0.75 there, the scale is 0.94 + 0.06 * 0.75 = 0.985.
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
        m_content = QImage();
        drawSource(painter);
        return;
    }
    // The content is drawn at full size and shown scaled, as the toolkit's picture of an
    // effect's source would be, but into memory the entrance keeps from frame to frame.
    auto* content = qobject_cast<QWidget*>(parent());
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    // Rendering the parent is right only while this effect sits on it. Otherwise Qt supplies the
    // source's picture and its offset.
    if (!content || content->graphicsEffect() != this) {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        drawScaled(painter, QRectF(offset, pixmap.deviceIndependentSize()), [&] { painter->drawPixmap(offset, pixmap); });
        return;
    }
    const QSize size = content->size() * ratio;
    if (size.isEmpty())
        return;
    if (m_content.size() != size || m_content.devicePixelRatio() != ratio) {
        // The future is taken out of the member, so the prepared buffer is tried once; a later
        // change of size allocates here.
        QFuture<QImage> ahead = std::exchange(m_contentAhead, QFuture<QImage>());
        QImage prepared;
        if (ahead.isValid() && ahead.isFinished() && ahead.resultCount() > 0 && m_contentAheadSize == size && m_contentAheadRatio == ratio)
            prepared = ahead.takeResult();
        if (!prepared.isNull()) {
            m_content = std::move(prepared);
        } else {
            m_content = QImage(size, QImage::Format_ARGB32_Premultiplied);
            m_content.setDevicePixelRatio(ratio);
        }
    }
    // The memory still holds the last frame, which would show through wherever the content is
    // translucent.
    m_content.fill(Qt::transparent);
    content->render(&m_content, QPoint(), QRegion(), QWidget::DrawChildren);
    drawScaled(painter, QRectF(QPointF(0, 0), m_content.deviceIndependentSize()), [&] { painter->drawImage(QPointF(0, 0), m_content); });
}

void PanelEntrance::drawScaled(QPainter* painter, const QRectF& source, const std::function<void()>& drawPicture) const
{
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving the centre to the origin and back keeps it fixed: 400 wide at 0.94 is 376, with 12
    // free on either side.
    painter->translate(source.center());
    painter->scale(m_scale, m_scale);
    painter->translate(-source.center());
    drawPicture();
    painter->restore();
}

} // namespace kv::kit
