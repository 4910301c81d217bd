#include "ai/quick_actions/custom_quick_action_store.h"

#include "platform/async.h"
#include "platform/file_lock.h"
#include "platform/termination_signals.h"
#include "testing/event_loop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {
namespace {

CustomQuickAction action(const char* id, const char* name, double createdAt, const char* instructions = "Do it.")
{
    return {QUuid::fromString(QString::fromLatin1(id)), QString::fromUtf8(name), std::nullopt, QString::fromUtf8(instructions),
            false, createdAt};
}

constexpr const char* kA = "0F8FAD5B-D9CB-469F-A165-70867728950E";
constexpr const char* kB = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
constexpr const char* kC = "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11";

// What the store's sync hooks answered once their write has.
std::optional<bool> appliedRemote(CustomQuickActionStore& store, const CustomQuickAction& arriving)
{
    std::optional<bool> answer;
    store.applyRemote(arriving, [&answer](bool applied) { answer = applied; });
    store.waitForWrites();
    return answer;
}

std::optional<bool> removedRemote(CustomQuickActionStore& store, const QUuid& id)
{
    std::optional<bool> answer;
    store.removeRemote(id, [&answer](bool removed) { answer = removed; });
    store.waitForWrites();
    return answer;
}

struct CustomQuickActionStoreTest : ::testing::Test {
    QTemporaryDir folder;
    QByteArray file() const
    {
        QFile f(folder.filePath(QStringLiteral("quick-actions.json")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& bytes)
    {
        QFile f(folder.filePath(QStringLiteral("quick-actions.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(CustomQuickActionStoreTest, ValidationTable)
{
    using E = CustomQuickActionError;
    struct Case {
        QString name, instructions;
        std::optional<E> error;
    };
    const Case cases[] = {
        {QStringLiteral("  Pirate \n"), QStringLiteral(" Arr. "), std::nullopt},
        {QStringLiteral(" \n "), QString(), E::emptyName},
        {QStringLiteral("A") + QChar(0) + QStringLiteral("B"), QString(), E::invalidCharacter},
        {QStringLiteral("Pirate"), QStringLiteral("\n\t"), E::emptyInstructions},
    };
    for (const Case& c : cases) {
        CustomQuickAction a = action(kA, "", 1);
        a.name = c.name;
        a.instructions = c.instructions;
        a.iconSymbol = QStringLiteral("   ");
        auto result = CustomQuickActionStore::validated(a);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->name, QStringLiteral("Pirate"));
            EXPECT_EQ(result->instructions, QStringLiteral("Arr."));
            EXPECT_FALSE(result->iconSymbol);
        }
    }
    EXPECT_EQ(message(E::storageUnavailable), QStringLiteral("Kestrova couldn't save to its actions file."));
}

// Sorted keys, upper-case ids, seconds since 2001, store order by date then id text.
TEST_F(CustomQuickActionStoreTest, WritesTheFileInStoreOrderWithSortedKeys)
{
    CustomQuickActionStore store(folder.path());
    int changes = 0;
    store.onChange = [&](const auto&) { ++changes; };
    CustomQuickAction withIcon = action(kB, "Second", 5);
    withIcon.iconSymbol = QStringLiteral("star");
    ASSERT_TRUE(store.add(withIcon));
    ASSERT_TRUE(store.add(action(kA, "First", 5)));
    ASSERT_TRUE(store.add(action(kC, "Earliest", 1.5)));
    store.waitForWrites();
    ASSERT_EQ(store.actions().size(), 3u);
    EXPECT_EQ(store.actions()[0].name, QStringLiteral("Earliest"));
    EXPECT_EQ(store.actions()[1].name, QStringLiteral("First"));
    const QByteArray text = file();
    EXPECT_LT(text.indexOf("\"createdAt\": 1.5"), text.indexOf("\"id\": \"A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11\""));
    EXPECT_LT(text.indexOf("\"iconSymbol\": \"star\""), text.indexOf("\"id\": \"7C9E6679"));
    EXPECT_EQ(text.count("iconSymbol"), 1);
    EXPECT_EQ(changes, 3);
    // Saving the same list again writes nothing and tells no one.
    QFile::remove(folder.filePath(QStringLiteral("quick-actions.json")));
    ASSERT_TRUE(store.save(store.actions()));
    store.waitForWrites();
    EXPECT_TRUE(file().isEmpty());
    EXPECT_EQ(changes, 3);
    // Unknown ids neither throw nor write.
    EXPECT_TRUE(store.update(action("11111111-2222-3333-4444-555555555555", "X", 1)));
    auto removed = store.remove(QUuid::createUuid());
    ASSERT_TRUE(removed);
    EXPECT_FALSE(*removed);

    // A folder that does not exist yet is made by the first save.
    CustomQuickActionStore fresh(folder.filePath(QStringLiteral("not/yet")));
    EXPECT_FALSE(QDir(folder.filePath(QStringLiteral("not"))).exists());
    ASSERT_TRUE(fresh.add(action(kA, "First", 5)));
    fresh.waitForWrites();
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("not/yet/quick-actions.json"))));
}

TEST_F(CustomQuickActionStoreTest, ReadsLowerCaseIdsKeepsTheFirstOfTwinsAndDropsBlankElements)
{
    writeFile(R"([{"createdAt": 2, "id": "0f8fad5b-d9cb-469f-a165-70867728950e", "instructions": "a", "name": "One", "previewsResult": true, "extra": 1},
                  {"createdAt": 1, "id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "instructions": "b", "name": "Twin", "previewsResult": false},
                  {"createdAt": 3, "id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7", "instructions": " ", "name": "Blank", "previewsResult": false, "iconSymbol": null}])");
    CustomQuickActionStore store(folder.path());
    store.load();
    store.waitForWrites();
    ASSERT_EQ(store.actions().size(), 1u);
    EXPECT_EQ(store.actions()[0].name, QStringLiteral("One"));
    EXPECT_TRUE(store.isAvailable());
}

// One element without "previewsResult": unavailable, nothing replaces the file, sync refuses.
TEST_F(CustomQuickActionStoreTest, AnUnreadableFileIsNeverOverwritten)
{
    const QByteArray damaged = R"([{"createdAt": 2, "id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "instructions": "a", "name": "One"}])";
    writeFile(damaged);
    CustomQuickActionStore store(folder.path());
    bool called = false;
    store.onChange = [&](const auto&) { called = true; };
    store.reload();
    store.waitForWrites();
    EXPECT_TRUE(called);
    EXPECT_FALSE(store.isAvailable());
    EXPECT_TRUE(store.actions().empty());
    auto added = store.add(action(kB, "New", 1));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), CustomQuickActionError::storageUnavailable);
    EXPECT_EQ(file(), damaged);
    EXPECT_FALSE(store.syncSnapshot());
    EXPECT_EQ(appliedRemote(store, action(kB, "New", 1)), false);
}

// Two processes' stores over one file: each write re-reads under the lock, so neither loses
// the other's change although each saves from a list that lacks it.
TEST_F(CustomQuickActionStoreTest, TwoStoresNeverDropEachOthersChanges)
{
    CustomQuickActionStore main(folder.path()), settings(folder.path());
    ASSERT_TRUE(main.add(action(kA, "From main", 1)));
    main.waitForWrites();
    ASSERT_TRUE(settings.add(action(kB, "From settings", 2))); // settings never reloaded
    settings.waitForWrites();
    EXPECT_EQ(settings.actions().size(), 2u);
    CustomQuickAction renamed = main.actions()[0];
    renamed.name = QStringLiteral("Renamed in main");
    ASSERT_TRUE(main.update(renamed)); // main still lacks "From settings"
    main.reload();
    main.waitForWrites();
    ASSERT_EQ(main.actions().size(), 2u);
    EXPECT_EQ(main.actions()[0].name, QStringLiteral("Renamed in main"));
    EXPECT_EQ(main.actions()[1].name, QStringLiteral("From settings"));
    auto removed = settings.remove(QUuid::fromString(QString::fromLatin1(kB)));
    ASSERT_TRUE(removed && *removed);
    settings.waitForWrites();
    main.reload();
    main.waitForWrites();
    ASSERT_EQ(main.actions().size(), 1u);
    EXPECT_EQ(main.actions()[0].name, QStringLiteral("Renamed in main"));
}

// Writes `bytes` into the pipe at `path` once `returned` holds: the store's call came back
// without waiting for the file. A call that waits for it gets the bytes after a long bound
// instead, and `late` says so.
std::thread feedWhenReturned(const QString& path, const QByteArray& bytes, const std::atomic<bool>& returned, std::atomic<bool>& late)
{
    return std::thread([path, bytes, &returned, &late] {
        const QDeadlineTimer bound(std::chrono::seconds(20));
        while (!returned && !bound.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        late = !returned;
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY); // waits for the reader
        if (fd < 0)
            return;
        [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), std::size_t(bytes.size()));
        ::close(fd);
    });
}

// A file whose reads wait (a home on a network share; here a pipe nobody writes to yet) holds
// neither the read at launch nor a save: both come back at once, the list follows once the file
// answers, the save lands merged with what the file held, and whenWritten tells only then.
TEST_F(CustomQuickActionStoreTest, AFileThatKeepsItsReaderWaitingHoldsNeitherTheLoadNorASave)
{
    const QString path = folder.filePath(QStringLiteral("quick-actions.json"));
    const QByteArray other = R"([{"createdAt": 1, "id": "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11", "instructions": "x", "name": "Other", "previewsResult": false}])";
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    CustomQuickActionStore store(folder.path());
    int changes = 0;
    store.onChange = [&](const auto&) { ++changes; };

    std::atomic<bool> returned = false, late = false;
    std::thread feeder = feedWhenReturned(path, other, returned, late);
    store.load();
    returned = true;
    EXPECT_TRUE(testing::waitUntil([&] { return store.isLoaded(); }));
    feeder.join();
    EXPECT_FALSE(late) << "the read at launch waited for the file on the calling thread";
    ASSERT_EQ(store.actions().size(), 1u);
    EXPECT_EQ(changes, 1) << "the launch read tells once it brought the list";

    returned = false;
    feeder = feedWhenReturned(path, other, returned, late);
    ASSERT_TRUE(store.add(action(kA, "Mine", 2)));
    returned = true;
    ASSERT_EQ(store.actions().size(), 2u) << "the list follows the save at once";
    bool onDisk = false;
    store.whenWritten([&] { onDisk = file().contains("Mine") && file().contains("Other"); });
    EXPECT_TRUE(testing::waitUntil([&] { return onDisk; }));
    feeder.join();
    EXPECT_FALSE(late) << "the save waited for the file on the calling thread";
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(store.actions().size(), 2u);
}

// A read still waiting on the file when the store goes past its quit bound answers nobody once
// the file gives in: nothing is posted to the application object, which by then may be going
// itself.
TEST_F(CustomQuickActionStoreTest, AReadThatOutlivesItsStoreLeavesTheApplicationAlone)
{
    const QString path = folder.filePath(QStringLiteral("quick-actions.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    struct Watch final : QObject {
        std::atomic<int> posted = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall)
                ++posted;
            return false;
        }
    } watch;
    {
        CustomQuickActionStore store(folder.path());
        store.load(); // its reader waits for a writer of the pipe past the bound
    }
    QCoreApplication::instance()->installEventFilter(&watch);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY); // the reader is there
    ASSERT_GE(fd, 0);
    ASSERT_GT(::write(fd, "[]", 2), 0);
    ::close(fd);
    // The reader has let go of the pipe once a writer finds nobody at its other end.
    ASSERT_TRUE(testing::waitUntil([&] {
        const int probe = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (probe >= 0)
            ::close(probe);
        return probe < 0 && errno == ENXIO;
    }, std::chrono::seconds(30)));
    testing::spinFor(std::chrono::milliseconds(300)); // the answer, if any, was posted right after
    QCoreApplication::instance()->removeEventFilter(&watch);
    EXPECT_EQ(watch.posted, 0) << "the read's answer was posted to the application after its store went";
}

// A save still waiting on the disk as the program quits (here the file's lock, held elsewhere)
// holds the quit no longer than the quit's one bound, even once the quit's other waits have used
// it up; the write is not dropped for that: it lands as soon as the disk answers, and the quit's
// last wait knows it is still under way. The quit's span holds for good, so this runs in a
// process of its own.
TEST_F(CustomQuickActionStoreTest, AWriteStillWaitingAtAQuitTakesNoBoundOfItsOwn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto quitWhileTheWriteWaits = [this] {
        auto held = FileLock::tryLock(folder.filePath(QStringLiteral("quick-actions.json.lock")));
        if (!held)
            ::_exit(2);
        auto store = std::make_unique<CustomQuickActionStore>(folder.path());
        if (!store->add(action(kA, "Mine", 1)))
            ::_exit(3);
        quitIsUnderWay(std::chrono::seconds(60), 4);
        // An earlier wait of the quit's, for a peer that did not answer, took the whole bound.
        const QDeadlineTimer span = quitWaitDeadline(std::chrono::seconds(2));
        testing::waitUntil([&] { return span.hasExpired(); }, std::chrono::seconds(30));
        QElapsedTimer going;
        going.start();
        store.reset();
        if (going.elapsed() > 1000)
            ::_exit(5);
        if (waitForOwnThreads(QDeadlineTimer(0)))
            ::_exit(6); // the write still under way went unreported
        held->reset(); // the disk answers
        if (!testing::waitUntil([&] { return file().contains("Mine"); }, std::chrono::seconds(30)))
            ::_exit(7);
        ::_exit(waitForOwnThreads(QDeadlineTimer(std::chrono::seconds(30))) ? 0 : 8);
    };
    EXPECT_EXIT(quitWhileTheWriteWaits(), ::testing::ExitedWithCode(0), "");
}

// Saves land in the order they were made, and a write that finds the file unreadable puts the
// list back as it was, marks the store unavailable and leaves the file alone.
TEST_F(CustomQuickActionStoreTest, SavesLandInOrderAndAFailedWritePutsTheListBack)
{
    CustomQuickActionStore store(folder.path());
    store.load();
    ASSERT_TRUE(store.add(action(kA, "One", 1)));
    CustomQuickAction renamed = action(kA, "Two", 1);
    ASSERT_TRUE(store.update(renamed));
    renamed.name = QStringLiteral("Three");
    ASSERT_TRUE(store.update(renamed));
    store.waitForWrites();
    EXPECT_TRUE(file().contains("Three"));
    EXPECT_FALSE(file().contains("Two"));

    const QByteArray damaged = "{ not a list";
    writeFile(damaged);
    ASSERT_TRUE(store.add(action(kB, "Lost", 2))) << "the write has not run yet";
    EXPECT_EQ(store.actions().size(), 2u);
    store.waitForWrites();
    EXPECT_FALSE(store.isAvailable());
    ASSERT_EQ(store.actions().size(), 1u);
    EXPECT_EQ(store.actions()[0].name, QStringLiteral("Three"));
    EXPECT_EQ(file(), damaged);
}

TEST_F(CustomQuickActionStoreTest, SyncHooks)
{
    CustomQuickActionStore store(folder.path());
    EXPECT_EQ(appliedRemote(store, action(kA, "   ", 1)), true); // skipped, not a failure
    EXPECT_TRUE(store.actions().empty());
    EXPECT_EQ(appliedRemote(store, action(kA, "Remote", 1)), true);
    EXPECT_EQ(appliedRemote(store, action(kA, "Remote edited", 1)), true);
    ASSERT_EQ(store.actions().size(), 1u);
    EXPECT_EQ(store.actions()[0].name, QStringLiteral("Remote edited"));
    EXPECT_TRUE(file().contains("Remote edited"));
    EXPECT_EQ(removedRemote(store, QUuid::fromString(QString::fromLatin1(kA))), true);
    EXPECT_EQ(removedRemote(store, QUuid::fromString(QString::fromLatin1(kA))), false);
}

// A folder under a plain file cannot be made, so every write fails (also for root). Whoever
// asked hears it once the write has answered, and the list is back as the file has it.
TEST_F(CustomQuickActionStoreTest, AWriteThatFailsIsToldToWhoeverAsked)
{
    QFile blocker(folder.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CustomQuickActionStore store(folder.filePath(QStringLiteral("not-a-folder/support")));
    store.load();
    store.waitForWrites();
    ASSERT_TRUE(store.isAvailable());

    std::optional<std::expected<void, CustomQuickActionError>> added;
    ASSERT_TRUE(store.add(action(kA, "Shorten", 1), [&](auto result) { added = result; })) << "the write runs later";
    EXPECT_FALSE(added) << "not told before the write has answered";
    store.waitForWrites();
    ASSERT_TRUE(added);
    ASSERT_FALSE(*added);
    EXPECT_EQ(added->error(), CustomQuickActionError::storageUnavailable);
    EXPECT_TRUE(store.actions().empty());
    EXPECT_TRUE(store.isAvailable()) << "a file that could not be written is not an unreadable one";

    EXPECT_EQ(appliedRemote(store, action(kB, "Remote", 1)), false) << "kept for another try";
    EXPECT_TRUE(store.actions().empty());
    EXPECT_EQ(appliedRemote(store, action(kB, "   ", 1)), true) << "a refused action is dropped for good";
    // An arrival the list already holds, from a save whose write is still on its way, is only
    // stored once that write lands.
    ASSERT_TRUE(store.add(action(kC, "Mine", 1)));
    EXPECT_EQ(appliedRemote(store, action(kC, "Mine", 1)), false) << "told stored before the write it waited on failed";
    EXPECT_TRUE(store.actions().empty());

    // Nothing to write is answered at once, and as a success.
    std::optional<std::expected<void, CustomQuickActionError>> unchanged;
    ASSERT_TRUE(store.save({}, [&](auto result) { unchanged = result; }));
    ASSERT_TRUE(unchanged);
    EXPECT_TRUE(*unchanged);
}

// A stored action's edit and removal that fail on disk are told as failures too.
TEST_F(CustomQuickActionStoreTest, AFailedEditOrRemovalIsTold)
{
    writeFile(CustomQuickActionStore::encode({action(kA, "One", 1)}));
    CustomQuickActionStore store(folder.path());
    store.load();
    store.waitForWrites();
    ASSERT_EQ(store.actions().size(), 1u);
    // The file becomes a folder: it can no longer be replaced, and reads of it fail.
    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("quick-actions.json"))));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("quick-actions.json")));

    std::optional<std::expected<void, CustomQuickActionError>> updated;
    ASSERT_TRUE(store.update(action(kA, "Two", 1), [&](auto result) { updated = result; }));
    store.waitForWrites();
    ASSERT_TRUE(updated);
    EXPECT_FALSE(*updated);
    EXPECT_EQ(removedRemote(store, QUuid::fromString(QString::fromLatin1(kA))), false);
}

} // namespace
} // namespace kv
