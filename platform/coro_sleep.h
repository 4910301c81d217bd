#pragma once
// A coroutine pause on the calling thread's event loop, awaiting a single-shot timer's signal.
// QCoro's own sleepFor awaits the timer through functions of the QCoro library; this one uses
// only its header-only parts, so the program does not load the library at every start for the
// few pauses that need it.

#include <QCoroSignal>
#include <QCoroTask>
#include <QTimer>

#include <chrono>

namespace kv {

inline QCoro::Task<> sleepFor(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(&timer, &QTimer::timeout);
}

} // namespace kv
