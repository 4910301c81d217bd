// The wait for a window's first frame; see first_paint_watch.h.

#include "app/kernel/first_paint_watch.h"

#include <QEvent>
#include <QWidget>

namespace kv {

FirstPaintWatch::FirstPaintWatch(QWidget& widget, Scheduler& scheduler, Duration latest, std::function<void()> then)
    : m_scheduler(scheduler)
    , m_then(std::move(then))
{
    // The filter sees the paint event before the widget handles it, hence the zero-delay task in
    // eventFilter.
    widget.installEventFilter(this);
    m_latest = m_scheduler.schedule(latest, [this] { fire(); });
}

FirstPaintWatch::~FirstPaintWatch()
{
    // Both tasks capture this, so neither may outlive the object.
    m_scheduler.cancel(m_latest);
    m_scheduler.cancel(m_afterPaint);
}

bool FirstPaintWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        watched->removeEventFilter(this);
        m_afterPaint = m_scheduler.schedule(Duration::zero(), [this] { fire(); });
    }
    // False passes the event on, so the widget still paints.
    return false;
}

void FirstPaintWatch::fire()
{
    if (!m_then)
        return;
    // Moving to a local keeps the callable alive if it deletes this; clearing the member makes the
    // second task a no-op.
    auto then = std::move(m_then);
    m_then = nullptr;
    then(); // may delete this
}

} // namespace kv
