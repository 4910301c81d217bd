#include "sync/cloud_sync_coordinator.h"

#include "sync/device_sync_source.h"

#include "platform/memory/memory_cloud_database.h"
#include "testing/event_loop.h"
#include "sync/testing/memory_sync_source.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace kv {
namespace {

using testing::ManualClock;
using testing::ManualScheduler;
using namespace std::chrono_literals;


struct Rig {
    explicit Rig(std::shared_ptr<MemoryCloud> cloud, std::optional<CloudSyncAccount> account,
                 std::function<void(CloudSyncEnvironment&)> adjust = {}, SyncSourceID sourceID = SyncSourceID::notes)
        : source(sourceID), coordinator(environment(std::move(cloud), std::move(account), std::move(adjust)))
    {
        coordinator.addSource(source);
    }
    CloudSyncEnvironment environment(std::shared_ptr<MemoryCloud> cloud, std::optional<CloudSyncAccount> account,
                                     std::function<void(CloudSyncEnvironment&)> adjust)
    {
        CloudSyncEnvironment made{scheduler, clock, dir.path(),
                                  [account]() -> std::expected<std::optional<CloudSyncAccount>, QString> { return account; },
                                  [cloud](const CloudSyncAccount&) -> std::shared_ptr<CloudDatabase> {
                                      return std::make_shared<MemoryCloudDatabase>(cloud);
                                  }};
        if (adjust)
            adjust(made);
        return made;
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

// While a pass sends items (or takes them in) the counts' revision moves, once for a burst and
// a second after it began, so that the counts shown follow a long first sync as it goes.
TEST(CloudSyncCoordinator, TheCountsMoveWhileAPassSendsItems)
{
    auto cloud = std::make_shared<MemoryCloud>();
    Rig rig(cloud, kAccount);
    for (int i = 0; i < 20; ++i)
        rig.source.items[QStringLiteral("n%1.md").arg(i)] = QByteArray::number(i);
    int moves = 0;
    const Subscription counted = rig.coordinator.countsRevision().observe([&](const int&) { ++moves; });
    rig.coordinator.setEnabled(true);
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));
    EXPECT_EQ(cloud->records().size(), 20u);
    EXPECT_EQ(moves, 0) << "not before the second is up";
    rig.scheduler.advance(1s);
    EXPECT_EQ(moves, 1);
    rig.scheduler.advance(2s);
    EXPECT_EQ(moves, 1) << "nothing moved since";
}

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

// A pass that fails (the connection went halfway) is not run again at once, but an edit made
// while it ran is: it leaves with the pass right after, not a whole poll interval later, and a
// failing pass without one waits for the poll. So too an edit the pass's reading found before
// its store told of it (a store that then stays silent).
TEST(CloudSyncCoordinator, AnEditMadeWhileAPassFailsLeavesWithThePassRightAfter)
{
    auto cloud = std::make_shared<MemoryCloud>();
    Rig rig(cloud, kAccount);
    rig.source.items = {{"a.md", "A"}};
    rig.coordinator.setEnabled(true);
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));
    const CloudError gone{CloudError::Kind::network, QStringLiteral("The connection went."), {}};
    enum class Edit { none, toldWhileThePassRuns, foundByItsReading };
    bool during = false;
    Edit edit = Edit::none;
    cloud->serverClock = [&] {
        if (std::exchange(during, false)) {
            if (edit == Edit::toldWhileThePassRuns) {
                rig.source.change("b.md", "B");
                rig.scheduler.advance(CloudSyncCoordinator::kChangeBatch);
            }
            cloud->failNext(gone);
        }
        return rig.clock.now();
    };
    std::size_t records = 1;
    for (const Edit made : {Edit::none, Edit::toldWhileThePassRuns, Edit::foundByItsReading}) {
        edit = made;
        SCOPED_TRACE(int(edit));
        if (edit == Edit::foundByItsReading)
            rig.source.items.emplace("c.md", "C"); // no word of it
        // Another computer moves the head; the pass that goes to look fails right after it
        // has read the head, and the edit here is made then, its batch ending as the pass runs.
        ASSERT_TRUE(MemoryCloudDatabase(cloud).bumpHead());
        during = true;
        const int listingsBefore = cloud->listings();
        rig.scheduler.advance(30s); // the poll
        ASSERT_TRUE(kv::testing::waitUntil([&] { return !during && !rig.coordinator.engine()->isSyncing(); }, 10s));
        kv::testing::spinFor(100ms);
        if (edit == Edit::none) {
            EXPECT_EQ(rig.coordinator.status().value().kind, CloudSyncStatus::Kind::offline);
            EXPECT_EQ(cloud->listings(), listingsBefore) << "a failed pass is not run again before the poll";
            rig.scheduler.advance(30s);
            ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));
            continue;
        }
        ++records;
        EXPECT_TRUE(kv::testing::waitUntil([&] { return cloud->records().size() == records; }, 10s)) << "the edit waits for the next poll";
        EXPECT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));
    }
}

TEST(CloudSyncCoordinator, WithoutAnAccountSyncSaysHowToSetItUp)
{
    Rig rig(std::make_shared<MemoryCloud>(), std::nullopt);
    rig.coordinator.setEnabled(true);
    EXPECT_EQ(rig.coordinator.status().value(), CloudSyncStatus::unavailableBecause(CloudSyncUnavailability::noAccount));
}

// The account is read off the main thread: sync starts once the answer comes, and an answer
// that comes after sync was turned off, or asked for again, starts nothing.
TEST(CloudSyncCoordinator, TheAccountIsReadOffTheMainThreadAndALateAnswerIsDropped)
{
    std::vector<std::function<void(CloudSyncEnvironment::AccountRead)>> asked;
    Rig rig(std::make_shared<MemoryCloud>(), kAccount, [&asked](CloudSyncEnvironment& environment) {
        environment.readAccountOffMain = [&asked](std::function<void(CloudSyncEnvironment::AccountRead)> done) {
            asked.push_back(std::move(done));
        };
    });
    rig.source.items = {{"a.md", "A"}};
    rig.coordinator.setEnabled(true);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(rig.coordinator.engine()) << "the engine started before the keyring answered";
    // Turned off while the keyring reads: its answer starts nothing.
    rig.coordinator.setEnabled(false);
    asked[0](std::optional<CloudSyncAccount>(kAccount));
    EXPECT_FALSE(rig.coordinator.engine());
    // On again, and asked again before the first answer: only the newest answer counts.
    rig.coordinator.setEnabled(true);
    rig.coordinator.refresh();
    ASSERT_EQ(asked.size(), 3u);
    asked[1](std::optional<CloudSyncAccount>(kAccount));
    EXPECT_FALSE(rig.coordinator.engine());
    asked[2](std::optional<CloudSyncAccount>(kAccount));
    ASSERT_TRUE(rig.coordinator.engine());
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));
}

// A wrong passphrase is found out once per passphrase: the pane asks for a fresh status each
// time it shows, and that neither runs the key derivation again nor shows "Setting up Cloud
// Sync…"; a new passphrase is tried at once.
TEST(CloudSyncCoordinator, AWrongPassphraseIsRememberedUntilThePassphraseChanges)
{
    auto cloud = std::make_shared<MemoryCloud>();
    {
        Rig maker(cloud, kAccount);
        maker.source.items = {{"a.md", "A"}};
        maker.coordinator.setEnabled(true);
        ASSERT_TRUE(maker.settled(CloudSyncStatus::Kind::upToDate));
    }
    auto account = std::make_shared<CloudSyncAccount>(kAccount);
    account->passphrase = QStringLiteral("not the phrase");
    Rig rig(cloud, std::nullopt, [account](CloudSyncEnvironment& environment) {
        environment.readAccount = [account]() -> std::expected<std::optional<CloudSyncAccount>, QString> { return *account; };
    });
    std::vector<CloudSyncStatus> seen;
    const Subscription watching = rig.coordinator.status().observe([&](const CloudSyncStatus& status) { seen.push_back(status); });
    rig.coordinator.setEnabled(true);
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::offline));
    EXPECT_EQ(rig.coordinator.status().value().problem.message(), cloudSyncWrongPassphraseMessage());
    EXPECT_EQ(rig.coordinator.engine()->keyChecks(), 1);

    seen.clear();
    for (int shown = 0; shown < 3; ++shown) {
        rig.coordinator.refresh();
        ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::offline));
        EXPECT_EQ(rig.coordinator.engine()->keyChecks(), 0) << "the key was tried again";
    }
    for (const CloudSyncStatus& status : seen)
        EXPECT_NE(status.kind, CloudSyncStatus::Kind::syncing) << "a setting-up was announced again";
    EXPECT_EQ(rig.coordinator.status().value().problem.message(), cloudSyncWrongPassphraseMessage());
    EXPECT_TRUE(rig.source.items.empty());

    account->passphrase = kAccount.passphrase;
    rig.coordinator.refresh();
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));
    EXPECT_EQ(rig.coordinator.engine()->keyChecks(), 1);
    EXPECT_EQ(rig.source.items.size(), 1u);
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

// A record written by a newer program ends the pass with "needs update": sync stays on and what
// the page counted stays, until an update.
TEST(CloudSyncCoordinator, ANewerProgramsRecordStopsSyncButKeepsItsCounts)
{
    auto cloud = std::make_shared<MemoryCloud>();
    Rig rig(cloud, kAccount);
    rig.source.items = {{"a.md", "A"}};
    rig.coordinator.setEnabled(true);
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));
    const auto counted = rig.coordinator.counts();
    ASSERT_EQ(counted.at(SyncCategory::notes), (std::pair{1, 1}));

    const auto records = cloud->records();
    ASSERT_FALSE(records.empty());
    QJsonObject body = QJsonDocument::fromJson(records.begin()->second.body).object();
    body["schemaVersion"] = 2;
    MemoryCloudDatabase writer(cloud);
    ASSERT_TRUE(writer.saveRecord({records.begin()->first, QJsonDocument(body).toJson(QJsonDocument::Compact), std::nullopt, {}},
                                  records.begin()->second.tag));
    rig.coordinator.serverMayHaveChanged();
    ASSERT_TRUE(kv::testing::waitUntil([&] {
        return rig.coordinator.status().value().kind == CloudSyncStatus::Kind::needsUpdate && !rig.coordinator.engine();
    }, 10s));
    EXPECT_TRUE(rig.coordinator.isEnabled());
    EXPECT_EQ(rig.coordinator.counts(), counted);

    rig.coordinator.setEnabled(false);
    EXPECT_TRUE(rig.coordinator.counts().empty());
}

// The page counts the nine kinds of items one by one, an empty kind as none of either; settings
// are not items to count, those of the settings categories (appearance, window layouts,
// dictation) nor those filed under a kind of items (how long chats are kept, the AI
// instructions), which would show chats to someone who has none.
TEST(CloudSyncCoordinator, CountsEveryCountableCategoryAndNoOther)
{
    auto cloud = std::make_shared<MemoryCloud>();
    Rig rig(cloud, kAccount, {}, SyncSourceID::settings);
    rig.source.items = {{"appearance.theme", "\"dark\""}, {"windowManagement.rooms", "[]"}, {"ai.retentionDays", "30"},
                        {"ai.systemPrompt", "\"Be brief.\""}};
    rig.coordinator.setEnabled(true);
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));
    ASSERT_EQ(cloud->records().size(), 4u);

    using C = SyncCategory;
    const std::map<SyncCategory, std::pair<int, int>> expected{
        {C::aiCommands, {0, 0}}, {C::aiChats, {0, 0}},         {C::mcpServers, {0, 0}}, {C::quicklinks, {0, 0}},
        {C::notes, {0, 0}},      {C::snippets, {0, 0}},        {C::clipboardText, {0, 0}}, {C::clipboardImages, {0, 0}},
        {C::extensions, {0, 0}},
    };
    EXPECT_EQ(rig.coordinator.counts(), expected);
}

// Deleting the server's data: a failure says so and keeps sync running; a success turns sync
// off and leaves every item here.
TEST(CloudSyncCoordinator, DeletingTheServerDataSaysWhenItFailedAndOtherwiseTurnsSyncOff)
{
    auto cloud = std::make_shared<MemoryCloud>();
    Rig rig(cloud, kAccount);
    rig.source.items = {{"a.md", "A"}};
    rig.coordinator.setEnabled(true);
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));

    std::optional<std::optional<QString>> answer;
    cloud->failNext(CloudError{CloudError::Kind::busy, QStringLiteral("The sync server is busy."), {}});
    rig.coordinator.deleteCloudData([&](std::optional<QString> problem) { answer = problem; });
    ASSERT_TRUE(kv::testing::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QStringLiteral("Couldn't delete the sync server data. Try again later. The sync server is busy."));
    EXPECT_TRUE(rig.coordinator.isEnabled());
    EXPECT_EQ(cloud->records().size(), 1u);

    answer.reset();
    rig.coordinator.deleteCloudData([&](std::optional<QString> problem) { answer = problem; });
    ASSERT_TRUE(kv::testing::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_FALSE(rig.coordinator.isEnabled());
    EXPECT_TRUE(cloud->records().empty());
    EXPECT_EQ(rig.source.items.size(), 1u) << "nothing here is deleted";
}

TEST(CloudSyncCoordinator, RemovingAnotherComputerDeletesItsRecordAndThatComputerTurnsSyncOff)
{
    auto cloud = std::make_shared<MemoryCloud>();
    Rig a(cloud, kAccount), b(cloud, kAccount);
    // The server's clock is hours ahead of both: the removal is dated by it, as edits are.
    cloud->serverClock = [&a] { return a.clock.now() + 3h; };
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

    // The server is out of reach for the removal's first pass: it waits in the ledger, dated.
    cloud->failNext(CloudError{CloudError::Kind::network, QStringLiteral("The connection went."), {}});
    a.coordinator.removeDevice(idB);
    EXPECT_TRUE(deviceA.others().value().empty()) << "gone from the list at once";
    ASSERT_TRUE(a.settled(CloudSyncStatus::Kind::offline));
    const QString nameB = recordName(SyncSourceID::device, idB);
    ASSERT_TRUE(a.coordinator.stateStore().state().ledger.entries.contains(nameB));
    EXPECT_NEAR(a.coordinator.stateStore().state().ledger.entries.at(nameB).modifiedAt, syncDate(a.clock.now() + 3h), 5);
    a.coordinator.serverMayHaveChanged();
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

// Turning sync off forgets what it knew of the server and of the other computers, keeps this
// computer's identity, and leaves the items and the server's records alone.
TEST(CloudSyncCoordinator, TurningSyncOffForgetsTheLedgerAndTheOtherComputers)
{
    auto cloud = std::make_shared<MemoryCloud>();
    Rig a(cloud, kAccount), b(cloud, kAccount);
    DeviceSyncSource deviceA(a.coordinator.stateStore(), QStringLiteral("desk"), QStringLiteral("1.4"), a.clock);
    DeviceSyncSource deviceB(b.coordinator.stateStore(), QStringLiteral("laptop"), QStringLiteral("1.4"), b.clock);
    a.coordinator.addSource(deviceA);
    b.coordinator.addSource(deviceB);
    a.source.items = {{"a.md", "from A"}};
    b.coordinator.setEnabled(true);
    ASSERT_TRUE(b.settled(CloudSyncStatus::Kind::upToDate));
    a.coordinator.setEnabled(true);
    ASSERT_TRUE(a.settled(CloudSyncStatus::Kind::upToDate));
    ASSERT_FALSE(deviceA.others().value().empty());
    const QString id = a.coordinator.stateStore().state().deviceID;
    const auto records = cloud->records().size();

    a.coordinator.setEnabled(false);
    EXPECT_EQ(a.coordinator.status().value(), CloudSyncStatus::off());
    EXPECT_TRUE(deviceA.others().value().empty());
    const CloudSyncState& state = a.coordinator.stateStore().state();
    EXPECT_TRUE(state.ledger.entries.empty());
    EXPECT_TRUE(state.devices.empty());
    EXPECT_FALSE(state.headTag);
    EXPECT_EQ(state.deviceID, id);
    EXPECT_EQ(a.source.items.size(), 1u);
    EXPECT_EQ(cloud->records().size(), records);

    // Turned on again it joins afresh and learns the others anew.
    a.coordinator.setEnabled(true);
    ASSERT_TRUE(a.settled(CloudSyncStatus::Kind::upToDate));
    EXPECT_FALSE(deviceA.others().value().empty());
    EXPECT_EQ(a.coordinator.stateStore().state().deviceID, id);
}

// Changes no observation caught (the store's files edited behind its back) still travel:
// every source is read again every fifteen minutes, however long the poll interval.
TEST(CloudSyncCoordinator, EverySourceIsReadAgainEveryFifteenMinutes)
{
    auto cloud = std::make_shared<MemoryCloud>();
    Rig rig(cloud, kAccount, [](CloudSyncEnvironment& environment) { environment.pollInterval = std::chrono::hours(2); });
    rig.source.items = {{"a.md", "A"}};
    rig.coordinator.setEnabled(true);
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));
    ASSERT_EQ(cloud->records().size(), 1u);

    rig.source.items["b.md"] = "B"; // unobserved
    rig.scheduler.advance(CloudSyncCoordinator::kRefreshInterval - 1s);
    kv::testing::spinFor(100ms);
    EXPECT_EQ(cloud->records().size(), 1u) << "nothing before the quarter hour";
    rig.scheduler.advance(1s);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return cloud->records().size() == 2u; }, 10s));
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));

    // And again a quarter of an hour later.
    rig.source.items["c.md"] = "C";
    rig.scheduler.advance(CloudSyncCoordinator::kRefreshInterval);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return cloud->records().size() == 3u; }, 10s));
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));

    rig.coordinator.setEnabled(false);
    rig.source.items["d.md"] = "D";
    rig.scheduler.advance(CloudSyncCoordinator::kRefreshInterval);
    kv::testing::spinFor(100ms);
    EXPECT_EQ(cloud->records().size(), 3u) << "no refresh while off";
}

// The notes folder moves: its files are a different set, and the old folder's notes on the
// server are neither deleted nor lost: both sides are merged as on a first join.
TEST(CloudSyncCoordinator, AMovedFolderJoinsAfreshInsteadOfDeletingTheOldFoldersItems)
{
    auto cloud = std::make_shared<MemoryCloud>();
    auto folder = std::make_shared<std::optional<QString>>(QStringLiteral("/home/ann/Notes"));
    auto moved = std::make_shared<ObserverList<>>();
    Rig rig(cloud, kAccount, [folder, moved](CloudSyncEnvironment& environment) {
        environment.folders = {{SyncCategory::notes, [folder] { return *folder; }}};
        environment.observeFolders = [moved](std::function<void()> callback) { return moved->add([callback] { callback(); }); };
    });
    rig.source.items = {{"a.md", "A"}, {"b.md", "B"}};
    rig.coordinator.setEnabled(true);
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));
    ASSERT_EQ(cloud->records().size(), 2u);

    // The same folder set again is no move: the ledger keeps what it knows.
    moved->notify();
    EXPECT_TRUE(rig.coordinator.stateStore().state().ledger.joined.contains(SyncCategory::notes));
    EXPECT_EQ(rig.coordinator.stateStore().state().ledger.entries.size(), 2u);

    // The new folder holds one note of its own and another "a.md".
    *folder = QStringLiteral("/mnt/shared/Notes");
    rig.source.items = {{"a.md", "A elsewhere"}, {"c.md", "C"}};
    moved->notify();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return cloud->records().size() == 4u && rig.source.items.size() == 4u; }, 10s));
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));
    EXPECT_EQ(rig.source.items.at("b.md"), "B") << "the server's note arrives in the new folder";
    EXPECT_TRUE(rig.source.items.contains("c.md"));
    EXPECT_EQ(rig.source.items.at("a.md (This Mac)"), "A elsewhere") << "a differing local note is kept as a copy";
    EXPECT_EQ(rig.source.items.at("a.md"), "A");
    EXPECT_TRUE(cloud->records().contains(recordName(SyncSourceID::notes, "c.md")));
}

// The clipboard database was made anew while sync was off: at the next start both clipboard
// categories join afresh, so the old entries on the server come back instead of being deleted.
TEST(CloudSyncCoordinator, ARebuiltClipboardDatabaseJoinsAfreshAtTheNextStart)
{
    auto cloud = std::make_shared<MemoryCloud>();
    auto rebuilt = std::make_shared<bool>(false);
    Rig rig(
        cloud, kAccount,
        [rebuilt](CloudSyncEnvironment& environment) {
            environment.takeClipboardRebuild = [rebuilt] { return std::exchange(*rebuilt, false); };
        },
        SyncSourceID::clipboardText);
    rig.source.items = {{"k1", "one"}};
    rig.coordinator.setEnabled(true);
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));
    rig.coordinator.setEnabled(false);

    rig.source.items = {{"k2", "two"}};
    *rebuilt = true;
    rig.coordinator.setEnabled(true);
    EXPECT_FALSE(*rebuilt) << "the flag is taken";
    ASSERT_TRUE(kv::testing::waitUntil([&] { return cloud->records().size() == 2u && rig.source.items.size() == 2u; }, 10s));
    ASSERT_TRUE(rig.settled(CloudSyncStatus::Kind::upToDate));
    EXPECT_EQ(rig.source.items.at("k1"), "one");
}

} // namespace
} // namespace kv
