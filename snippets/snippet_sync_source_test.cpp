// The snippet library through sync: two folders carried into step by the engine over a cloud in memory,
// and the operations against the disk (keys that could leave the folder, removals to the
// Trash, setting a file aside).
#include "snippets/snippet_sync_source.h"

#include "snippets/snippet_markdown_serializer.h"

#include "sync/testing/memory_sync_computer.h"
#include "testing/bytes_read.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThreadPool>

#include <algorithm>

#include <unistd.h>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

class SnippetSyncSourceTest : public ::testing::Test {
protected:
    struct Library {
        Library(const QString& folder, const QString& run, Scheduler& scheduler)
            : folder(folder), store(SnippetRepository(folder, run), scheduler), source(store)
        {
            QDir().mkpath(folder);
        }
        void write(const QString& name, const QByteArray& bytes) const
        {
            QFile file(folder + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        QByteArray read(const QString& name) const
        {
            QFile file(folder + u'/' + name);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
        bool exists(const QString& name) const { return QFile::exists(folder + u'/' + name); }
        QString folder;
        SnippetsStore store;
        SnippetSyncSource source;
    };

    QString folder(const char* name) const { return home.path() + u'/' + QLatin1String(name); }
    // Runs an asynchronous operation to its answer.
    template <typename T, typename Start>
    T answer(Start start)
    {
        std::optional<T> result;
        start([&](T value) { result = std::move(value); });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 10s));
        return result.value_or(T{});
    }

    testing::TemporaryHome home;
    QtScheduler scheduler;
    Library mine{folder("mine"), folder("run"), scheduler};
    Library theirs{folder("theirs"), folder("run"), scheduler};
};

const QByteArray kNote = "---\nname: \"Note\"\nkeyword: \";n\"\n---\nHello";

TEST_F(SnippetSyncSourceTest, TheEngineCarriesWholeFilesBetweenTwoFolders)
{
    mine.write(QStringLiteral("a.md"), kNote);
    mine.write(QStringLiteral("same.md"), kNote);
    mine.write(QStringLiteral("b.MD"), "---\nname: \"B\"\n---\nbee");
    mine.write(QStringLiteral(".hidden.md"), "hidden");
    mine.write(QStringLiteral("notes.txt"), "text");

    // Not started: no versions, and whatever arrives comes back to be retried.
    EXPECT_FALSE(mine.source.hasVersions());
    EXPECT_TRUE(mine.source.versions().empty());
    SyncChanges early;
    early.upserts = {{QStringLiteral("x.md"), "x"}, {QStringLiteral("../escape.md"), "x"}};
    early.deletions = {QStringLiteral("old.md"), QStringLiteral("folder/notes.md")};
    EXPECT_EQ(mine.source.apply(early), (std::set<QString>{QStringLiteral("old.md"), QStringLiteral("x.md")}));

    mine.store.start();
    theirs.store.start();
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.versions().size() == 3 && theirs.source.hasVersions(); }, 10s));
    const auto versions = mine.source.versions();
    EXPECT_EQ(versions.at(QStringLiteral("a.md")), versions.at(QStringLiteral("same.md"))) << "identical bytes, identical versions";
    EXPECT_EQ(versions.at(QStringLiteral("a.md")), QStringLiteral("71882bf43da655c6f994a78edac0e9c4abbb6fd5886fb7a4ecc6ac77abac3a54"));
    EXPECT_TRUE(versions.contains(QStringLiteral("b.MD")));

    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer first(cloud, clock), second(cloud, clock);
    testing::CountingSyncSource arriving(theirs.source);
    first.engine.addSource(mine.source);
    second.engine.addSource(arriving);
    EXPECT_EQ(first.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(cloud->saves(), 3);
    EXPECT_EQ(second.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(arriving.upserts, 3);
    ASSERT_TRUE(testing::waitUntil([&] { return theirs.store.snippets->size() == 3 && theirs.source.versions() == versions; }, 10s));
    EXPECT_EQ(theirs.read(QStringLiteral("b.MD")), mine.read(QStringLiteral("b.MD")));
    second.sync();
    EXPECT_EQ(cloud->saves(), 3) << "the received files came back as changes";

    // An edit travels as a new version of the same key.
    mine.write(QStringLiteral("a.md"), kNote + " again");
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.versions() != versions; }, 10s));
    clock.advanceBy(5s);
    first.sync();
    EXPECT_EQ(cloud->saves(), 4);
    second.sync();
    EXPECT_EQ(arriving.upserts, 4);
    ASSERT_TRUE(testing::waitUntil([&] { return theirs.read(QStringLiteral("a.md")).endsWith(" again"); }, 10s));
}

// A snippet copied into the folder keeping its file's old modification time (as a file manager
// copies, or a restore from a backup) is dated no earlier than it came: by the old time it
// would count as made before the last look at the folder, and the engine would date it by the
// folder's last change report instead, which may be another file's, told before this one came.
TEST_F(SnippetSyncSourceTest, AFileCopiedInWithAnOldModificationTimeIsDatedWhenItCame)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-5);
    mine.write(QStringLiteral("restored.md"), kNote);
    const QString path = mine.folder + QStringLiteral("/restored.md");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(before.addDays(-30), QFileDevice::FileModificationTime));
    file.close();
    const std::optional<WallTime> written = mine.source.writtenAt(QStringLiteral("restored.md"));
    ASSERT_TRUE(written);
    EXPECT_GE(*written, WallTime(std::chrono::milliseconds(before.toMSecsSinceEpoch())));
    EXPECT_LE(*written, WallTime(std::chrono::milliseconds(QDateTime::currentMSecsSinceEpoch() + 5)));

    // A file made private after it was written (as the store does with a new one) keeps the
    // time its text was written.
    mine.write(QStringLiteral("new.md"), kNote);
    const QString made = mine.folder + QStringLiteral("/new.md");
    QFile madeFile(made);
    ASSERT_TRUE(madeFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(madeFile.setFileTime(before.addSecs(-20), QFileDevice::FileModificationTime));
    madeFile.close();
    ASSERT_TRUE(QFile::setPermissions(made, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(mine.source.writtenAt(QStringLiteral("new.md")), WallTime(std::chrono::milliseconds(before.addSecs(-20).toMSecsSinceEpoch())));
}

TEST_F(SnippetSyncSourceTest, AFileDeletedRightAfterItArrivedIsDeletedOnTheOtherComputerToo)
{
    mine.write(QStringLiteral("sig.md"), kNote);
    mine.store.start();
    theirs.store.start();
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.versions().size() == 1 && theirs.source.hasVersions(); }, 10s));

    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer first(cloud, clock), second(cloud, clock);
    testing::CountingSyncSource arriving(theirs.source);
    first.engine.addSource(mine.source);
    second.engine.addSource(arriving);
    first.sync();
    // The file is removed once written, before the engine reads the folder again.
    arriving.afterApply = [&] { QFile::remove(theirs.folder + QStringLiteral("/sig.md")); };
    EXPECT_EQ(second.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_EQ(arriving.upserts, 1);
    ASSERT_FALSE(arriving.afterApply);

    clock.advanceBy(5s);
    second.sync();
    EXPECT_TRUE(cloud->records().empty()) << "the deletion reached the server";
    first.sync();
    EXPECT_TRUE(testing::waitUntil([&] { return !mine.exists(QStringLiteral("sig.md")); }, 10s));
}

// The file is saved (as an editor saves it) after the engine weighed the arrival against the
// file and before the store writes: the store leaves the save in place, and the next pass meets
// the two as a conflict, the arrival kept as a copy beside the save on both computers.
TEST_F(SnippetSyncSourceTest, AFileSavedWhileAnArrivalIsBeingWrittenIsNotWrittenOver)
{
    mine.write(QStringLiteral("sig.md"), kNote);
    mine.store.start();
    theirs.store.start();
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.versions().size() == 1 && theirs.source.hasVersions(); }, 10s));

    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer first(cloud, clock), second(cloud, clock);
    testing::CountingSyncSource arriving(theirs.source);
    first.engine.addSource(mine.source);
    second.engine.addSource(arriving);
    first.sync();
    second.sync();
    ASSERT_TRUE(testing::waitUntil([&] { return theirs.read(QStringLiteral("sig.md")) == kNote; }, 10s));

    const QByteArray mineEdited = kNote + " from mine";
    const QByteArray theirEdit = kNote + " saved there";
    mine.write(QStringLiteral("sig.md"), mineEdited);
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.versions().begin()->second == MarkdownFolderSyncSource::version(mineEdited); }, 10s));
    clock.advanceBy(5s);
    first.sync();
    clock.advanceBy(1s);
    arriving.beforeApply = [&] { theirs.write(QStringLiteral("sig.md"), theirEdit); };
    EXPECT_EQ(second.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_FALSE(arriving.beforeApply);
    EXPECT_EQ(theirs.read(QStringLiteral("sig.md")), theirEdit) << "the arrival went over the save";

    second.sync();
    ASSERT_EQ(second.state.state().conflicts.size(), 1u);
    const QString copy = second.state.state().conflicts[0].copyKey;
    EXPECT_TRUE(theirs.read(copy).contains(" from mine"));
    EXPECT_EQ(theirs.read(QStringLiteral("sig.md")), theirEdit);
    first.sync();
    EXPECT_TRUE(testing::waitUntil([&] { return mine.read(QStringLiteral("sig.md")) == theirEdit && mine.read(copy) == theirs.read(copy); }, 10s));
}

// What sync writes into the folder (an edit and a deletion from the other computer) is no change
// made here, however late the store reads its folder again: taken for one, it dated the next
// edit found here by the store's report of the write, before the edit was made, and an earlier
// edit on the other computer went over it.
TEST_F(SnippetSyncSourceTest, AnArrivalIsNoEditHereAndDatesNoLaterEdit)
{
    mine.write(QStringLiteral("a.md"), kNote);
    mine.write(QStringLiteral("gone.md"), kNote + " to be deleted");
    mine.store.start();
    theirs.store.start();
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.versions().size() == 2 && theirs.source.hasVersions(); }, 10s));

    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer first(cloud, clock), second(cloud, clock);
    first.engine.addSource(mine.source);
    second.engine.addSource(theirs.source);
    // Until the store has read its folder and every read under way has answered.
    const auto settle = [&](const std::function<bool()>& read) {
        EXPECT_TRUE(testing::waitUntil([&] { return read() && QThreadPool::globalInstance()->activeThreadCount() == 0; }, 10s));
        EXPECT_TRUE(testing::waitUntil([&] {
            QCoreApplication::sendPostedEvents();
            return QThreadPool::globalInstance()->activeThreadCount() == 0;
        }, 10s));
    };
    const auto holds = [&](const QByteArray& text) {
        return std::ranges::any_of(*theirs.store.snippets, [&](const StoredSnippet& s) { return s.snippet.text == QString::fromUtf8(text); });
    };
    first.sync();
    second.sync();
    settle([&] { return theirs.store.snippets->size() == 2; });

    // Told as the app's sync is told: by the source.
    int told = 0;
    Subscription words = theirs.source.observeChanges([&] {
        ++told;
        second.engine.noteLocalChange(SyncSourceID::snippets);
    });
    mine.write(QStringLiteral("a.md"), kNote + " from mine");
    ASSERT_TRUE(QFile::remove(mine.folder + QStringLiteral("/gone.md")));
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.versions().size() == 1; }, 10s));
    clock.advanceBy(5s);
    first.sync();
    clock.advanceBy(1s);
    second.sync();
    clock.advanceBy(1s);
    settle([&] { return theirs.store.snippets->size() == 1 && holds("Hello from mine"); });
    EXPECT_EQ(told, 0) << "sync's own write was reported as a change made here";

    clock.advanceBy(5s);
    const QByteArray edit = kNote + " edited there";
    theirs.write(QStringLiteral("a.md"), edit);
    const SyncDate made = syncDate(clock.now()) + second.state.state().serverClockOffset.value_or(0);
    second.sync();
    const auto& entries = second.state.state().ledger.entries;
    const auto entry = std::ranges::find_if(entries, [](const auto& e) { return e.second.key == QStringLiteral("a.md"); });
    ASSERT_NE(entry, entries.end());
    EXPECT_EQ(entry->second.version, MarkdownFolderSyncSource::version(edit));
    EXPECT_GE(entry->second.modifiedAt, made) << "the edit was dated " << made - entry->second.modifiedAt << " s before it was made";
}

// What sync keeps on the user's behalf (a file of this computer set aside under a new name before
// the other computer's takes its name, the losing side of an edit made on both kept as a
// "(Conflicted Copy)") is no edit made here either: reported as one once the store read its
// folder again, after sync had looked, it dated the next edit found here before it was made.
TEST_F(SnippetSyncSourceTest, WhatSyncKeepsAsideIsNoEditHereAndDatesNoLaterEdit)
{
    const QByteArray kBee = "---\nname: \"Bee\"\n---\nbee";
    mine.write(QStringLiteral("a.md"), kNote);
    mine.write(QStringLiteral("b.md"), kBee + " from mine");
    theirs.write(QStringLiteral("b.md"), kBee + " from theirs");
    mine.store.start();
    theirs.store.start();
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.versions().size() == 2 && theirs.source.versions().size() == 1; }, 10s));

    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer first(cloud, clock), second(cloud, clock);
    first.engine.addSource(mine.source);
    second.engine.addSource(theirs.source);
    const auto settle = [&](const std::function<bool()>& read) {
        EXPECT_TRUE(testing::waitUntil([&] { return read() && QThreadPool::globalInstance()->activeThreadCount() == 0; }, 10s));
        EXPECT_TRUE(testing::waitUntil([&] {
            QCoreApplication::sendPostedEvents();
            return QThreadPool::globalInstance()->activeThreadCount() == 0;
        }, 10s));
    };
    // Words are handed to the engine as the app's sync hands them; those given during a pass
    // are handed over a second after it, as a busy computer's store gives them.
    int told = 0;
    bool passing = false, heard = true;
    std::vector<int> late;
    Subscription words = theirs.source.observeChanges([&] {
        ++told;
        if (passing)
            late.push_back(told);
        else if (heard)
            second.engine.noteLocalChange(SyncSourceID::snippets);
    });
    const auto secondSyncs = [&] {
        passing = true;
        second.sync();
        passing = false;
        clock.advanceBy(1s);
        for (std::size_t i = 0; i < late.size(); ++i)
            second.engine.noteLocalChange(SyncSourceID::snippets);
        late.clear();
    };
    first.sync();
    clock.advanceBy(1s);
    secondSyncs();
    settle([&] { return theirs.store.snippets->size() == 3 && theirs.source.versions().size() == 3; });
    EXPECT_EQ(theirs.read(QStringLiteral("b-2.md")), kBee + " from theirs");
    EXPECT_EQ(told, 0) << "the file set aside was reported as a change made here";

    // Both edit one snippet before either syncs; the second computer keeps a copy of one side.
    mine.write(QStringLiteral("a.md"), kNote + " from mine");
    theirs.write(QStringLiteral("a.md"), kNote + " from theirs");
    ASSERT_TRUE(testing::waitUntil([&] {
        return mine.source.versions().at(QStringLiteral("a.md")) == MarkdownFolderSyncSource::version(kNote + " from mine")
               && theirs.source.versions().at(QStringLiteral("a.md")) == MarkdownFolderSyncSource::version(kNote + " from theirs");
    }, 10s));
    clock.advanceBy(5s);
    first.sync();
    clock.advanceBy(1s);
    settle([] { return true; });
    told = 0;
    secondSyncs();
    settle([&] { return theirs.store.snippets->size() == 4 && theirs.source.versions().size() == 4; });
    EXPECT_TRUE(std::ranges::any_of(*theirs.store.snippets, [](const StoredSnippet& s) { return s.snippet.name.endsWith(QStringLiteral(" (Conflicted Copy)")); }));
    EXPECT_EQ(told, 0) << "the conflicted copy was reported as a change made here";

    // The store's word of this edit comes after sync has read it: the edit is dated by the
    // reading, or by a word given since the last one.
    heard = false;
    clock.advanceBy(5s);
    const QByteArray edit = kBee + " edited there";
    theirs.write(QStringLiteral("b.md"), edit);
    const SyncDate made = syncDate(clock.now()) + second.state.state().serverClockOffset.value_or(0);
    second.sync();
    const auto& entries = second.state.state().ledger.entries;
    const auto entry = std::ranges::find_if(entries, [](const auto& e) { return e.second.key == QStringLiteral("b.md"); });
    ASSERT_NE(entry, entries.end());
    EXPECT_EQ(entry->second.version, MarkdownFolderSyncSource::version(edit));
    EXPECT_GE(entry->second.modifiedAt, made) << "the edit was dated " << made - entry->second.modifiedAt << " s before it was made";
}

// The store reads its folder some time after a file changes; sync, reading the disk, often finds
// the edit first. The store's word of it, coming after that reading, is no news: taken for one,
// it dated the next edit found here (on a computer whose file times do not match its clock) by
// that late word, before the edit was made.
TEST_F(SnippetSyncSourceTest, AWordOfAnEditSyncHasFoundDatesNoLaterEdit)
{
    mine.write(QStringLiteral("a.md"), kNote);
    mine.store.start();
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.versions().size() == 1; }, 10s));
    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer first(cloud, clock);
    first.engine.addSource(mine.source);
    bool heard = true;
    Subscription words = mine.source.observeChanges([&] {
        if (heard)
            first.engine.noteLocalChange(SyncSourceID::snippets);
    });
    first.sync();

    clock.advanceBy(5s);
    mine.write(QStringLiteral("a.md"), kNote + " edited");
    first.sync();
    clock.advanceBy(1s);
    ASSERT_TRUE(testing::waitUntil([&] {
        QCoreApplication::sendPostedEvents();
        return mine.source.versions().at(QStringLiteral("a.md")) == MarkdownFolderSyncSource::version(kNote + " edited")
               && QThreadPool::globalInstance()->activeThreadCount() == 0;
    }, 10s));

    // Found by sync before the store tells of it.
    heard = false;
    clock.advanceBy(5s);
    const QByteArray edit = kNote + " edited again";
    mine.write(QStringLiteral("a.md"), edit);
    const SyncDate made = syncDate(clock.now()) + first.state.state().serverClockOffset.value_or(0);
    first.sync();
    const auto& entries = first.state.state().ledger.entries;
    const auto entry = std::ranges::find_if(entries, [](const auto& e) { return e.second.key == QStringLiteral("a.md"); });
    ASSERT_NE(entry, entries.end());
    EXPECT_EQ(entry->second.version, MarkdownFolderSyncSource::version(edit));
    EXPECT_GE(entry->second.modifiedAt, made) << "the edit was dated " << made - entry->second.modifiedAt << " s before it was made";
}

TEST_F(SnippetSyncSourceTest, OperationsOnTheDiskKeepToTheFolder)
{
    mine.write(QStringLiteral("old.md"), "old");
    mine.write(QStringLiteral("notes-2.md"), "two");
    mine.store.start();
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.hasVersions(); }, 10s));

    // Keys that would leave the folder are dropped, neither written nor reported.
    SyncChanges outside;
    outside.upserts = {{QStringLiteral("../escape.md"), "x"}, {QStringLiteral("folder/notes.md"), "x"}, {QStringLiteral(".x.md"), "x"}};
    EXPECT_TRUE(answer<std::set<QString>>([&](auto done) { mine.source.applyChanges(outside, done); }).empty());
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/escape.md")));
    EXPECT_EQ(answer<std::optional<QByteArray>>([&](auto done) { mine.source.readPayload(QStringLiteral("../mine/old.md"), done); }),
              std::nullopt);

    // A write and a removal: the removed file goes to the Trash, and the library reloads.
    SyncChanges changes;
    changes.upserts = {{QStringLiteral("notes.md"), kNote}};
    changes.deletions = {QStringLiteral("old.md"), QStringLiteral("never-there.md")};
    EXPECT_TRUE(answer<std::set<QString>>([&](auto done) { mine.source.applyChanges(changes, done); }).empty());
    EXPECT_EQ(mine.read(QStringLiteral("notes.md")), kNote);
    EXPECT_FALSE(mine.exists(QStringLiteral("old.md")));
    EXPECT_TRUE(QFile::exists(home.path() + QStringLiteral("/.local/share/Trash/files/old.md")));
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.versions().contains(QStringLiteral("notes.md")); }, 10s));
    EXPECT_FALSE(mine.source.versions().contains(QStringLiteral("old.md")));
    const auto onDisk = answer<std::optional<std::map<QString, QString>>>([&](auto done) { mine.source.readVersions(done); });
    EXPECT_EQ(onDisk, mine.source.versions());

    // Setting aside takes the first free numbered name.
    EXPECT_TRUE(answer<bool>([&](auto done) { mine.source.setAside(QStringLiteral("notes.md"), done); }));
    EXPECT_EQ(mine.read(QStringLiteral("notes-3.md")), kNote);
    EXPECT_FALSE(mine.exists(QStringLiteral("notes.md")));
    EXPECT_FALSE(answer<bool>([&](auto done) { mine.source.setAside(QStringLiteral("missing.md"), done); }));
    EXPECT_EQ(answer<std::optional<QByteArray>>([&](auto done) { mine.source.readPayload(QStringLiteral("notes-3.md"), done); }),
              kNote);

    // A failed write comes back as keys to retry.
    QFile::setPermissions(mine.folder, QFile::ReadOwner | QFile::ExeOwner);
    SyncChanges refused;
    refused.upserts = {{QStringLiteral("late.md"), "late"}};
    const auto retry = answer<std::set<QString>>([&](auto done) { mine.source.applyChanges(refused, done); });
    QFile::setPermissions(mine.folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (::geteuid() != 0) { // root writes anyway
        EXPECT_EQ(retry, std::set<QString>{QStringLiteral("late.md")});
    }
}

// The losing side of a snippet edited on two computers at once becomes a snippet of its own,
// named so the user finds it and switched off, so the keyword keeps expanding the one that won;
// a file that does not read as a snippet keeps its whole text.
TEST_F(SnippetSyncSourceTest, AConflictCopyIsASnippetOfItsOwnThatDoesNotExpand)
{
    mine.write(QStringLiteral("notes.md"), kNote);
    mine.store.start();
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.hasVersions(); }, 10s));
    const QByteArray theirs = "---\nname: \"Note\"\nkeyword: \";n\"\n---\nHello from the other computer";
    const auto copy = QCoro::waitFor(mine.source.keepConflictCopyOf(QStringLiteral("notes.md"), theirs));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, QStringLiteral("Note (Conflicted Copy)"));
    EXPECT_NE(copy->key, QStringLiteral("notes.md"));
    const auto parsed = SnippetMarkdownSerializer::parse(QString::fromUtf8(mine.read(copy->key)), copy->key);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->text, QStringLiteral("Hello from the other computer"));
    EXPECT_EQ(parsed->keyword, QStringLiteral(";n"));
    EXPECT_FALSE(parsed->isEnabled);
    EXPECT_EQ(mine.read(QStringLiteral("notes.md")), kNote);

    const auto raw = QCoro::waitFor(mine.source.keepConflictCopyOf(QStringLiteral("notes.md"), "no front matter at all"));
    ASSERT_TRUE(raw);
    EXPECT_TRUE(mine.read(raw->key).contains("no front matter at all"));
}

// A file far past any snippet (a 100 MB log put in the folder) is neither read nor sent: the
// other files sync, it says why it stays here, and an arrival under its name is not written
// over it.
TEST_F(SnippetSyncSourceTest, AFileLargerThanAnySnippetIsKeptBackUnread)
{
    mine.write(QStringLiteral("a.md"), kNote);
    {
        QFile big(mine.folder + QStringLiteral("/big.md"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(qint64(100) << 20));
    }
    const qint64 before = testing::bytesReadBy();
    ASSERT_GE(before, 0);
    mine.store.start();
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.hasVersions() && !mine.source.keptBack().empty(); }, 10s));
    EXPECT_EQ(mine.source.versions().size(), 1u);
    const auto kept = mine.source.keptBack();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept.at(QStringLiteral("big.md")).startsWith(QStringLiteral("“big.md” isn't synced")));
    EXPECT_TRUE(kept.at(QStringLiteral("big.md")).contains(QLocale().formattedDataSize(SnippetRepository::kMaxSnippetFileBytes)));

    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer first(cloud, clock);
    first.engine.addSource(mine.source);
    EXPECT_EQ(first.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(cloud->records().size(), 1u);
    EXPECT_FALSE(QCoro::waitFor(mine.source.payloadFor(QStringLiteral("big.md"))));

    SyncChanges arrival;
    arrival.upserts = {{QStringLiteral("big.md"), kNote}};
    arrival.heldVersions = {{QStringLiteral("big.md"), std::nullopt}};
    EXPECT_EQ(QCoro::waitFor(mine.source.applyArrivals(arrival)), (std::set<QString>{QStringLiteral("big.md")}));
    EXPECT_EQ(QFileInfo(mine.folder + QStringLiteral("/big.md")).size(), qint64(100) << 20);
    EXPECT_LT(testing::bytesReadBy() - before, qint64(50) << 20) << "the 100 MB file was read";
}

} // namespace
} // namespace kv
