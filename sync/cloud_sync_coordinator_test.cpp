#include "sync/cloud_sync_coordinator.h"

#include "sync/device_sync_source.h"

#include "platform/memory/memory_cloud_database.h"
#include "testing/event_loop.h"
#include "sync/testing/memory_sync_source.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace kv {
namespace {

using testing::ManualClock;
using testing::ManualScheduler;
using namespace std::chrono_literals;


struct Rig {
    explicit Rig(std::shared_ptr<MemoryCloud> cloud, std::optional<CloudSyncAccount> account)
        : coordinator(CloudSyncEnvironment{scheduler, clock, dir.path(),
                                           [account]() -> std::expected<std::optional<CloudSyncAccount>, QString> { return account; },
                                           [cloud](const CloudSyncAccount&) -> std::shared_ptr<CloudDatabase> {
                                               return std::make_shared<MemoryCloudDatabase>(cloud);
                                           }})
    {
        coordinator.addSource(source);
    }
    bool settled(CloudSyncStatus::Kind kind)
    {
        return kv::testing::waitUntil([&] { return coordinator.status().value().kind == kind && !coordinator.engine()->isSyncing(); }, 10s);
    }
    QTemporaryDir dir;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    testing::MemorySyncSource source;
    CloudSyncCoordinator coordinator;
};

const CloudSyncAccount kAccount{"https://dav.example.com/", "ann", "pw", "phrase"};

TEST(CloudSyncCoordinator, PassesFollowChangesInOneSecondBatchesAndThePollInterval)
{
    auto cloud = std::make_shared<MemoryCloud>();
    Rig rig(cloud, kAccount);
    rig.source.items = {{"a.md", "A"}};
    rig.coordinator.setEnabled(true);
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));
    EXPECT_EQ(cloud->records().size(), 1u);

    // Three edits within the batch make one pass, one second after the first.
    const int before = cloud->calls();
    rig.source.change("b.md", "B");
    rig.source.change("c.md", "C");
    rig.scheduler.advance(500ms);
    rig.source.change("d.md", "D");
    kv::testing::spinFor(100ms);
    EXPECT_EQ(cloud->calls(), before) << "nothing before the batch ends";
    rig.scheduler.advance(500ms);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return cloud->records().size() == 4u; }));
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));

    // The first poll after its own upload lists the records once (the head it moved itself);
    // from then on an idle poll asks for the head once.
    const int own = cloud->calls();
    rig.scheduler.advance(30s);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return cloud->calls() > own && !rig.coordinator.engine()->isSyncing(); }));
    const int idle = cloud->calls();
    rig.scheduler.advance(30s);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return cloud->calls() > idle && !rig.coordinator.engine()->isSyncing(); }));
    EXPECT_EQ(cloud->calls() - idle, 1);

    rig.coordinator.setEnabled(false);
    EXPECT_EQ(rig.coordinator.status().value().kind, CloudSyncStatus::Kind::off);
    rig.scheduler.advance(60s);
    kv::testing::spinFor(100ms);
    EXPECT_EQ(cloud->calls() - idle, 1) << "off means no polls";
}

TEST(CloudSyncCoordinator, WithoutAnAccountSyncSaysHowToSetItUp)
{
    Rig rig(std::make_shared<MemoryCloud>(), std::nullopt);
    rig.coordinator.setEnabled(true);
    EXPECT_EQ(rig.coordinator.status().value(), CloudSyncStatus::unavailableBecause(CloudSyncUnavailability::noAccount));
}

TEST(CloudSyncCoordinator, DeletedServerDataTurnsSyncOffAndSaysWhy)
{
    auto cloud = std::make_shared<MemoryCloud>();
    Rig rig(cloud, kAccount);
    rig.source.items = {{"a.md", "A"}};
    rig.coordinator.setEnabled(true);
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));
    cloud->deleteZone();
    rig.coordinator.serverMayHaveChanged();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return !rig.coordinator.isEnabled(); }));
    EXPECT_EQ(rig.coordinator.stopReason(), CloudSyncStopReason::dataDeleted);
    EXPECT_EQ(rig.source.items.size(), 1u) << "nothing here is deleted";
}

TEST(CloudSyncCoordinator, RemovingAnotherComputerDeletesItsRecordAndThatComputerTurnsSyncOff)
{
    auto cloud = std::make_shared<MemoryCloud>();
    Rig a(cloud, kAccount), b(cloud, kAccount);
    DeviceSyncSource deviceA(a.coordinator.stateStore(), QStringLiteral("desk"), QStringLiteral("1.4"), a.clock);
    DeviceSyncSource deviceB(b.coordinator.stateStore(), QStringLiteral("laptop"), QStringLiteral("1.4"), b.clock);
    EXPECT_EQ(a.coordinator.devices(), nullptr);
    a.coordinator.addSource(deviceA);
    b.coordinator.addSource(deviceB);
    EXPECT_EQ(a.coordinator.devices(), &deviceA);
    const QString idA = a.coordinator.stateStore().state().deviceID, idB = b.coordinator.stateStore().state().deviceID;
    a.coordinator.setEnabled(true);
    ASSERT_TRUE(a.settled(CloudSyncStatus::Kind::upToDate));
    b.coordinator.setEnabled(true);
    ASSERT_TRUE(b.settled(CloudSyncStatus::Kind::upToDate));
    a.coordinator.serverMayHaveChanged();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return deviceA.others().value().contains(idB) && !a.coordinator.engine()->isSyncing(); }, 10s));

    // This computer is not one of the others: asking to remove it changes nothing.
    a.coordinator.removeDevice(idA);
    a.coordinator.removeDevice(QStringLiteral("NOT-A-COMPUTER"));
    EXPECT_TRUE(deviceA.others().value().contains(idB));

    a.coordinator.removeDevice(idB);
    EXPECT_TRUE(deviceA.others().value().empty()) << "gone from the list at once";
    const QString nameB = recordName(SyncSourceID::device, idB);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return !cloud->records().contains(nameB); }, 10s));
    EXPECT_TRUE(cloud->records().contains(recordName(SyncSourceID::device, idA)));

    b.coordinator.serverMayHaveChanged();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return !b.coordinator.isEnabled(); }, 10s));
    EXPECT_EQ(b.coordinator.stopReason(), CloudSyncStopReason::removedElsewhere);
    // A keeps syncing, and B does not come back into its list.
    a.coordinator.serverMayHaveChanged();
    ASSERT_TRUE(a.settled(CloudSyncStatus::Kind::upToDate));
    EXPECT_TRUE(deviceA.others().value().empty());
}

} // namespace
} // namespace kv
