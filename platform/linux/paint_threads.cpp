#include "platform/paint_threads.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <memory>

namespace kv {

namespace {

// The segments of a window about 500 lines tall, the expanded palette's and the first-run
// window's (the engine cuts a fill into one segment per 64 lines).
constexpr int kPaintSegments = 8;
// How long a thread waits for the others to start: each holds its thread so that the next task
// gets a new one rather than the one just freed; a pool busy with other work lets it go sooner.
constexpr int kGatherMs = 50;

struct Gathering {
    QMutex mutex;
    QWaitCondition arrived;
    int count = 0;
};

} // namespace

std::function<void()> paintThreadStarter(int idleMs)
{
    // Set before the threads exist: each waits for work as long as the pool says when it starts
    // to wait.
    QThreadPool::globalInstance()->setExpiryTimeout(idleMs);
    return [] {
        QThreadPool* shared = QThreadPool::globalInstance();
        const int wanted = std::min(kPaintSegments, shared->maxThreadCount());
        if (wanted < 2)
            return;
        auto gathering = std::make_shared<Gathering>();
        for (int i = 0; i < wanted; ++i)
            shared->start([gathering, wanted] {
                QMutexLocker lock(&gathering->mutex);
                ++gathering->count;
                gathering->arrived.wakeAll();
                const QDeadlineTimer deadline(kGatherMs);
                while (gathering->count < wanted && !deadline.hasExpired())
                    gathering->arrived.wait(&gathering->mutex, deadline);
            });
    };
}

void startPaintThreadsInBackground(QThreadPool& from, int idleMs) { from.start(paintThreadStarter(idleMs)); }

} // namespace kv
