#pragma once
// A panel's content grows from 94 % to full size as it comes on screen (0.18 s, ease-out); with
// motion off it stands at full size at once.

#include "platform/clock.h"
#include "platform/scheduler.h"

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
};

} // namespace kv::kit
