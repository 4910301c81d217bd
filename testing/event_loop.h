#pragma once
// Spinning the Qt event loop in tests until something holds, with a deadline so a broken test
// fails instead of hanging.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <functional>

namespace kv::testing {

// Processes events until `done` holds or `timeout` passes; returns whether `done` held. The
// default is generous: a wait ends as soon as `done` holds, and on a loaded two-core machine
// what takes a few milliseconds alone can take seconds. A check that something does not happen
// passes its own, short, timeout.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(1);
    }
    return true;
}

inline void spinFor(std::chrono::milliseconds duration)
{
    waitUntil([] { return false; }, duration);
}

} // namespace kv::testing
