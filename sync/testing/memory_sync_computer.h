#pragma once
// For tests: one computer taking part in sync over a cloud in memory, with its own state
// folder and a manual clock, so that a source's items can travel between two computers through
// the real engine.

#include "platform/memory/memory_cloud_database.h"
#include "sync/sync_engine.h"
#include "testing/manual_clock.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <memory>

namespace kv::testing {

struct MemorySyncComputer {
    MemorySyncComputer(std::shared_ptr<MemoryCloud> cloud, ManualClock& clock, QByteArray passphrase = "pass phrase")
        : scheduler(clock), state(dir.path(), scheduler, nullptr),
          engine(std::make_shared<MemoryCloudDatabase>(std::move(cloud)), std::move(passphrase), state, clock, [](SyncCategory) { return true; })
    {
    }
    CloudSyncEngine::Outcome sync() { return QCoro::waitFor(engine.syncOnce()); }

    QTemporaryDir dir;
    ManualScheduler scheduler;
    CloudSyncStateStore state;
    CloudSyncEngine engine;
};

} // namespace kv::testing
