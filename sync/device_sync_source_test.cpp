/*
 * Checks the record's JSON form, the identity kept in the store, the naming rules and the handling
 * of arrivals, then runs two computers against one in-memory cloud. The fixture tests call the
 * source directly and move a manual clock, so an hour turns only when a test says so. The last
 * test leaves those calls to the sync engines and looks at what each computer has learned.
 */
#include "sync/device_sync_source.h"

#include "sync/sync_records.h"
#include "sync/testing/memory_sync_computer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

using testing::ManualClock;
using testing::ManualScheduler;

// Builds a record with a fixed version text. The trailing Z makes the time UTC whatever the
// machine's zone, and the default time serves the tests in which the order does not matter.
SyncDevice device(const QString& id, const QString& name, const char* seen = "2026-12-17T10:00:00Z")
{
    return SyncDevice{id, name, QStringLiteral("1.4"), QDateTime::fromString(QString::fromLatin1(seen), Qt::ISODate)};
}

TEST(SyncDevice, JsonFormIsSortedWholeSecondsUtcAndStrictAboutItsKeys)
{
    const SyncDevice d = device(QStringLiteral("ABC"), QStringLiteral("Desk"));
    // The exact bytes matter because the item's version is their hash: the same record with its
    // keys in another order would count as changed.
    EXPECT_EQ(d.encoded(), QByteArray(R"({"appVersion":"1.4","id":"ABC","lastSeen":"2026-12-17T10:00:00Z","name":"Desk"})"));
    EXPECT_EQ(SyncDevice::decode(d.encoded()), d);
    // An unknown key is ignored and an empty version text is accepted, though the version key
    // itself must be there.
    EXPECT_EQ(SyncDevice::decode(R"({"appVersion":"","id":"A","lastSeen":"2026-12-17T10:00:00Z","name":"n","extra":1})")->name,
              QStringLiteral("n"));
    // The first four each lack one required key, in turn the version, the identifier, the time and
    // the name. The fifth has a time that does not parse, and the last is no JSON at all.
    for (const char* bad : {R"({"id":"A","lastSeen":"2026-12-17T10:00:00Z","name":"n"})",
                            R"({"appVersion":"","lastSeen":"2026-12-17T10:00:00Z","name":"n"})",
                            R"({"appVersion":"","id":"A","name":"n"})", R"({"appVersion":"","id":"A","lastSeen":"2026-12-17T10:00:00Z"})",
                            R"({"appVersion":"","id":"A","lastSeen":"yesterday","name":"n"})", "not json"})
        EXPECT_FALSE(SyncDevice::decode(bad)) << bad;
    // The time takes part in equality, so the same computer an hour later is a different record.
    EXPECT_NE(d, device(QStringLiteral("ABC"), QStringLiteral("Desk"), "2026-12-17T11:00:00Z"));
}

// Members are built in this order and destroyed in reverse: the store uses the directory and the
// scheduler, and the scheduler uses the clock, so the store has to come last.
struct DeviceTest : ::testing::Test {
    QTemporaryDir dir;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    CloudSyncStateStore state{dir.path(), scheduler, nullptr};
};

TEST_F(DeviceTest, TheStateMakesOneIdentifierAndKeepsItAndTheNameThroughAReset)
{
    const QString id = state.state().deviceID;
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    state.update([](CloudSyncState& s) {
        s.deviceName = QStringLiteral("Desk");
        s.devices[QStringLiteral("B")] = device(QStringLiteral("B"), QStringLiteral("Laptop"));
        s.headTag = QStringLiteral("t");
    });
    // The state must be on the disk before a second store opens the same directory; nothing in
    // this test moves the scheduler on.
    state.flush();
    CloudSyncStateStore again(dir.path(), scheduler, nullptr);
    EXPECT_EQ(again.state().deviceID, id);
    EXPECT_EQ(again.state().devices.size(), 1u);
    // A reset drops the other computers and the head tag but keeps the identifier and the name, so
    // the computer stays the same one to the others.
    again.reset();
    EXPECT_EQ(again.state().deviceID, id);
    EXPECT_EQ(again.state().deviceName, QStringLiteral("Desk"));
    EXPECT_TRUE(again.state().devices.empty());
    EXPECT_FALSE(again.state().headTag);
}

TEST_F(DeviceTest, NameComesFromTheStateThenTheSystemThenAFixedText)
{
    EXPECT_EQ(DeviceSyncSource(state, QStringLiteral(" desk-01 "), {}, clock).name().value(), QStringLiteral("desk-01"));
    EXPECT_EQ(DeviceSyncSource(state, QString(), {}, clock).name().value(), QStringLiteral("This computer"));
    // The name is read from the store when a source is built, so the next source sees "Studio"
    // although the system still says "desk-01".
    state.update([](CloudSyncState& s) { s.deviceName = QStringLiteral("Studio"); });
    EXPECT_EQ(DeviceSyncSource(state, QStringLiteral("desk-01"), {}, clock).name().value(), QStringLiteral("Studio"));
}

TEST_F(DeviceTest, RenameTrimsAndTheRecordChangesOncePerHourOrName)
{
    clock.setWallTime(WallTime(std::chrono::seconds(1'797'502'400))); // 2026-12-17, 10:13:20 UTC
    DeviceSyncSource source(state, QStringLiteral("desk"), QStringLiteral("1.4"), clock);
    int changes = 0;
    Subscription watching = source.observeChanges([&] { ++changes; });
    const QString me = state.state().deviceID;
    const auto first = source.versions();
    ASSERT_EQ(first.size(), 1u);
    // The clock stands still between the two calls, so the hash and the payload describe the same
    // record.
    EXPECT_EQ(first.at(me), sha256Hex(*source.payload(me)));
    EXPECT_TRUE(source.payload(me)->contains(R"("lastSeen":"2026-12-17T10:00:00Z")")) << source.payload(me)->constData();
    EXPECT_FALSE(source.payload(QStringLiteral("someone else")));

    // 10:13:20 plus 40 minutes is 10:53:20, still cut to 10:00. Ten minutes more make 11:03:20,
    // which is cut to 11:00 and changes the hash.
    clock.advanceBy(std::chrono::minutes(40));
    EXPECT_EQ(source.versions(), first) << "same hour, same record";
    clock.advanceBy(std::chrono::minutes(10));
    EXPECT_NE(source.versions(), first) << "a new hour, a new record";

    // The first is blank once trimmed and the second is already the name, so neither reaches the
    // observer. The count of 0 also shows that the new hour above was not announced.
    for (const QString& unchanged : {QStringLiteral(" \n "), QStringLiteral("desk")})
        source.rename(unchanged);
    EXPECT_EQ(changes, 0);
    source.rename(QStringLiteral("  Studio\n"));
    EXPECT_EQ(source.name().value(), QStringLiteral("Studio"));
    EXPECT_EQ(state.state().deviceName, QStringLiteral("Studio"));
    EXPECT_EQ(changes, 1);
}

TEST_F(DeviceTest, ApplyKeepsOthersAndTakesOnlyANameFromItsOwnRecord)
{
    DeviceSyncSource source(state, QStringLiteral("desk"), {}, clock);
    const QString me = state.state().deviceID;
    SyncChanges changes;
    // Three cases in one batch: an ordinary record, one whose inner identifier differs from its
    // key, and this computer's own record with a blank name.
    changes.upserts = {{QStringLiteral("B"), device(QStringLiteral("B"), QStringLiteral("Laptop")).encoded()},
                       {QStringLiteral("C"), device(QStringLiteral("other id"), QStringLiteral("Tower"), "2026-12-17T12:00:00Z").encoded()},
                       {me, device(me, QStringLiteral(" ")).encoded()}};
    EXPECT_TRUE(source.apply(changes).empty());
    EXPECT_EQ(source.name().value(), QStringLiteral("desk")) << "a blank name leaves ours alone";
    // Two entries, not three: our own record never joins the list of the others.
    ASSERT_EQ(source.others().value().size(), 2u);
    EXPECT_EQ(source.others().value().at(QStringLiteral("C")).name, QStringLiteral("Tower")) << "the key decides the entry";
    // Tower was seen at 12:00 and Laptop at the default 10:00, so Tower comes first.
    EXPECT_EQ(source.othersByLastSeen().front().name, QStringLiteral("Tower"));
    EXPECT_EQ(state.state().devices, source.others().value());

    // A damaged record does not remove what is known; a deletion of our own key is not ours to apply.
    changes = {};
    // The bytes for B lack required keys and do not decode, so its Laptop entry has to survive.
    changes.upserts = {{QStringLiteral("B"), "{\"id\":\"B\"}"}, {me, device(me, QStringLiteral("Renamed")).encoded()}};
    // Our own key is passed over and C is erased, which leaves B alone in the list.
    changes.deletions = {me, QStringLiteral("C")};
    EXPECT_TRUE(source.apply(changes).empty());
    EXPECT_EQ(source.name().value(), QStringLiteral("Renamed"));
    EXPECT_EQ(state.state().deviceName, QStringLiteral("Renamed"));
    EXPECT_EQ(source.others().value().size(), 1u);
    EXPECT_EQ(source.others().value().at(QStringLiteral("B")).name, QStringLiteral("Laptop"));

    state.reset();
    // Resetting the store does not tell the source; this call copies the emptied list into the
    // observable.
    source.versions();
    EXPECT_TRUE(source.others().value().empty()) << "a reset state forgets the others here too";
    EXPECT_EQ(source.name().value(), QStringLiteral("Renamed"));

    // B is put back first, since removing an unknown computer would return early and prove
    // nothing.
    source.apply(SyncChanges{{{QStringLiteral("B"), device(QStringLiteral("B"), QStringLiteral("Laptop")).encoded()}}, {}});
    source.remove(QStringLiteral("B"));
    EXPECT_TRUE(source.others().value().empty());
    EXPECT_TRUE(state.state().devices.empty());
}

TEST(DeviceSyncSourceEngine, ComputersLearnEachOtherAndARemovedOneStops)
{
    auto cloud = std::make_shared<MemoryCloud>();
    ManualClock clock;
    // The two share the cloud and the clock, but each has its own state and engine, and so its own
    // identifier.
    testing::MemorySyncComputer a(cloud, clock), b(cloud, clock);
    DeviceSyncSource deviceA(a.state, QStringLiteral("desk"), QStringLiteral("1.4"), clock);
    DeviceSyncSource deviceB(b.state, QStringLiteral("laptop"), QStringLiteral("1.4"), clock);
    a.engine.addSource(deviceA);
    b.engine.addSource(deviceB);
    // The order matters: A sends its record first, B then sends its own and reads A's, and A needs
    // a second round to find B's.
    a.sync();
    b.sync();
    a.sync();
    const QString idA = a.state.state().deviceID, idB = b.state.state().deviceID;
    // With equal identifiers each would take the other's record for its own and rename itself.
    ASSERT_NE(idA, idB);
    EXPECT_EQ(deviceA.others().value().at(idB).name, QStringLiteral("laptop"));
    EXPECT_EQ(deviceB.others().value().at(idA).name, QStringLiteral("desk"));

    // A renames itself; B hears of it.
    deviceA.rename(QStringLiteral("Studio"));
    a.sync();
    b.sync();
    EXPECT_EQ(deviceB.others().value().at(idA).name, QStringLiteral("Studio"));

    // A removes B: B's record goes from the server, and B stops with the reason.
    const QString nameB = recordName(SyncSourceID::device, idB);
    MemoryCloudDatabase server(cloud);
    // The record is deleted on the server by hand, because `remove` on the source only forgets B
    // on A's side.
    ASSERT_TRUE(server.deleteRecord(nameB, std::nullopt));
    ASSERT_TRUE(server.bumpHead());
    deviceA.remove(idB);
    const auto outcome = b.sync();
    EXPECT_EQ(outcome.stopReason, CloudSyncStopReason::removedElsewhere);
    // The deletion of B's own record does not touch B's list, so A is still in it.
    EXPECT_EQ(deviceB.others().value().count(idA), 1u) << "the removed computer keeps what it knew";

    // Turned on again, B sends its record afresh.
    clock.advanceBy(std::chrono::seconds(5));
    // The source keeps no mark of the removal: `versions` goes on offering B's record, so this
    // sync can put it back on the server.
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_TRUE(cloud->records().contains(nameB));
}

} // namespace
} // namespace kv
