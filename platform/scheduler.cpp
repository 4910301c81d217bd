#include "platform/scheduler.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <unordered_map>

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
    for (auto& [id, timer] : d->timers)
        delete timer;
    delete d;
}

Scheduler::TaskId QtScheduler::schedule(Duration delay, std::function<void()> task)
{
    const TaskId id = ++d->nextId;
    auto* timer = new QTimer(d->context.data());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay);
    timer->setInterval(std::max<std::chrono::milliseconds>(ms, std::chrono::milliseconds(0)));
    d->timers.emplace(id, timer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, task = std::move(task)] {
        auto it = d->timers.find(id);
        if (it == d->timers.end())
            return;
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
