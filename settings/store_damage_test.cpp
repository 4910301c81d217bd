// Every store the program reads at start, opened over a damaged copy of its file: each is
// reported with a kept copy holding the damaged bytes, and nothing is written over the file
// before the user has been told.

#include "ai/chat/chat_history_store.h"
#include "clipboard/clipboard_store.h"
#include "launcher/launcher_ranking_store.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/store_damage.h"
#include "quicklinks/quicklink_store.h"
#include "sync/sync_state_store.h"
#include "testing/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace kv {
namespace {

// A file that can't be opened gives an empty array, the same as an empty file. The tests that
// build damage from a good file therefore check its size or contents first, or assert the flush
// that wrote it.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An ASSERT here leaves only this helper: the test is marked failed but its body runs on. Truncate
// drops whatever an earlier, longer file held past the new bytes.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The oversized case needs a store with a size limit, so only the settings and launcher ranking
// tests use it; the sync and database tests go through the first two.
enum class Damage { truncated, flipped, oversized };

const char* nameOf(Damage d)
{
    switch (d) {
    case Damage::truncated: return "truncated";
    case Damage::flipped: return "flipped";
    case Damage::oversized: return "oversized";
    }
    return "";
}

// A JSON file damaged as a crash, a disk or an editor might leave it.
QByteArray damagedJson(const QByteArray& good, Damage damage, qint64 limit)
{
    switch (damage) {
    // Half the size, rounded down: 101 bytes leave the first 50, so the outermost object is never
    // closed.
    case Damage::truncated: return good.left(good.size() / 2);
    case Damage::flipped: {
        QByteArray bytes = good;
        // Two bytes of its structure, as a bad sector or a stray edit would.
        const qsizetype colon = bytes.indexOf(':');
        // Both characters must be present, since indexOf gives -1 when it finds nothing and the
        // writes below index with the result. Each good file passed in is a JSON object with at
        // least one key.
        const qsizetype brace = bytes.indexOf('{');
        // A colon, 0x3a, becomes 0x60, a backtick, and below it the opening brace, 0x7b, becomes
        // 0x3b, a semicolon. The size stays the same, so only parsing can reveal the damage.
        bytes[colon] = char(bytes[colon] ^ 0x5a);
        bytes[brace] = char(bytes[brace] ^ 0x40);
        return bytes;
    }
    // Spaces after the closing brace are still valid JSON, so the size alone is at fault. With a
    // limit of 100 and 30 good bytes, 71 spaces are added and the file is 101 bytes, one over. No
    // other branch reads the limit.
    case Damage::oversized: return good + QByteArray(limit + 1 - good.size(), ' ');
    }
    return good;
}

// Anything but truncated gets the flipped header; there is no oversized form for a database.
// Truncation keeps the first 1000 bytes, so the caller checks that the good file is longer than
// that.
QByteArray damagedDatabase(const QByteArray& good, Damage damage)
{
    QByteArray bytes = good;
    if (damage == Damage::truncated)
        return bytes.left(1000);
    // Flipping all eight bits guarantees that each of the 16 bytes differs from before, so SQLite
    // no longer recognises the file as a database. Everything after the header stays intact.
    for (int i = 0; i < 16; ++i) // the header's magic text
        bytes[i] = char(bytes[i] ^ 0xff);
    return bytes;
}

// The report is shared by the whole process, so it is emptied both before and after each test; an
// entry left behind would break the count of exactly one that the checks rely on. The temporary
// folder goes away with the fixture.
class StoreDamageTest : public ::testing::Test {
protected:
    void SetUp() override { StoreDamageReport::shared().clear(); }
    void TearDown() override { StoreDamageReport::shared().clear(); }

    // The one entry of the report, whose kept copy holds exactly `damaged`.
    void expectReportedAndKept(const QString& store, const QString& path, const QByteArray& damaged)
    {
        const auto entries = StoreDamageReport::shared().entries();
        // Stops before entries[0] is read from an empty list. Like any ASSERT in a helper, it
        // doesn't end the calling test.
        ASSERT_EQ(entries.size(), 1u) << qPrintable(store);
        EXPECT_EQ(entries[0].store, store);
        EXPECT_EQ(entries[0].path, path);
        EXPECT_FALSE(entries[0].reason.isEmpty());
        EXPECT_NE(entries[0].keptPath, path);
        EXPECT_EQ(readAll(entries[0].keptPath), damaged) << qPrintable(entries[0].keptPath);
    }

    QTemporaryDir dir;
    testing::ManualClock clock;
    // Built from clock, so it has to be declared after it: members are constructed in the order of
    // their declaration.
    testing::ManualScheduler scheduler{clock};
};

TEST_F(StoreDamageTest, SettingsAreKeptUntouchedUntilTheUserIsToldThenRestoredOnceMended)
{
    const QString path = dir.filePath(QStringLiteral("com.lornquist.kestrova.json"));
    QByteArray good;
    {
        // The inner scope ends this object before the damaged rounds start, so it can't write over
        // the files they prepare.
        FileUserDefaults defaults(path, scheduler);
        defaults.setValue(QStringLiteral("hotkey"), DefaultsValue::string(QStringLiteral("ctrl+space")));
        defaults.setValue(QStringLiteral("aliases"), DefaultsValue::string(QStringLiteral("ff=firefox")));
        ASSERT_TRUE(defaults.flush());
        good = readAll(path);
    }
    for (Damage damage : {Damage::truncated, Damage::flipped, Damage::oversized}) {
        SCOPED_TRACE(nameOf(damage));
        StoreDamageReport::shared().clear();
        // Takes the previous round's kept copy away along with the settings file. The folder is
        // then made again, because opening a file for writing doesn't create its folder.
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        const QByteArray damaged = damagedJson(good, damage, FileUserDefaults::kMaxFileSize);
        writeAll(path, damaged);

        FileUserDefaults defaults(path, scheduler);
        ASSERT_TRUE(defaults.loadError());
        expectReportedAndKept(QStringLiteral("Settings"), path, damaged);
        // A change made before the dialog was seen: the timed save does not write.
        defaults.setValue(QStringLiteral("hotkey"), DefaultsValue::string(QStringLiteral("alt+space")));
        // The same five seconds are enough for the save after markTold below, so an unchanged file
        // here means the save was held back, not that the wait was too short.
        scheduler.advance(std::chrono::seconds(5));
        EXPECT_EQ(readAll(path), damaged);
        EXPECT_TRUE(defaults.hasPendingWrite());

        // A flush (the settings process about to read the file, the quit) writes at once: the
        // reader sees the change, and the damaged bytes stay in their copy.
        ASSERT_TRUE(defaults.flush());
        EXPECT_FALSE(defaults.hasPendingWrite());
        // A second object over the same path has to get its value from the file, so this proves
        // the change reached the disk and not just the memory of defaults.
        FileUserDefaults reader(path, scheduler, FileUserDefaults::Access::readOnly);
        EXPECT_EQ(reader.stringValue(QStringLiteral("hotkey")), QStringLiteral("alt+space"));
        const QString kept = *defaults.keptPath();
        EXPECT_EQ(readAll(kept), damaged);

        // Told: later changes are saved by the timed save again.
        StoreDamageReport::shared().markTold();
        defaults.setValue(QStringLiteral("hotkey"), DefaultsValue::string(QStringLiteral("shift+space")));
        scheduler.advance(std::chrono::seconds(5));
        EXPECT_FALSE(defaults.hasPendingWrite());
        EXPECT_TRUE(readAll(path).contains("shift+space"));
        EXPECT_EQ(readAll(kept), damaged);

        // Restore refuses a kept file that is still damaged, and takes it once mended.
        const auto entry = StoreDamageReport::shared().entries().at(0);
        ASSERT_TRUE(entry.restore);
        EXPECT_FALSE(entry.restore());
        // Stands for the user's mending: the same kept file, now with readable contents.
        writeAll(kept, good);
        ASSERT_TRUE(entry.restore());
        // The restore replaces the values in memory too: shift+space, set after the report was
        // told, gives way to the ctrl+space of the mended file.
        EXPECT_EQ(defaults.stringValue(QStringLiteral("hotkey")), QStringLiteral("ctrl+space"));
        EXPECT_EQ(defaults.stringValue(QStringLiteral("aliases")), QStringLiteral("ff=firefox"));
        // Checked without advancing the scheduler, so the restored file must be in place as soon
        // as restore returns.
        EXPECT_EQ(readAll(path), good);
    }
}

// Three starts: two over the same bytes share one copy, and a third over other bytes gets the next
// number.
TEST_F(StoreDamageTest, ASecondStartKeepsOneCopyAndAnEarlierCopyIsNeverReplaced)
{
    const QString path = dir.filePath(QStringLiteral("com.lornquist.kestrova.json"));
    writeAll(path, "{\"format\": 1, \"values\": {");
    { FileUserDefaults first(path, scheduler); }
    { FileUserDefaults again(path, scheduler); }
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".unreadable-1")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".unreadable-2")));
    // Differs from the first text in its last character alone and has the same length, so a
    // comparison by size would wrongly take the first copy for this one.
    writeAll(path, "{\"format\": 1, \"values\": [");
    { FileUserDefaults other(path, scheduler); }
    EXPECT_EQ(readAll(path + QStringLiteral(".unreadable-1")), QByteArray("{\"format\": 1, \"values\": {"));
    EXPECT_EQ(readAll(path + QStringLiteral(".unreadable-2")), QByteArray("{\"format\": 1, \"values\": ["));
}

TEST_F(StoreDamageTest, LauncherRankingWaitsForTheUserAndRestores)
{
    const QString path = dir.filePath(QStringLiteral("launcher-ranking.json"));
    QByteArray good;
    {
        LauncherRankingStore store(path, clock);
        store.recordVisit(QStringLiteral("firefox"), QStringLiteral("fi"));
        store.waitForWrites();
        good = readAll(path);
        ASSERT_FALSE(good.isEmpty());
    }
    for (Damage damage : {Damage::truncated, Damage::flipped, Damage::oversized}) {
        SCOPED_TRACE(nameOf(damage));
        StoreDamageReport::shared().clear();
        // Clears the previous round's kept copy as well, so each kind of damage starts with a
        // single file in the folder.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
        const QByteArray damaged = damagedJson(good, damage, LauncherRankingStore::kMaxFileSize);
        writeAll(path, damaged);

        LauncherRankingStore store(path, clock);
        expectReportedAndKept(QStringLiteral("Launcher ranking"), path, damaged);
        // A change made before the user is told, which would replace the damaged file if the store
        // wrote it; the wait that follows gives such a write time to show.
        store.recordVisit(QStringLiteral("terminal"), std::nullopt);
        store.waitForWrites();
        EXPECT_EQ(readAll(path), damaged);

        StoreDamageReport::shared().markTold();
        const auto entry = StoreDamageReport::shared().entries().at(0);
        writeAll(entry.keptPath, good);
        ASSERT_TRUE(entry.restore());
        store.waitForWrites();
        EXPECT_TRUE(store.hasRecord(QStringLiteral("firefox")));
        // The store above could answer from memory, so a fresh one over the same path shows that
        // the restored ranking was also written.
        LauncherRankingStore reread(path, clock);
        EXPECT_TRUE(reread.hasRecord(QStringLiteral("firefox")));
    }
}

TEST_F(StoreDamageTest, SyncLedgerIsKeptAndNotWrittenBeforeTheUserIsTold)
{
    const QString folder = dir.filePath(QStringLiteral("CloudSync"));
    QByteArray good;
    {
        CloudSyncStateStore store(folder, scheduler, nullptr);
        store.flush();
        good = readAll(store.filePath());
        ASSERT_FALSE(good.isEmpty());
    }
    // No oversized round here, which is why damagedJson can be given a limit of 0.
    for (Damage damage : {Damage::truncated, Damage::flipped}) {
        SCOPED_TRACE(nameOf(damage));
        StoreDamageReport::shared().clear();
        const QString path = folder + QStringLiteral("/state.json");
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            QFile::remove(folder + u'/' + name);
        const QByteArray damaged = damagedJson(good, damage, 0);
        writeAll(path, damaged);
        CloudSyncStateStore store(folder, scheduler, nullptr);
        expectReportedAndKept(QStringLiteral("Cloud Sync"), path, damaged);
        // The new device identifier waits to be written.
        scheduler.advance(std::chrono::seconds(5));
        EXPECT_EQ(readAll(path), damaged);
        StoreDamageReport::shared().markTold();
        // Nothing is changed between the two waits, so the write that now happens is the one held
        // back earlier.
        scheduler.advance(std::chrono::seconds(5));
        EXPECT_NE(readAll(path), damaged);
    }
}

// Databases that do not open are moved aside whole (their journal with them) before an empty
// one takes their place.
TEST_F(StoreDamageTest, DamagedDatabasesAreSetAsideWholeAndReported)
{
    struct Case {
        QString store;
        QString file;
        std::function<bool()> open; // true when the store works afterwards
    };
    // The lambdas below capture this by reference, and the fixture's clock through this; both
    // outlive the cases, which are used only inside this test.
    const QString folder = dir.path();
    const std::vector<Case> cases = {
        {QStringLiteral("Quicklinks"), QStringLiteral("quicklinks.sqlite3"),
         [&] { QuicklinkStore store({folder, folder, {}}); return store.available(); }},
        {QStringLiteral("AI chats"), QStringLiteral("ai-chats.sqlite3"),
         [&] { ChatHistoryStore store(folder + QStringLiteral("/ai-chats.sqlite3")); return store.openIfNeeded(); }},
        {QStringLiteral("Clipboard history"), QStringLiteral("clipboard.sqlite3"),
         [&] {
             ClipboardStore store(folder, clock, false);
             return store.open() != ClipboardStore::OpenOutcome::failed;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.store));
        // Leftovers of the previous store would also match the search for a database below and
        // make its count exceed one.
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
        StoreDamageReport::shared().clear();
        ASSERT_TRUE(c.open());
        // A first start with no file is not damage and must leave the report empty.
        ASSERT_TRUE(StoreDamageReport::shared().isEmpty());
        // Whichever file the store made is the one damaged.
        QString path = dir.filePath(c.file);
        // The expected name is only tried first. Otherwise exactly one database file must be
        // there, so the test never has to pick which of several to damage.
        if (!QFile::exists(path)) {
            const auto made = QDir(folder).entryList({QStringLiteral("*.sqlite3"), QStringLiteral("*.db"), QStringLiteral("*.sqlite")}, QDir::Files);
            ASSERT_EQ(made.size(), 1);
            path = dir.filePath(made[0]);
        }
        const QByteArray good = readAll(path);
        ASSERT_GT(good.size(), 1000);
        for (Damage damage : {Damage::truncated, Damage::flipped}) {
            SCOPED_TRACE(nameOf(damage));
            StoreDamageReport::shared().clear();
            const QByteArray damaged = damagedDatabase(good, damage);
            writeAll(path, damaged);
            // SQLite's write-ahead log and its index, if left from the healthy open, could supply
            // good pages for the damaged file and hide the damage.
            QFile::remove(path + QStringLiteral("-wal"));
            QFile::remove(path + QStringLiteral("-shm"));
            // Each call builds a new store, so this is a start over the damaged file, and it must
            // still end with a working store.
            EXPECT_TRUE(c.open());
            const auto entries = StoreDamageReport::shared().entries();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].store, c.store);
            EXPECT_EQ(readAll(entries[0].keptPath), damaged);
        }
    }
}

} // namespace
} // namespace kv
