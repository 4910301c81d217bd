#pragma once
// A panel's content grows from 94 % to full size as it comes on screen (0.18 s, ease-out); with
// motion off it stands at full size at once.

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/scheduler.h"

#include <QFuture>
#include <QGraphicsEffect>
#include <QImage>

#include <functional>

namespace kv::kit {

class PanelEntrance : public QGraphicsEffect {
    Q_OBJECT
public:
    PanelEntrance(Scheduler& scheduler, const Clock& clock, QObject* parent = nullptr);
    // Starts the entrance; a panel built afresh enters again, an entered one stays at 1.
    void appear();
    double scale() const { return m_scale; }

    static constexpr double startScale = 0.94;
    static constexpr double seconds = 0.18;

protected:
    void draw(QPainter* painter) override;

private:
    void tick();
    void drawScaled(QPainter* painter, const QRectF& source, const std::function<void()>& drawPicture) const;
    Scheduler& m_scheduler;
    const Clock& m_clock;
    ScheduledTask m_frame;
    MonotonicTime m_start;
    double m_scale = startScale;
    bool m_appeared = false;
    // The content as drawn for the last frame of the entrance, kept for the next one: a frame
    // draws it again into the same memory instead of a new picture of the whole panel.
    QImage m_content;
    // Its memory, made and first written on the shared pool as the entrance starts: the first
    // frame otherwise took the page faults of a panel-sized picture on the main thread. A frame
    // that comes before it is ready, or at another size, makes its own and never waits.
    QFuture<QImage> m_contentAhead;
    QSize m_contentAheadSize;
    qreal m_contentAheadRatio = 1.0;
};

} // namespace kv::kit
