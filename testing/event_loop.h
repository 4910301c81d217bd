#pragma once
// Spinning the Qt event loop in tests until something holds, with a deadline so a broken test
// fails instead of hanging.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>

namespace kv::testing {

// Processes events until `done` holds or `timeout` passes; returns whether `done` held. The
// default is generous: a wait ends as soon as `done` holds, and on a loaded two-core machine
// what takes a few milliseconds alone can take seconds. A check that something does not happen
// passes its own, short, timeout.
//
// The loop sleeps between events as the program's own does, so that what runs just before it
// sleeps (the X and Wayland sessions read and flush there) runs in tests too; a short timer
// wakes it to look again at what the loop is not told of (files, other processes, threads).
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    QDeadlineTimer deadline(timeout);
    // A thread without a loop of its own (or a test without an application) has nothing to
    // sleep in: it looks again every millisecond.
    const bool sleeps = QCoreApplication::instance() && QThread::currentThread()->eventDispatcher();
    QTimer wake;
    if (sleeps)
        wake.start(std::chrono::milliseconds(5));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        if (sleeps) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

inline void spinFor(std::chrono::milliseconds duration)
{
    waitUntil([] { return false; }, duration);
}

} // namespace kv::testing
