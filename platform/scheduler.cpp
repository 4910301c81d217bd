#include "platform/scheduler.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>
#include <unordered_map>
#include <utility>

namespace kv {

struct QtScheduler::Impl {
    QPointer<QObject> context;
    QObject ownContext;
    TaskId nextId = 0;
    std::unordered_map<TaskId, QTimer*> timers;
};

QtScheduler::QtScheduler(QObject* context) : d(new Impl)
{
    d->context = context ? context : &d->ownContext;
}

QtScheduler::~QtScheduler()
{
    // Dropping a pending task may cancel others of this scheduler (a read holding the task of
    // its own time limit): the table is taken first, so those cancels find nothing to change.
    while (!d->timers.empty()) {
        const std::unordered_map<TaskId, QTimer*> pending = std::exchange(d->timers, {});
        for (const auto& [id, timer] : pending)
            delete timer;
    }
    delete d;
}

Scheduler::TaskId QtScheduler::schedule(Duration delay, std::function<void()> task)
{
    const TaskId id = ++d->nextId;
    auto* timer = new QTimer(d->context.data());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // A Qt timer counts in int milliseconds (about 24.8 days): a longer delay, such as a
    // monthly reminder, runs as several turns of the timer up to one deadline.
    const auto deadline = std::chrono::steady_clock::now() + delay;
    const auto nextInterval = [deadline] {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return std::clamp<std::chrono::milliseconds>(left, std::chrono::milliseconds(0),
                                                     std::chrono::milliseconds(std::numeric_limits<int>::max()));
    };
    timer->setInterval(nextInterval());
    d->timers.emplace(id, timer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, deadline, nextInterval, task = std::move(task)] {
        auto it = d->timers.find(id);
        if (it == d->timers.end())
            return;
        if (std::chrono::steady_clock::now() < deadline && nextInterval().count() > 0) {
            it->second->setInterval(nextInterval());
            it->second->start();
            return;
        }
        QTimer* fired = it->second;
        d->timers.erase(it);
        fired->deleteLater();
        task();
    });
    timer->start();
    return id;
}

void QtScheduler::cancel(TaskId id)
{
    auto it = d->timers.find(id);
    if (it == d->timers.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    d->timers.erase(it);
}

} // namespace kv
