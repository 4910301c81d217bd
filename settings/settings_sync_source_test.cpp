#include "settings/settings_sync_source.h"

#include "settings/settings_file_fake_stores.h"
#include "settings/settings_file_repository.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

using testing::FakeSettingsStores;

std::unique_ptr<SettingsSyncSource> makeSource(FakeSettingsStores& stores, int* commits = nullptr,
                                               std::function<std::optional<WallTime>(SettingsFileKey)> fileEditedAt = {})
{
    SettingsBindingSet& set = *stores.bindings;
    return std::make_unique<SettingsSyncSource>(
        set.bindings(),
        [&set, commits] {
            if (commits)
                ++*commits;
            return set.commit();
        },
        stores.settings, [&set](std::function<void()> cb) { return set.observeChanges(std::move(cb)); }, std::move(fileEditedAt));
}

TEST(SettingsSyncSource, VersionsCoverTheSyncedKeysOnly)
{
    FakeSettingsStores stores;
    auto source = makeSource(stores);
    EXPECT_EQ(source->id(), SyncSourceID::settings);
    const auto versions = source->versions();
    EXPECT_EQ(versions.size(), 104u);
    EXPECT_TRUE(versions.contains("general.launchAtLogin"));
    EXPECT_EQ(SettingsSyncSource::excludedKeys().size(), 20);
    for (const QString& excluded : SettingsSyncSource::excludedKeys()) {
        EXPECT_FALSE(versions.contains(excluded)) << excluded.toStdString();
        EXPECT_FALSE(source->payload(excluded).has_value());
    }
    const QByteArray payload = *source->payload("general.showInMenuBar");
    EXPECT_EQ(payload, "{\n  \"general\": {\n    \"showInMenuBar\": true\n  }\n}\n");
    EXPECT_EQ(versions.at("general.showInMenuBar"),
              QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(*source->payload("general.launchAtLogin"), "false");

    // The same value on two computers gives the same version; a change changes it.
    FakeSettingsStores other;
    EXPECT_EQ(makeSource(other)->versions(), versions);
    other.settings.showInMenuBar.set(false);
    EXPECT_NE(makeSource(other)->versions().at("general.showInMenuBar"), versions.at("general.showInMenuBar"));
}

TEST(SettingsSyncSource, ApplyWritesThroughBindingsAndCommitsOnce)
{
    FakeSettingsStores stores;
    int commits = 0;
    auto source = makeSource(stores, &commits);
    int changes = 0;
    auto sub = source->observeChanges([&] { ++changes; });

    FakeSettingsStores remote;
    remote.settings.windowGap.set(20);
    remote.settings.appearance.set(AppAppearance::dark);
    remote.settings.language.set(AppLanguage::german);
    remote.loginItem.setRegistered(true);
    auto remoteSource = makeSource(remote);

    SyncChanges changesIn;
    for (const char* key : {"windowManagement.gap", "appearance.theme"})
        changesIn.upserts.emplace(key, *remoteSource->payload(key));
    changesIn.upserts.emplace("general.language", QByteArray("{\"general\": {\"language\": \"de\"}}\n"));
    changesIn.upserts.emplace("general.launchAtLogin", QByteArray("true"));
    changesIn.upserts.emplace("calendar.span", QByteArray("not json"));
    changesIn.upserts.emplace("emoji.skinTone", QByteArray("{\"general\": {}}"));
    changesIn.deletions.insert("general.showInMenuBar");
    EXPECT_TRUE(source->apply(changesIn).empty());
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(stores.settings.windowGap.value(), 20);
    EXPECT_EQ(stores.settings.appearance.value(), AppAppearance::dark);
    EXPECT_EQ(stores.settings.language.value(), AppLanguage::english); // stays on this computer
    EXPECT_TRUE(stores.settings.launchAtLogin.value());
    EXPECT_TRUE(stores.settings.showInMenuBar.value()); // deletions never change a setting
    EXPECT_GT(changes, 0);
    EXPECT_FALSE(source->lastLoggedSummary().has_value());

    // Invalid values keep this computer's value; one summary for the batch.
    SyncChanges bad;
    bad.upserts.emplace("windowManagement.gap", QByteArray("{\"windowManagement\": {\"gap\": 99}}"));
    bad.upserts.emplace("emoji.gridColumns", QByteArray("{\"emoji\": {\"gridColumns\": 3}}"));
    bad.upserts.emplace("general.launchAtLogin", QByteArray("yes"));
    source->apply(bad);
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(stores.settings.windowGap.value(), 20);
    EXPECT_TRUE(stores.settings.launchAtLogin.value());
    ASSERT_TRUE(source->lastLoggedSummary().has_value());
    EXPECT_EQ(*source->lastLoggedSummary(), "settings.json: “emoji.gridColumns” has a value Kestrova can't use (+1 more)");

    SyncChanges same;
    same.upserts.emplace("general.launchAtLogin", QByteArray("true"));
    const int requests = stores.loginItem.changeRequests();
    source->apply(same);
    EXPECT_EQ(stores.loginItem.changeRequests(), requests);
}

} // namespace
} // namespace kv

#include "sync/testing/memory_sync_computer.h"

namespace kv {
namespace {

TEST(SettingsSyncSource, TwoComputersMeetThroughTheEngine)
{
    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer one(cloud, clock), two(cloud, clock);
    FakeSettingsStores first, second;
    auto a = makeSource(first);
    auto b = makeSource(second);
    testing::CountingSyncSource arriving(*b);
    one.engine.addSource(*a);
    two.engine.addSource(arriving);
    EXPECT_EQ(one.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(cloud->saves(), 104);
    EXPECT_EQ(two.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(arriving.upserts, 0); // same values, same versions

    clock.advanceBy(std::chrono::seconds(5));
    first.settings.emojiSkinTone.set(EmojiSkinTone::medium);
    first.settings.notesFolder.set(QStringLiteral("~/Elsewhere")); // stays on the first computer
    one.sync();
    EXPECT_EQ(cloud->saves(), 105);
    two.sync();
    EXPECT_EQ(arriving.upserts, 1);
    EXPECT_EQ(second.settings.emojiSkinTone.value(), EmojiSkinTone::medium);
    EXPECT_FALSE(second.settings.notesFolder->has_value());
    EXPECT_FALSE(cloud->records().contains(recordName(SyncSourceID::settings, QStringLiteral("notes.folder"))));
}

// This computer with settings.json on, and another without, meeting through the engine; the
// cloud's clock is the calendar's, as the file's modification time is.
struct SettingsFileOnTwoComputers {
    SettingsFileOnTwoComputers()
    {
        repository.start(false);
        first.engine.addSource(counting);
        second.engine.addSource(*theirs);
        first.sync();
        second.sync();
    }
    // Sets general.popToRootSeconds in the file here, as an editor saves it.
    void saveInFile(int seconds)
    {
        QFile edited(file);
        ASSERT_TRUE(edited.open(QIODevice::ReadOnly));
        QJsonObject settings = QJsonDocument::fromJson(edited.readAll()).object();
        edited.close();
        QJsonObject general = settings.value(QStringLiteral("general")).toObject();
        general.insert(QStringLiteral("popToRootSeconds"), seconds);
        settings.insert(QStringLiteral("general"), general);
        ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
        edited.write(QJsonDocument(settings).toJson());
    }

    QTemporaryDir dir;
    testing::ManualClock clock{std::chrono::time_point_cast<WallTime::duration>(std::chrono::system_clock::now())};
    testing::ManualScheduler scheduler{clock};
    FakeSettingsStores mineStores, theirsStores;
    const QString file = dir.path() + QStringLiteral("/settings.json");
    SettingsFileRepository repository{file, *mineStores.bindings, scheduler};
    std::unique_ptr<SettingsSyncSource> mine = std::make_unique<SettingsSyncSource>(
        mineStores.bindings->bindings(), [this] { return mineStores.bindings->commit(); }, mineStores.settings,
        [this](std::function<void()> cb) { return mineStores.bindings->observeChanges(std::move(cb)); },
        [this](SettingsFileKey key) { return repository.editedAt(key); }, [this] { repository.takeInUnreadEdit(); });
    testing::CountingSyncSource counting{*mine};
    std::unique_ptr<SettingsSyncSource> theirs = makeSource(theirsStores);
    std::shared_ptr<MemoryCloud> cloud = std::make_shared<MemoryCloud>();
    testing::MemorySyncComputer first{cloud, clock}, second{cloud, clock};
    // Told as the app's sync is told.
    Subscription mineTells = mine->observeChanges([this] { first.engine.noteLocalChange(SyncSourceID::settings); });
    Subscription theirsTell = theirs->observeChanges([this] { second.engine.noteLocalChange(SyncSourceID::settings); });
};

// An edit of settings.json is dated when the file was saved, not when this computer read it back:
// read late (a busy computer), it went over an edit made after it on the other computer, which
// read its own at once, and both computers ended with the earlier value. So too where a sync
// reading ran here between the save and the read-back: by the later reading that found the edit,
// the file's time had fallen outside the span it is taken in.
TEST(SettingsSyncSource, AnEditOfTheFileReadLateIsDatedWhenTheFileWasSaved)
{
    for (const bool readingBeforeReadBack : {false, true}) {
        SCOPED_TRACE(readingBeforeReadBack ? "a reading between the save and the read-back" : "read back late");
        SettingsFileOnTwoComputers rig;
        // Saved in the file here first...
        ASSERT_NO_FATAL_FAILURE(rig.saveInFile(15));
        // ... then set on the other computer, which sends it at once...
        rig.clock.advanceBy(std::chrono::seconds(10));
        rig.theirsStores.settings.popToRootTimeout.set(PopToRootTimeout::afterThirty);
        rig.second.sync();
        if (readingBeforeReadBack) {
            rig.clock.advanceBy(std::chrono::seconds(10));
            rig.first.sync();
        }
        // ... and only then read back here.
        rig.clock.advanceBy(std::chrono::seconds(10));
        rig.repository.reloadFromDisk();
        rig.first.sync();
        rig.second.sync();
        EXPECT_EQ(rig.mineStores.settings.popToRootTimeout.value(), PopToRootTimeout::afterThirty) << "the earlier edit won here";
        EXPECT_EQ(rig.theirsStores.settings.popToRootTimeout.value(), PopToRootTimeout::afterThirty) << "the earlier edit won there";

        // A value set otherwise since (arrived, or set in a window) is no longer the file's edit.
        EXPECT_FALSE(rig.repository.editedAt(SettingsFileKey::popToRootTimeout));
    }
}

// An edit saved in the file while an arrival of the same setting is applied here is this
// computer's later edit: read in by the reading that tells what the arrival was applied as, it
// was taken for the arrival and never sent, and the two computers kept different values.
TEST(SettingsSyncSource, AnEditOfTheFileSavedAsAnArrivalIsAppliedIsSent)
{
    SettingsFileOnTwoComputers rig;
    rig.theirsStores.settings.popToRootTimeout.set(PopToRootTimeout::afterThirty);
    rig.second.sync();
    rig.clock.advanceBy(std::chrono::seconds(10));
    rig.counting.afterApply = [&] { rig.saveInFile(15); };
    rig.first.sync();
    ASSERT_FALSE(rig.counting.afterApply) << "nothing arrived";
    rig.second.sync();
    EXPECT_EQ(rig.mineStores.settings.popToRootTimeout.value(), PopToRootTimeout::afterFifteen);
    EXPECT_EQ(rig.theirsStores.settings.popToRootTimeout.value(), PopToRootTimeout::afterFifteen) << "the edit here never left";
}

} // namespace
} // namespace kv
