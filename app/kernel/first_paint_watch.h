#pragma once
// Waits for a window's first frame: the start holds back the steps the first frame does not
// need until the palette (or the first-run window) has painted. Main thread only.

#include "platform/scheduler.h"

#include <QObject>

#include <functional>

class QWidget;

namespace kv {

// Calls `then` once `widget` has painted (on a later turn of the event loop, when the frame has
// gone to the X server), or after `latest` when no paint comes.
class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWidget& widget, Scheduler& scheduler, Duration latest, std::function<void()> then);
    ~FirstPaintWatch() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fire();

    Scheduler& m_scheduler;
    std::function<void()> m_then;
    Scheduler::TaskId m_latest {};
    Scheduler::TaskId m_afterPaint {};
    bool m_painted = false;
};

} // namespace kv
