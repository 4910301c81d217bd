// The store over a real folder with real inotify, its delays on a manual clock: loads off the
// main thread, merges its own changes at once, and reloads once per burst of file events.
#include "snippets/snippets_store.h"

#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

class SnippetsStoreTest : public ::testing::Test {
protected:
    SnippetsStoreTest() : m_scheduler(m_clock), m_store(SnippetRepository(folder(), m_dir.path() + QStringLiteral("/run")), m_scheduler)
    {
        m_store.onSnapshot = [this](const std::vector<StoredSnippet>&, const std::vector<SnippetIssue>&) { ++m_snapshots; };
    }
    QString folder() const { return m_dir.path() + QStringLiteral("/Snippets"); }
    void write(const QString& name, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
    {
        QDir().mkpath(folder());
        QFile file(folder() + u'/' + name);
        ASSERT_TRUE(file.open(mode));
        file.write(bytes);
    }
    // Lets the delays run out and the background loads land, until nothing more is pending.
    void settle()
    {
        for (int round = 0; round < 5; ++round) {
            testing::spinFor(60ms);
            m_scheduler.advance(SnippetsStore::kEventDelay);
            testing::spinFor(60ms);
        }
    }
    void startAndSettle()
    {
        m_store.start();
        ASSERT_TRUE(testing::waitUntil([&] { return m_store.state->kind == SnippetsStoreState::Kind::ready; }));
        settle();
    }
    QTemporaryDir m_dir;
    testing::ManualClock m_clock;
    testing::ManualScheduler m_scheduler;
    SnippetsStore m_store;
    int m_snapshots = 0;
};

TEST_F(SnippetsStoreTest, ABurstOfWritesCostsOneReload)
{
    write(QStringLiteral("a.md"), "---\nname: \"A\"\nkeyword: \";a\"\n---\none");
    startAndSettle();
    ASSERT_EQ(m_store.snippets->size(), 1u);
    EXPECT_EQ(m_snapshots, 1);
    EXPECT_EQ(m_store.watchCount(), 2u);
    const std::size_t loads = m_store.loadCount();
    const std::uint64_t generation = m_store.generation();

    for (int i = 0; i < 3; ++i)
        write(QStringLiteral("a.md"), " more", QIODevice::Append);
    ASSERT_TRUE(testing::waitUntil([&] { return m_store.generation() > generation; }));
    testing::spinFor(100ms); // the rest of the burst
    m_scheduler.advance(SnippetsStore::kEventDelay);
    ASSERT_TRUE(testing::waitUntil([&] { return m_store.snippets->front().snippet.text.endsWith(QStringLiteral("more")); }));
    EXPECT_EQ(m_store.loadCount(), loads + 1);
    EXPECT_EQ(m_snapshots, 2);

    // An atomic replace (a new file under the name) is followed by a new watch.
    QFile::remove(folder() + QStringLiteral("/a.md"));
    write(QStringLiteral("a.md"), "---\nname: \"A2\"\n---\n");
    ASSERT_TRUE(testing::waitUntil([&] {
        m_scheduler.advance(SnippetsStore::kEventDelay);
        return !m_store.snippets->empty() && m_store.snippets->front().snippet.name == u"A2";
    }));
    settle();
    EXPECT_EQ(m_store.watchCount(), 2u);
}

TEST_F(SnippetsStoreTest, NewFilesFixedFilesAndADeletedFolderAreFollowed)
{
    write(QStringLiteral("bad.md"), "---\nname: Bad\n---\nx");
    startAndSettle();
    EXPECT_TRUE(m_store.snippets->empty());
    ASSERT_EQ(m_store.issues->size(), 1u);
    EXPECT_EQ(m_store.watchCount(), 2u); // the folder and the file that failed to parse

    auto advanceUntil = [&](auto condition) {
        return testing::waitUntil([&] {
            m_scheduler.advance(SnippetsStore::kEventDelay);
            return condition();
        });
    };
    // A new file in the folder is read and watched.
    write(QStringLiteral("new.md"), "---\nname: \"New\"\n---\nn");
    ASSERT_TRUE(advanceUntil([&] { return m_store.snippets->size() == 1u; }));
    settle();
    EXPECT_EQ(m_store.watchCount(), 3u);

    // Fixing the broken file in place moves it from the issues to the snippets.
    write(QStringLiteral("bad.md"), "---\nname: \"Fixed\"\n---\nx");
    ASSERT_TRUE(advanceUntil([&] { return m_store.snippets->size() == 2u && m_store.issues->empty(); }));
    settle();
    EXPECT_EQ(m_store.watchCount(), 3u);

    // The folder deleted: the library empties, the folder comes back empty and is watched again.
    const int before = m_snapshots;
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    ASSERT_TRUE(advanceUntil([&] { return m_store.snippets->empty() && QFileInfo(folder()).isDir(); }));
    settle();
    EXPECT_GT(m_snapshots, before);
    EXPECT_EQ(m_store.watchCount(), 1u);
    write(QStringLiteral("again.md"), "---\nname: \"Again\"\n---\na");
    ASSERT_TRUE(advanceUntil([&] { return m_store.snippets->size() == 1u; }));
}

TEST_F(SnippetsStoreTest, ChangesMergeAtOnceAndFailuresStayVisible)
{
    write(QStringLiteral("b.md"), "---\nname: \"Beta\"\n---\nb");
    startAndSettle();
    bool done = false;
    std::optional<StoredSnippet> created;
    m_store.create(Snippet{QStringLiteral("Alpha"), QStringLiteral("a"), QStringLiteral("al"), true, false, true},
                   [&](SnippetResult<StoredSnippet> result) {
                       created = result.value();
                       done = true;
                   });
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    ASSERT_EQ(m_store.snippets->size(), 2u);
    EXPECT_EQ(m_store.snippets->front().snippet.name, QStringLiteral("Alpha"));
    settle();

    // Edited elsewhere after the store read it: the save is refused and says why.
    StoredSnippet stale = *created;
    write(QFileInfo(created->filePath).fileName(), "changed");
    stale.snippet.text = QStringLiteral("mine");
    std::optional<SnippetRepositoryError> error;
    m_store.save(stale, [&](SnippetResult<StoredSnippet> result) {
        if (!result)
            error = result.error();
    });
    ASSERT_TRUE(testing::waitUntil([&] { return error.has_value(); }));
    EXPECT_EQ(error->kind, SnippetRepositoryError::Kind::conflict);
    EXPECT_EQ(m_store.operationError.value(), error->description());

    std::optional<SnippetRepositoryError> missing;
    m_store.remove(QStringLiteral("/nowhere/x.md"), [&](SnippetResult<void> result) {
        if (!result)
            missing = result.error();
    });
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->kind, SnippetRepositoryError::Kind::fileNotFound);
    EXPECT_EQ(m_store.operationError.value(), error->description()); // untouched

    settle();
    // Search: enabled only, name or keyword, pinned first.
    EXPECT_EQ(m_store.search(QStringLiteral("  ")).size(), 2u);
    EXPECT_EQ(m_store.search(QStringLiteral("AL")).size(), 1u);
    EXPECT_TRUE(m_store.search(QStringLiteral("changed")).empty());
    // Case follows the user's language: in Turkish "ALI" is the capital of "alı", not of "ali".
    bool made = false;
    m_store.create(Snippet{QStringLiteral("Kalıp"), QStringLiteral("k"), std::nullopt, true, false, true},
                   [&](SnippetResult<StoredSnippet>) { made = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return made; }));
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const auto turkish = m_store.search(QStringLiteral("KALI"));
    QLocale::setDefault(before);
    ASSERT_EQ(turkish.size(), 1u);
    EXPECT_EQ(turkish.front().snippet.name, QStringLiteral("Kalıp"));
}

TEST_F(SnippetsStoreTest, AStoppedStoreWritesButNeitherLoadsNorPublishes)
{
    bool done = false;
    m_store.create(Snippet{QStringLiteral("Solo"), QString(), std::nullopt, true, false, false},
                   [&](SnippetResult<StoredSnippet> result) { done = result.has_value(); });
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/solo.md")));
    EXPECT_TRUE(m_store.snippets->empty());
    EXPECT_EQ(m_store.loadCount(), 0u);
    startAndSettle();
    m_store.stop();
    EXPECT_EQ(m_store.watchCount(), 0u);
    const std::size_t loads = m_store.loadCount();
    write(QStringLiteral("solo.md"), "x");
    testing::spinFor(100ms);
    m_scheduler.advance(1s);
    EXPECT_EQ(m_store.loadCount(), loads);
}

} // namespace
} // namespace kv
