// Notes carried between two folders by the sync engine over a cloud in memory: whole texts keyed by file
// name, edits as new versions, deletions to the Trash, and the open note's unsaved text kept.
#include "notes/note_sync_source.h"

#include "sync/testing/memory_sync_computer.h"
#include "testing/bytes_read.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QCoroTask>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

QString madeFolder(const QString& path)
{
    QDir().mkpath(path);
    return path;
}

struct Computer {
    static std::expected<void, QString> removeFile(const QString& file)
    {
        QFile::remove(file); // the test's Trash
        return {};
    }
    Computer(const QString& path, Scheduler& scheduler, NotesRepository::TrashOperation trash = removeFile)
        : folder(madeFolder(path)), store(NotesRepository(folder, {}, std::move(trash)), scheduler, [] { return std::nullopt; },
                                          [](const auto&) {}),
          source(store)
    {
    }
    void write(const QString& name, const QByteArray& bytes)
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
    bool load()
    {
        bool done = false;
        store.load(std::nullopt, [&](bool) { done = true; });
        return testing::waitUntil([&] { return done; });
    }
    QString folder;
    NotesStore store;
    NoteSyncSource source;
};

class NoteSyncSourceTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    testing::ManualClock m_clock;
    testing::ManualScheduler m_scheduler{m_clock};
    Computer mine{m_dir.path() + QStringLiteral("/mine"), m_scheduler};
    Computer theirs{m_dir.path() + QStringLiteral("/theirs"), m_scheduler};
};

TEST_F(NoteSyncSourceTest, TheEngineCarriesNotesBetweenTwoFolders)
{
    mine.write(QStringLiteral("Groceries.md"), "- milk");
    mine.write(QStringLiteral("Plan.MD"), "# Plan");
    mine.write(QStringLiteral(".hidden.md"), "hidden");
    ASSERT_TRUE(mine.load());
    ASSERT_TRUE(theirs.load());
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.versions().size() == 2 && theirs.source.hasVersions(); }));
    EXPECT_EQ(mine.source.versions().at(QStringLiteral("Groceries.md")), NoteSyncSource::version("- milk"));

    auto cloud = std::make_shared<MemoryCloud>();
    testing::MemorySyncComputer first(cloud, m_clock), second(cloud, m_clock);
    testing::CountingSyncSource arriving(theirs.source);
    first.engine.addSource(mine.source);
    second.engine.addSource(arriving);
    EXPECT_EQ(first.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(cloud->saves(), 2);
    EXPECT_EQ(second.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(arriving.upserts, 2);
    ASSERT_TRUE(testing::waitUntil([&] { return theirs.source.versions() == mine.source.versions(); }));
    EXPECT_EQ(theirs.read(QStringLiteral("Plan.MD")), QByteArray("# Plan"));

    // Bad keys and text that is not UTF-8 are never written; the rest of the batch is.
    std::set<QString> left{QStringLiteral("x")};
    SyncChanges odd;
    odd.upserts = {{QStringLiteral("../escape.md"), "x"}, {QStringLiteral("Bad.md"), "\xff"}, {QStringLiteral("Good.md"), "ok"}};
    odd.deletions = {QStringLiteral("Groceries.md")};
    theirs.source.applyChanges(odd, [&](std::set<QString> keys) { left = std::move(keys); });
    ASSERT_TRUE(testing::waitUntil([&] { return left.empty(); }));
    EXPECT_EQ(theirs.read(QStringLiteral("Good.md")), QByteArray("ok"));
    EXPECT_FALSE(QFile::exists(theirs.folder + QStringLiteral("/Bad.md")));
    EXPECT_FALSE(QFile::exists(theirs.folder + QStringLiteral("/Groceries.md")));
    EXPECT_FALSE(QFile::exists(m_dir.path() + QStringLiteral("/escape.md")));
}

// A batch the notes could not take comes back whole, with the names that cannot travel and
// the text that is not UTF-8, so the engine keeps all of it for the next try.
TEST_F(NoteSyncSourceTest, ABatchTheNotesCouldNotTakeComesBackWhole)
{
    Computer stuck(m_dir.path() + QStringLiteral("/stuck"), m_scheduler,
                   [](const QString&) -> std::expected<void, QString> { return std::unexpected(QStringLiteral("no Trash here")); });
    stuck.write(QStringLiteral("Old.md"), "old");
    ASSERT_TRUE(stuck.load());
    SyncChanges batch;
    batch.upserts = {{QStringLiteral("../escape.md"), "x"}, {QStringLiteral("Bad.md"), "\xff"}, {QStringLiteral("Good.md"), "ok"}};
    batch.deletions = {QStringLiteral("Old.md"), QStringLiteral(".hidden.md")};
    EXPECT_EQ(QCoro::waitFor(stuck.source.applyArrivals(batch)), batch.keys());
    EXPECT_EQ(stuck.read(QStringLiteral("Old.md")), QByteArray("old"));
}

// Each arrival comes with the version the engine weighed it against: a note saved since (or
// made, where there was none) is left as it is and comes back alone; the rest of the batch is
// written.
TEST_F(NoteSyncSourceTest, ANoteChangedSinceTheEngineWeighedItIsLeftAndComesBackAlone)
{
    mine.write(QStringLiteral("Edited.md"), "saved here meanwhile");
    mine.write(QStringLiteral("Kept.md"), "as weighed");
    mine.write(QStringLiteral("Appeared.md"), "made here meanwhile");
    mine.write(QStringLiteral("Gone.md"), "changed before its deletion");
    ASSERT_TRUE(mine.load());
    SyncChanges batch;
    batch.upserts = {{QStringLiteral("Edited.md"), "arrival"},
                     {QStringLiteral("Kept.md"), "arrival"},
                     {QStringLiteral("New.md"), "arrival"},
                     {QStringLiteral("Appeared.md"), "arrival"}};
    batch.deletions = {QStringLiteral("Gone.md")};
    batch.heldVersions = {{QStringLiteral("Edited.md"), NoteSyncSource::version("as weighed")},
                          {QStringLiteral("Kept.md"), NoteSyncSource::version("as weighed")},
                          {QStringLiteral("New.md"), std::nullopt},
                          {QStringLiteral("Appeared.md"), std::nullopt},
                          {QStringLiteral("Gone.md"), NoteSyncSource::version("old")}};
    EXPECT_EQ(QCoro::waitFor(mine.source.applyArrivals(batch)),
              (std::set<QString>{QStringLiteral("Appeared.md"), QStringLiteral("Edited.md"), QStringLiteral("Gone.md")}));
    EXPECT_EQ(mine.read(QStringLiteral("Edited.md")), QByteArray("saved here meanwhile"));
    EXPECT_EQ(mine.read(QStringLiteral("Appeared.md")), QByteArray("made here meanwhile"));
    EXPECT_EQ(mine.read(QStringLiteral("Gone.md")), QByteArray("changed before its deletion"));
    EXPECT_EQ(mine.read(QStringLiteral("Kept.md")), QByteArray("arrival"));
    EXPECT_EQ(mine.read(QStringLiteral("New.md")), QByteArray("arrival"));
}

TEST_F(NoteSyncSourceTest, ANoteDeletedRightAfterItArrivedIsDeletedOnTheOtherComputerToo)
{
    mine.write(QStringLiteral("Sig.md"), "signature");
    ASSERT_TRUE(mine.load());
    ASSERT_TRUE(theirs.load());
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.versions().size() == 1 && theirs.source.hasVersions(); }));

    auto cloud = std::make_shared<MemoryCloud>();
    testing::MemorySyncComputer first(cloud, m_clock), second(cloud, m_clock);
    testing::CountingSyncSource arriving(theirs.source);
    first.engine.addSource(mine.source);
    second.engine.addSource(arriving);
    first.sync();
    // The file is removed once written, before the engine reads the folder again.
    arriving.afterApply = [&] { QFile::remove(theirs.folder + QStringLiteral("/Sig.md")); };
    EXPECT_EQ(second.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_EQ(arriving.upserts, 1);
    ASSERT_FALSE(arriving.afterApply);

    m_clock.advanceBy(5s);
    second.sync();
    EXPECT_TRUE(cloud->records().empty()) << "the deletion reached the server";
    first.sync();
    EXPECT_TRUE(testing::waitUntil([&] { return !QFile::exists(mine.folder + QStringLiteral("/Sig.md")); }));
}

TEST_F(NoteSyncSourceTest, UnsavedTypingIsNeverOverwrittenAndALocalCopyCanBeKept)
{
    mine.write(QStringLiteral("Open.md"), "disk");
    ASSERT_TRUE(mine.load());
    ASSERT_EQ(mine.store.activeID.value(), NoteID{QStringLiteral("Open.md")});
    mine.store.updateSource(QStringLiteral("typing"));
    bool done = false;
    SyncChanges remote;
    remote.upserts = {{QStringLiteral("Open.md"), "remote"}};
    mine.source.applyChanges(remote, [&](std::set<QString>) { done = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    EXPECT_EQ(mine.store.source.value(), QStringLiteral("typing"));
    m_scheduler.advance(NotesStore::kSaveDelay);
    ASSERT_TRUE(testing::waitUntil([&] { return mine.read(QStringLiteral("Open.md")) == "typing"; }));

    bool kept = false;
    mine.source.setAside(QStringLiteral("Open.md"), [&](bool did) { kept = did; });
    ASSERT_TRUE(testing::waitUntil([&] { return kept; }));
    EXPECT_EQ(mine.read(QStringLiteral("Open (This Computer).md")), QByteArray("typing"));
    EXPECT_EQ(mine.store.activeID.value(), NoteID{QStringLiteral("Open (This Computer).md")});
}

// The losing side of a note edited on two computers at once becomes a note of its own beside
// the original, under a name the clash rule keeps free.
TEST_F(NoteSyncSourceTest, AConflictCopyIsANoteOfItsOwnBesideTheOriginal)
{
    mine.write(QStringLiteral("Plan.md"), "mine");
    const auto first = QCoro::waitFor(mine.source.keepConflictCopyOf(QStringLiteral("Plan.md"), "theirs"));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (SyncConflictCopy{QStringLiteral("Plan (Conflicted Copy).md"), QStringLiteral("Plan (Conflicted Copy)")}));
    const auto second = QCoro::waitFor(mine.source.keepConflictCopyOf(QStringLiteral("Plan.md"), "theirs again"));
    ASSERT_TRUE(second);
    EXPECT_NE(second->key, first->key);
    EXPECT_EQ(mine.read(first->key), QByteArray("theirs"));
    EXPECT_EQ(mine.read(second->key), QByteArray("theirs again"));
    EXPECT_EQ(mine.read(QStringLiteral("Plan.md")), QByteArray("mine"));
    EXPECT_FALSE(QCoro::waitFor(mine.source.keepConflictCopyOf(QStringLiteral("../Plan.md"), "outside")));
}

// The notes sync keeps on the user's behalf (the losing side of a conflict, a note of this
// computer moved aside for an arrival) are no change made here: the source takes them in without
// a word, which would date the next edit found here early. A note the user makes is still told.
TEST_F(NoteSyncSourceTest, NotesSyncKeepsAsideAreTakenInWithoutAWord)
{
    mine.write(QStringLiteral("Plan.md"), "mine");
    mine.write(QStringLiteral("Trip.md"), "trip");
    ASSERT_TRUE(mine.load());
    ASSERT_TRUE(testing::waitUntil([&] { return mine.source.versions().size() == 2; }));
    int told = 0;
    Subscription words = mine.source.observeChanges([&] { ++told; });
    const auto copy = QCoro::waitFor(mine.source.keepConflictCopyOf(QStringLiteral("Plan.md"), "theirs"));
    ASSERT_TRUE(copy);
    ASSERT_TRUE(QCoro::waitFor(mine.source.keepLocalCopyOf(QStringLiteral("Trip.md"))));
    const std::map<QString, QString> kept{{QStringLiteral("Plan.md"), MarkdownFolderSyncSource::version("mine")},
                                          {copy->key, MarkdownFolderSyncSource::version("theirs")},
                                          {QStringLiteral("Trip (This Computer).md"), MarkdownFolderSyncSource::version("trip")}};
    const auto settled = [&] {
        QCoreApplication::sendPostedEvents();
        return QThreadPool::globalInstance()->activeThreadCount() == 0 && mine.source.versions() == kept;
    };
    EXPECT_TRUE(testing::waitUntil(settled));
    EXPECT_EQ(told, 0) << "what sync kept was reported as a change made here";

    bool made = false;
    mine.store.create(QStringLiteral("New"), [&](bool) { made = true; });
    EXPECT_TRUE(testing::waitUntil([&] { return made && told > 0; }));
}

// A note edited on the other computer while this one types in it: the typing is never written
// over, and the other edit is not lost either: it waits, and once the typing is saved both
// texts are kept, on both computers.
TEST_F(NoteSyncSourceTest, AnEditArrivingWhileTheNoteIsTypedInKeepsBothTexts)
{
    mine.write(QStringLiteral("Open.md"), "disk");
    ASSERT_TRUE(mine.load());
    ASSERT_TRUE(theirs.load());
    auto cloud = std::make_shared<MemoryCloud>();
    testing::MemorySyncComputer first(cloud, m_clock), second(cloud, m_clock);
    first.engine.addSource(mine.source);
    second.engine.addSource(theirs.source);
    first.sync();
    second.sync();
    ASSERT_EQ(theirs.read(QStringLiteral("Open.md")), QByteArray("disk"));

    theirs.write(QStringLiteral("Open.md"), "their edit");
    second.sync();
    mine.store.updateSource(QStringLiteral("my typing"));
    first.sync();
    EXPECT_EQ(mine.store.source.value(), QStringLiteral("my typing"));
    m_scheduler.advance(NotesStore::kSaveDelay);
    ASSERT_TRUE(testing::waitUntil([&] { return mine.read(QStringLiteral("Open.md")) == "my typing" && !mine.store.isSaving(); }));
    first.sync();
    second.sync();
    for (const Computer* computer : {&mine, &theirs}) {
        std::set<QByteArray> texts;
        for (const QString& name : QDir(computer->folder).entryList(QDir::Files))
            texts.insert(computer->read(name));
        EXPECT_EQ(texts, (std::set<QByteArray>{"my typing", "their edit"})) << computer->folder.toStdString();
    }
}

// A notes folder that does not exist yet cannot be listed while notes are off (what arrives
// waits); once they are on it is made, as showing the notes would, and arrivals can be written.
TEST_F(NoteSyncSourceTest, NotesSwitchedOnMakeTheirMissingFolder)
{
    const QString missing = m_dir.path() + QStringLiteral("/not yet");
    NotesStore store(NotesRepository(missing, {}, [](const QString&) -> std::expected<void, QString> { return {}; }), m_scheduler,
                     [] { return std::nullopt; }, [](const auto&) {});
    bool enabled = false;
    NoteSyncSource source(store, [&] { return enabled; });
    EXPECT_FALSE(QCoro::waitFor(source.digests()));
    EXPECT_FALSE(QFileInfo::exists(missing));
    enabled = true;
    const auto listed = QCoro::waitFor(source.digests());
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
    EXPECT_TRUE(QFileInfo(missing).isDir());
}

// A note file far past what the notes hold (a log put in the folder) is never read whole at a
// pass: the other notes sync, it stays on the server as it was sent before it grew, it says
// why it is kept back, and what arrives for it is not written over it.
TEST_F(NoteSyncSourceTest, ANoteFileTooLargeToOpenIsKeptBackUnread)
{
    mine.write(QStringLiteral("Log.md"), "small once");
    mine.write(QStringLiteral("Small.md"), "small");
    ASSERT_TRUE(mine.load());
    ASSERT_TRUE(theirs.load());
    auto cloud = std::make_shared<MemoryCloud>();
    testing::MemorySyncComputer first(cloud, m_clock), second(cloud, m_clock);
    testing::CountingSyncSource arriving(theirs.source);
    first.engine.addSource(mine.source);
    second.engine.addSource(arriving);
    first.sync();
    ASSERT_EQ(cloud->records().size(), 2u);

    // Grown sparse to 100 MB, past the notes' limit, beside a new small note.
    {
        QFile log(mine.folder + QStringLiteral("/Log.md"));
        ASSERT_TRUE(log.resize(qint64(100) << 20));
    }
    mine.write(QStringLiteral("New.md"), "new");
    const qint64 before = testing::bytesReadBy();
    ASSERT_GE(before, 0);
    const auto listed = QCoro::waitFor(mine.source.digests());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 2u);
    EXPECT_FALSE(listed->contains(QStringLiteral("Log.md")));
    const auto kept = mine.source.keptBack();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept.at(QStringLiteral("Log.md")).startsWith(QStringLiteral("“Log” isn't synced")));
    EXPECT_TRUE(kept.at(QStringLiteral("Log.md")).contains(QLocale().formattedDataSize(NotesRepository::kMaxOpenedNoteBytes)));

    m_clock.advanceBy(5s);
    EXPECT_EQ(first.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(cloud->records().size(), 3u) << "the grown note is not taken for deleted";

    // An edit of it from the other computer waits rather than going over the file.
    EXPECT_EQ(second.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_TRUE(testing::waitUntil([&] { return theirs.read(QStringLiteral("Log.md")) == "small once"; }));
    m_clock.advanceBy(5s);
    theirs.write(QStringLiteral("Log.md"), "edited there");
    second.sync();
    m_clock.advanceBy(5s);
    first.sync();
    EXPECT_EQ(QFileInfo(mine.folder + QStringLiteral("/Log.md")).size(), qint64(100) << 20);
    EXPECT_EQ(first.engine.heldBack()[SyncCategory::notes], 1);
    EXPECT_EQ(mine.read(QStringLiteral("Small.md")), "small");
    EXPECT_LT(testing::bytesReadBy() - before, qint64(50) << 20) << "the 100 MB note was read";
}

} // namespace
} // namespace kv
