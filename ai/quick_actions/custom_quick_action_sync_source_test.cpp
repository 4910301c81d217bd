/*
 * Runs the source on real stores in temporary folders: the payload bytes, a trip between two
 * computers through a cloud in memory, files that cannot be read or written, and the search for
 * duplicates. Arrivals go either straight to the source or through whole sync passes. The set of
 * keys that comes back names what was not done and is worth another try, so an empty set means
 * applied or dropped.
 */
#include "ai/quick_actions/custom_quick_action_sync_source.h"

#include "sync/testing/memory_sync_computer.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

// The id is random, so two actions of the same name still have different keys. The fraction in the
// date lets the payload test see that it is cut off: 721692800.75 gives 22:13:20Z, where rounding
// would give 22:13:21Z.
CustomQuickAction action(const QString& name, const QString& instructions = QStringLiteral("Do it."))
{
    // 2023-11-14T22:13:20.75Z in seconds since 2001.
    return {QUuid::createUuid(), name, std::nullopt, instructions, true, 721692800.75};
}

// A sync key is the id in lower case without braces, while the payload carries the same id in
// upper case.
QString keyOf(const CustomQuickAction& a)
{
    return a.id.toString(QUuid::WithoutBraces).toLower();
}

// One computer's store and source. Members are built from top to bottom and destroyed in reverse,
// so the folder is there before the store takes its path, and the source goes before the store it
// refers to.
struct Computer {
    Computer()
    {
        store.load();
        store.waitForWrites();
    }
    QTemporaryDir folder;
    CustomQuickActionStore store{folder.path()};
    std::unique_ptr<CustomQuickActionSyncSource> source = makeCustomQuickActionSyncSource(store);
};

TEST(CustomQuickActionSyncSource, ActionsTravelAndArriveWithTheSameDigest)
{
    Computer a, b;
    CustomQuickAction tidy = *a.store.add(action(QStringLiteral("Tidy")));
    tidy.iconSymbol = QStringLiteral("sparkles");
    ASSERT_TRUE(a.store.update(tidy));
    const auto payload = a.source->payload(keyOf(tidy));
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, QByteArray(R"({"createdAt":"2023-11-14T22:13:20Z","iconSymbol":"sparkles","id":")")
                            + tidy.id.toString(QUuid::WithoutBraces).toUpper().toLatin1()
                            + R"(","instructions":"Do it.","name":"Tidy","previewsResult":true})");

    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer first(cloud, clock), second(cloud, clock);
    first.engine.addSource(*a.source);
    second.engine.addSource(*b.source);
    EXPECT_EQ(first.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(second.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_EQ(b.store.actions().size(), 1u);
    EXPECT_EQ(b.store.actions()[0].name, QStringLiteral("Tidy"));
    EXPECT_EQ(b.store.actions()[0].iconSymbol, QStringLiteral("sparkles"));
    EXPECT_EQ(b.source->versions(), a.source->versions());
    // Counted after both first passes, so the difference belongs to the idle pass alone.
    const int calls = cloud->calls();
    second.sync();
    EXPECT_EQ(cloud->calls() - calls, 1) << "an idle pass only asks for the head";

    // A deletion removes it; one of a key that is not a UUID or names nothing is dropped.
    EXPECT_TRUE(QCoro::waitFor(b.source->applyArrivals({{}, {keyOf(tidy), QStringLiteral("x"), keyOf(action(QStringLiteral("gone")))}})).empty());
    // An empty result above would also fit a deletion that was dropped by mistake, so the list
    // itself is checked too.
    EXPECT_TRUE(b.store.actions().empty());
}

TEST(CustomQuickActionSyncSource, AnUnreadableFileListsNothingAndRefusedPayloadsAreDropped)
{
    QTemporaryDir folder;
    {
        QFile f(folder.filePath(QStringLiteral("quick-actions.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ not a list");
    }
    CustomQuickActionStore broken(folder.path());
    broken.load();
    broken.waitForWrites();
    auto source = makeCustomQuickActionSyncSource(broken);
    // No value is not the same as an empty list, which would say that the actions are gone.
    EXPECT_FALSE(QCoro::waitFor(source->digests())) << "nothing is taken for deleted";
    const CustomQuickAction arriving = action(QStringLiteral("New"));
    EXPECT_EQ(QCoro::waitFor(source->applyArrivals({{{keyOf(arriving), customQuickActionSyncPayload(arriving)}}, {}})),
              std::set<QString>{keyOf(arriving)})
        << "a file that cannot be written is worth trying again";

    Computer a;
    // Refused for three reasons: a list where an object is needed, an id that is not a UUID with
    // other fields missing, and a complete action whose name is empty. The empty result means that
    // none of them is kept for another try.
    for (const QByteArray& bad : {QByteArray("[]"), QByteArray(R"({"id":"x","name":"n"})"),
                                  customQuickActionSyncPayload(action(QStringLiteral("")))})
        EXPECT_TRUE(QCoro::waitFor(a.source->applyArrivals({{{QStringLiteral("k"), bad}}, {}})).empty()) << bad.constData();
    EXPECT_TRUE(a.store.actions().empty());
}

// The actions' folder sits under a plain file, so nothing can be written there (also for root):
// an arrival, a deletion and a conflict copy are all reported as not done, and the engine brings
// the arrival once the folder can be written.
TEST(CustomQuickActionSyncSource, AnArrivalThatCannotBeWrittenIsKeptForAnotherTry)
{
    QTemporaryDir folder;
    const QString blocker = folder.filePath(QStringLiteral("support"));
    // Puts an empty plain file where the folder would be, and tells whether that worked.
    const auto block = [&blocker] {
        QFile file(blocker);
        return file.open(QIODevice::WriteOnly);
    };
    CustomQuickActionStore store(blocker);
    store.load();
    store.waitForWrites();
    auto source = makeCustomQuickActionSyncSource(store);
    // The folder is real at first, so that one action gets into the file. Then a plain file takes
    // its place while the store still holds the action in memory.
    ASSERT_TRUE(QDir(blocker).mkpath(QStringLiteral(".")));
    const CustomQuickAction here = action(QStringLiteral("Here"));
    ASSERT_TRUE(store.add(here));
    store.waitForWrites();
    ASSERT_TRUE(QFileInfo(store.filePath()).isFile());
    ASSERT_TRUE(QDir(blocker).removeRecursively());
    ASSERT_TRUE(block());

    const CustomQuickAction arriving = action(QStringLiteral("Arriving"));
    EXPECT_EQ(QCoro::waitFor(source->applyArrivals({{{keyOf(arriving), customQuickActionSyncPayload(arriving)}}, {keyOf(here)}})),
              (std::set<QString>{keyOf(arriving), keyOf(here)}));
    EXPECT_FALSE(QCoro::waitFor(source->keepConflictCopyOf(keyOf(arriving), customQuickActionSyncPayload(arriving))));
    ASSERT_EQ(store.actions().size(), 1u) << "the list is back as the file has it";
    // The arrival would have added an entry and the deletion would have taken this one away, so a
    // single entry with the old id shows that both were undone.
    EXPECT_EQ(store.actions()[0].id, here.id);

    // Through the engine: the pass that could not write keeps the item, a later one brings it.
    Computer a;
    const CustomQuickAction travelling = *a.store.add(action(QStringLiteral("Travelling")));
    a.store.waitForWrites();
    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer first(cloud, clock), second(cloud, clock);
    first.engine.addSource(*a.source);
    second.engine.addSource(*source);
    first.sync();
    second.sync();
    EXPECT_FALSE(store.action(travelling.id));
    // The test takes away the blocker but does not make the folder again; the store has to do that
    // when it writes.
    ASSERT_TRUE(QFile::remove(blocker));
    second.sync();
    EXPECT_TRUE(store.action(travelling.id));
    QFile file(store.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Travelling"));
}

TEST(CustomQuickActionSyncSource, DuplicatesHaveTheSameNameAndInstructions)
{
    Computer a;
    const CustomQuickAction same = *a.store.add(action(QStringLiteral("Tidy")));
    const CustomQuickAction other = *a.store.add(action(QStringLiteral("Tidy"), QStringLiteral("Other")));
    const CustomQuickAction incoming = action(QStringLiteral("Tidy"));
    // Both stored actions share the incoming name, but just the first shares its instructions too.
    // Its key is the answer although the ids differ.
    EXPECT_EQ(a.source->duplicates({{keyOf(incoming), customQuickActionSyncPayload(incoming)}}, {keyOf(same), keyOf(other)}),
              std::set<QString>{keyOf(same)});
}

} // namespace
} // namespace kv
