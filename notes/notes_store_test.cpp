// The store over real folders with its delays on a manual clock and a repository that can be
// made to fail at any step: when it writes, what a failure keeps, and results that arrive late.
#include "notes/notes_store.h"

#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace kv {
namespace {

using namespace std::chrono_literals;
using IssueKind = NotesStore::Issue::Kind;

// Which operations fail, and how often each ran; shared with the copies in background work.
struct Faults {
    std::mutex mutex;
    std::set<std::string> failing;
    std::map<std::string, int> calls;
    // Listings to let through before "list" starts failing; negative: never.
    int listsBeforeFailing = -1;
    // While set, writes wait in the background before they go on.
    std::atomic<bool> holdSaves{false};
    void fail(const std::string& operation, bool on = true)
    {
        std::lock_guard hold(mutex);
        if (on)
            failing.insert(operation);
        else
            failing.erase(operation);
    }
    int count(const std::string& operation)
    {
        std::lock_guard hold(mutex);
        return calls[operation];
    }
};

class NotesStoreTest : public ::testing::Test {
protected:
    NotesStoreTest() : m_scheduler(m_clock) { m_store = makeStore(folder()); }

    std::unique_ptr<NotesStore> makeStore(const QString& path)
    {
        auto store = std::make_unique<NotesStore>(repository(path), m_scheduler, [this] { return m_remembered; },
                                                  [this](const std::optional<QString>& id) { m_remembered = id; });
        store->onIssue = [this](const NotesStore::Issue& issue) { m_issues.push_back(issue); };
        return store;
    }
    NotesRepository repository(const QString& path)
    {
        // Deleted notes leave the temporary folder, never for the user's own Trash.
        NotesRepository repo(path, m_dir.path() + QStringLiteral("/run"), [](const QString& file) -> std::expected<void, QString> {
            if (!QFile::remove(file))
                return std::unexpected(QStringLiteral("not removed"));
            return {};
        });
        repo.injectFaults([faults = m_faults](const char* operation) -> std::optional<QString> {
            while (std::string_view(operation) == "save" && faults->holdSaves)
                std::this_thread::sleep_for(5ms);
            std::lock_guard hold(faults->mutex);
            ++faults->calls[operation];
            if (std::string_view(operation) == "list" && faults->listsBeforeFailing >= 0 && faults->listsBeforeFailing-- == 0)
                faults->failing.insert("list");
            if (faults->failing.contains(operation))
                return QStringLiteral("injected");
            return std::nullopt;
        });
        return repo;
    }
    QString folder() const { return m_dir.path() + QStringLiteral("/Notes"); }
    void write(const QString& name, const QByteArray& bytes, const QString& in = {})
    {
        const QString where = in.isEmpty() ? folder() : in;
        QDir().mkpath(where);
        QFile file(where + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray read(const QString& name)
    {
        QFile file(folder() + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Runs one asynchronous operation to its end.
    template <typename T, typename Start>
    T await(Start start)
    {
        std::optional<T> result;
        start([&](T value) { result = std::move(value); });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
        return result.value_or(T{});
    }
    bool create(const QString& text) { return await<bool>([&](auto done) { m_store->create(text, done); }); }
    bool load() { return await<bool>([&](auto done) { m_store->load(std::nullopt, done); }); }
    bool flush() { return await<bool>([&](auto done) { m_store->flush(done); }); }
    // Lets the delayed save fire and its write land.
    void passSaveDelay()
    {
        m_scheduler.advance(NotesStore::kSaveDelay);
        ASSERT_TRUE(testing::waitUntil([&] { return !m_store->isSaving(); }));
    }

    QTemporaryDir m_dir;
    testing::ManualClock m_clock;
    testing::ManualScheduler m_scheduler;
    std::shared_ptr<Faults> m_faults = std::make_shared<Faults>();
    std::optional<QString> m_remembered;
    std::vector<NotesStore::Issue> m_issues;
    std::unique_ptr<NotesStore> m_store;
};

TEST_F(NotesStoreTest, ALoneEditIsWritten300msLaterAndSteadyTypingWithinASecond)
{
    ASSERT_TRUE(create(QString()));
    EXPECT_EQ(m_store->activeID.value(), NoteID{QStringLiteral("Untitled.md")});
    m_store->updateSource(m_store->source.value()); // the same text arms nothing
    EXPECT_FALSE(m_store->hasPendingSave());

    m_store->updateSource(QStringLiteral("a"));
    m_scheduler.advance(NotesStore::kSaveDelay - 1ms);
    testing::spinFor(20ms);
    EXPECT_EQ(read(QStringLiteral("Untitled.md")), QByteArray());
    passSaveDelay();
    EXPECT_EQ(read(QStringLiteral("Untitled.md")), QByteArray("a"));
    EXPECT_FALSE(m_store->isDirty.value());

    // A key every 100 ms for three seconds: the pause after the last key never comes, yet every
    // key is on disk no later than a second after it was typed.
    QString text = QStringLiteral("a");
    std::vector<std::pair<Duration, int>> typed; // when, and the length of the text then
    Duration now{};
    for (int i = 0; i < 30; ++i) {
        text += QChar(u'b' + i % 20);
        m_store->updateSource(text);
        typed.emplace_back(now, static_cast<int>(text.size()));
        m_scheduler.advance(100ms);
        now += 100ms;
        ASSERT_TRUE(testing::waitUntil([&] { return !m_store->isSaving(); }));
        int due = 0;
        for (const auto& [at, length] : typed)
            if (at + NotesStore::kSaveDeadline <= now)
                due = length;
        const QByteArray onDisk = read(QStringLiteral("Untitled.md"));
        ASSERT_GE(onDisk.size(), due) << "at " << std::chrono::duration_cast<std::chrono::milliseconds>(now).count() << " ms";
        ASSERT_TRUE(text.toUtf8().startsWith(onDisk));
    }
    // The short pause after the last key still writes the rest.
    passSaveDelay();
    EXPECT_EQ(read(QStringLiteral("Untitled.md")), text.toUtf8());
    EXPECT_FALSE(m_store->isDirty.value());
    EXPECT_FALSE(m_store->hasPendingSave());
    EXPECT_TRUE(m_issues.empty());
}

TEST_F(NotesStoreTest, AFailedSaveKeepsTheTextAndBlocksOperationsUntilRetried)
{
    ASSERT_TRUE(create(QStringLiteral("first")));
    m_faults->fail("save");
    m_store->updateSource(QStringLiteral("second"));
    passSaveDelay();
    ASSERT_EQ(m_issues.size(), 1u);
    EXPECT_EQ(m_issues[0].kind, IssueKind::save);
    EXPECT_TRUE(m_store->saveFailed.value());
    EXPECT_TRUE(m_store->isDirty.value());
    const int saves = m_faults->count("save");
    EXPECT_FALSE(flush());
    EXPECT_FALSE(create(QString()));
    EXPECT_EQ(m_faults->count("save"), saves);
    EXPECT_EQ(m_store->activeID.value(), NoteID{QStringLiteral("Untitled.md")});

    m_faults->fail("save", false);
    EXPECT_TRUE(await<bool>([&](auto done) { m_store->retrySave(done); }));
    EXPECT_EQ(read(QStringLiteral("Untitled.md")), QByteArray("second"));
}

TEST_F(NotesStoreTest, ARenamedOrTrashedFileIsFollowedEvenWhenTheListingAfterFails)
{
    ASSERT_TRUE(create(QStringLiteral("text")));
    m_faults->listsBeforeFailing = 1; // the rename's own look for a free name succeeds
    const auto renamed = await<std::optional<NoteID>>([&](auto done) { m_store->rename(NoteID{QStringLiteral("Untitled.md")}, QStringLiteral("Shopping"), done); });
    EXPECT_EQ(renamed, NoteID{QStringLiteral("Shopping.md")});
    EXPECT_EQ(m_store->activeID.value(), NoteID{QStringLiteral("Shopping.md")});
    EXPECT_EQ(m_remembered, QStringLiteral("Shopping.md"));
    ASSERT_EQ(m_issues.size(), 1u);
    EXPECT_EQ(m_issues[0].kind, IssueKind::load);
    // The next save goes to the new name; no file comes back under the old one.
    m_faults->listsBeforeFailing = -1;
    m_faults->fail("list", false);
    m_store->updateSource(QStringLiteral("more"));
    passSaveDelay();
    EXPECT_EQ(read(QStringLiteral("Shopping.md")), QByteArray("more"));
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/Untitled.md")));

    m_faults->listsBeforeFailing = 0;
    EXPECT_TRUE(await<bool>([&](auto done) { m_store->remove(NoteID{QStringLiteral("Shopping.md")}, done); }));
    EXPECT_FALSE(m_store->activeID.value());
    EXPECT_TRUE(m_store->summaries->empty());
    EXPECT_EQ(m_issues.back().kind, IssueKind::load);
}

TEST_F(NotesStoreTest, TextTypedWhileTheOpenNoteIsRenamedGoesToTheNewName)
{
    ASSERT_TRUE(create(QStringLiteral("text")));
    // The delayed save of a key typed while the file moves must not land on the old name
    // after the move: the note would come back under it and the renamed file keep old text.
    m_faults->holdSaves = true;
    std::optional<std::optional<NoteID>> renamed;
    m_store->rename(NoteID{QStringLiteral("Untitled.md")}, QStringLiteral("Shopping"),
                    [&](std::optional<NoteID> id) { renamed = std::move(id); });
    m_store->updateSource(QStringLiteral("typed"));
    m_scheduler.advance(NotesStore::kSaveDelay);
    // The move is on disk; the store has not heard of it yet.
    const auto moved = std::chrono::steady_clock::now() + 30s;
    while (!QFile::exists(folder() + QStringLiteral("/Shopping.md")) && std::chrono::steady_clock::now() < moved)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(QFile::exists(folder() + QStringLiteral("/Shopping.md")));
    m_faults->holdSaves = false;
    ASSERT_TRUE(testing::waitUntil([&] { return renamed.has_value() && !m_store->isSaving() && !m_store->isDirty.value(); }));
    EXPECT_EQ(*renamed, NoteID{QStringLiteral("Shopping.md")});
    EXPECT_EQ(m_store->activeID.value(), NoteID{QStringLiteral("Shopping.md")});
    EXPECT_EQ(read(QStringLiteral("Shopping.md")), QByteArray("typed"));
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/Untitled.md")));
    EXPECT_TRUE(m_issues.empty());
}

TEST_F(NotesStoreTest, AKeyTypedWhileTheOpenNoteGoesToTheTrashDoesNotBringItBack)
{
    ASSERT_TRUE(create(QStringLiteral("text")));
    m_faults->holdSaves = true;
    std::optional<bool> removed;
    m_store->remove(NoteID{QStringLiteral("Untitled.md")}, [&](bool ok) { removed = ok; });
    m_store->updateSource(QStringLiteral("typed"));
    m_scheduler.advance(NotesStore::kSaveDelay);
    const auto trashed = std::chrono::steady_clock::now() + 30s;
    while (QFile::exists(folder() + QStringLiteral("/Untitled.md")) && std::chrono::steady_clock::now() < trashed)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(QFile::exists(folder() + QStringLiteral("/Untitled.md")));
    m_faults->holdSaves = false;
    ASSERT_TRUE(testing::waitUntil([&] { return removed.has_value() && !m_store->isSaving(); }));
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(m_store->activeID.value());
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/Untitled.md")));
    EXPECT_TRUE(load());
    EXPECT_TRUE(m_store->summaries->empty());
}

// A key typed into the open note while another note is being read or made lands in the open
// note's file before the other note takes the editor, instead of vanishing with the switch.
TEST_F(NotesStoreTest, AKeyTypedWhileAnotherNoteOpensIsSavedToTheNoteItWasTypedIn)
{
    const std::function<void(std::function<void(bool)>)> switches[] = {
        [&](std::function<void(bool)> done) { m_store->open(NoteID{QStringLiteral("Other.md")}, std::move(done)); },
        [&](std::function<void(bool)> done) { m_store->create(QStringLiteral("new"), std::move(done)); },
    };
    int index = 0;
    for (const auto& switchNote : switches) {
        write(QStringLiteral("Other.md"), "other");
        write(QStringLiteral("Open.md"), "open");
        ASSERT_TRUE(await<bool>([&](auto done) { m_store->load(NoteID{QStringLiteral("Open.md")}, done); }));
        ASSERT_EQ(m_store->activeID.value(), NoteID{QStringLiteral("Open.md")});
        std::optional<bool> switched;
        switchNote([&](bool ok) { switched = ok; });
        m_store->updateSource(QStringLiteral("open typed")); // the file work has begun
        ASSERT_TRUE(testing::waitUntil([&] { return switched.has_value() && !m_store->isSaving(); })) << index;
        EXPECT_TRUE(*switched) << index;
        EXPECT_NE(m_store->activeID.value(), NoteID{QStringLiteral("Open.md")}) << index;
        EXPECT_EQ(read(QStringLiteral("Open.md")), QByteArray("open typed")) << index;
        EXPECT_FALSE(m_store->isDirty.value()) << index;
        EXPECT_TRUE(m_issues.empty()) << index;
        ++index;
    }
}

// A newest note the editor can't take (not text, or a file far past any note, such as a log
// of 100 MB put in the folder, which would hold the program while laid out) opens nothing and
// says why; the other notes stay reachable, and choosing it says so again.
TEST_F(NotesStoreTest, AnUnreadableNewestNoteLeavesTheOthersReachable)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        qint64 size;
        NotesFailure::Kind kind;
    };
    const Case cases[] = {
        {"not UTF-8", "\xff\xfe", 0, NotesFailure::Kind::unreadable},
        {"100 MB", "# Log\n", qint64(100) << 20, NotesFailure::Kind::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_issues.clear();
        QDir(folder()).removeRecursively();
        write(QStringLiteral("Good.md"), "good");
        write(QStringLiteral("Bad.md"), c.bytes);
        QFile bad(folder() + QStringLiteral("/Bad.md"));
        if (c.size > 0) {
            ASSERT_TRUE(bad.resize(c.size)); // sparse: nothing of it written
        }
        bad.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
        m_store = makeStore(folder());
        EXPECT_TRUE(load());
        EXPECT_TRUE(m_store->isLoaded.value());
        EXPECT_FALSE(m_store->activeID.value());
        EXPECT_EQ(m_store->summaries->size(), 2u);
        ASSERT_EQ(m_issues.size(), 1u);
        EXPECT_EQ(m_issues[0].failure.kind, c.kind);
        EXPECT_TRUE(await<bool>([&](auto done) { m_store->open(NoteID{QStringLiteral("Good.md")}, done); }));
        EXPECT_EQ(m_store->source.value(), QStringLiteral("good"));
        EXPECT_FALSE(await<bool>([&](auto done) { m_store->open(NoteID{QStringLiteral("Bad.md")}, done); }));
        ASSERT_EQ(m_issues.size(), 2u);
        EXPECT_EQ(m_issues[1].failure.kind, c.kind);
        EXPECT_EQ(m_store->source.value(), QStringLiteral("good"));
    }
    EXPECT_TRUE(m_issues[0].failure.message().startsWith(QStringLiteral("“Bad” is larger than"))) << m_issues[0].failure.message().toStdString();
}

TEST_F(NotesStoreTest, LateLoadsAndDirtyLoadsNeverReplaceTheText)
{
    write(QStringLiteral("A.md"), "a");
    ASSERT_TRUE(load());
    m_store->updateSource(QStringLiteral("typed"));
    write(QStringLiteral("A.md"), "changed on disk");
    EXPECT_TRUE(load());
    EXPECT_EQ(m_store->source.value(), QStringLiteral("typed"));
    // The text on disk was never seen: the save keeps it and puts the typing beside it.
    passSaveDelay();
    EXPECT_EQ(read(QStringLiteral("A.md")), QByteArray("changed on disk"));
    EXPECT_EQ(read(QStringLiteral("A (This Computer).md")), QByteArray("typed"));
    const auto epoch = m_store->editorEpoch.value();
    // A load that finishes after an edit is dropped.
    bool finished = false;
    m_store->load(std::nullopt, [&](bool) { finished = true; });
    m_store->updateSource(QStringLiteral("typed again"));
    ASSERT_TRUE(testing::waitUntil([&] { return finished; }));
    EXPECT_EQ(m_store->editorEpoch.value(), epoch);
    EXPECT_EQ(m_store->source.value(), QStringLiteral("typed again"));
}

TEST_F(NotesStoreTest, RelocationWaitsForAFailedSave)
{
    const QString other = m_dir.path() + QStringLiteral("/Other");
    write(QStringLiteral("There.md"), "there", other);
    ASSERT_TRUE(create(QStringLiteral("here")));
    m_faults->fail("save");
    m_store->updateSource(QStringLiteral("unsaved"));
    passSaveDelay();
    bool relocated = false;
    m_store->relocate(repository(other), [&] { relocated = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return relocated; }));
    EXPECT_EQ(m_store->notesDirectory.value(), folder());
    m_faults->fail("save", false);
    m_store->updateSource(QStringLiteral("saved at last"));
    passSaveDelay();
    m_scheduler.advance(0ms);
    ASSERT_TRUE(testing::waitUntil([&] { return m_store->activeID.value() == NoteID{QStringLiteral("There.md")}; }));
    EXPECT_EQ(read(QStringLiteral("Untitled.md")), QByteArray("saved at last"));
    EXPECT_EQ(m_store->source.value(), QStringLiteral("there"));
}

// Changes from another computer being written while the folder changes: they land in the old
// folder, and the list of the new one is never replaced by the old one's.
TEST_F(NotesStoreTest, IncomingChangesWrittenAcrossARelocationStayInTheOldFolder)
{
    const QString other = m_dir.path() + QStringLiteral("/Other");
    write(QStringLiteral("There.md"), "there", other);
    ASSERT_TRUE(create(QStringLiteral("here")));
    m_faults->holdSaves = true;
    std::optional<bool> applied;
    m_store->applyIncoming({{NoteID{QStringLiteral("Arrived.md")}, QStringLiteral("from afar")}}, {}, [&](bool ok) { applied = ok; });
    bool relocated = false;
    m_store->relocate(repository(other), [&] { relocated = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return relocated && m_store->activeID.value() == NoteID{QStringLiteral("There.md")}; }));
    m_faults->holdSaves = false;
    ASSERT_TRUE(testing::waitUntil([&] { return applied.has_value(); }));
    EXPECT_TRUE(*applied);
    EXPECT_EQ(read(QStringLiteral("Arrived.md")), QByteArray("from afar"));
    ASSERT_EQ(m_store->summaries->size(), 1u);
    EXPECT_EQ(m_store->summaries->front().id, NoteID{QStringLiteral("There.md")});
}

// Notes that arrive from another computer while the shown notes were none: the newest opens,
// instead of the window saying there are no notes while the list holds them.
TEST_F(NotesStoreTest, NotesArrivingWhileThereWereNoneOpenTheNewest)
{
    QDir().mkpath(folder());
    ASSERT_TRUE(load());
    ASSERT_FALSE(m_store->activeID.value());
    std::optional<bool> applied;
    m_store->applyIncoming({{NoteID{QStringLiteral("Arrived.md")}, QStringLiteral("from afar")}}, {}, [&](bool ok) { applied = ok; });
    ASSERT_TRUE(testing::waitUntil([&] { return m_store->activeID.value() == NoteID{QStringLiteral("Arrived.md")}; }))
        << "no note opened; the list holds " << m_store->summaries->size();
    EXPECT_TRUE(applied.value_or(false));
    EXPECT_EQ(m_store->source.value(), QStringLiteral("from afar"));
    // With a note open, another arrival only joins the list.
    m_store->applyIncoming({{NoteID{QStringLiteral("Later.md")}, QStringLiteral("later")}}, {}, [&](bool ok) { applied = ok; });
    ASSERT_TRUE(testing::waitUntil([&] { return m_store->summaries->size() == 2u; }));
    EXPECT_EQ(m_store->activeID.value(), NoteID{QStringLiteral("Arrived.md")});
}

TEST_F(NotesStoreTest, DisplayTitlesAndSearch)
{
    EXPECT_EQ(m_store->displayTitle(), QStringLiteral("Notes"));
    write(QStringLiteral("Untitled 2.md"), "");
    write(QStringLiteral("Untitled word.md"), "x");
    write(QStringLiteral("Shopping.md"), "- milk");
    ASSERT_TRUE(load());
    ASSERT_TRUE(await<bool>([&](auto done) { m_store->open(NoteID{QStringLiteral("Untitled 2.md")}, done); }));
    EXPECT_EQ(m_store->displayTitle(), QStringLiteral("Untitled 2"));
    m_store->updateSource(QStringLiteral("# Groceries"));
    EXPECT_EQ(m_store->displayTitle(), QStringLiteral("Groceries"));
    ASSERT_TRUE(await<bool>([&](auto done) { m_store->open(NoteID{QStringLiteral("Untitled word.md")}, done); }));
    EXPECT_EQ(m_store->displayTitle(), QStringLiteral("Untitled word"));

    m_store->search(QStringLiteral("milk"));
    EXPECT_TRUE(m_store->isSearching.value());
    m_store->search(QStringLiteral("MILK"));
    m_scheduler.advance(NotesStore::kSearchDelay);
    ASSERT_TRUE(testing::waitUntil([&] { return !m_store->isSearching.value(); }));
    ASSERT_EQ(m_store->searchResults->size(), 1u);
    EXPECT_EQ(m_store->searchResults->front().summary.title, QStringLiteral("Shopping"));
    m_store->clearSearch();
    EXPECT_TRUE(m_store->searchResults->empty());

    // A note that arrives while a query waits out its pause is not among that query's results;
    // the next query finds it.
    const auto searched = [&](const QString& query) {
        m_store->search(query);
        m_scheduler.advance(NotesStore::kSearchDelay);
        EXPECT_TRUE(testing::waitUntil([&] { return !m_store->isSearching.value(); }));
        return m_store->searchResults->size();
    };
    m_store->search(QStringLiteral("milk"));
    write(QStringLiteral("Milk run.md"), "milk and eggs");
    ASSERT_TRUE(load());
    m_scheduler.advance(NotesStore::kSearchDelay);
    ASSERT_TRUE(testing::waitUntil([&] { return !m_store->isSearching.value(); }));
    EXPECT_EQ(m_store->searchResults->size(), 1u);
    EXPECT_EQ(searched(QStringLiteral("milk")), 2u);
}

// --- Other programs writing the open note's file ---

class NotesStoreOutsideTest : public NotesStoreTest {
protected:
    void appendOutside(const QString& name, const QByteArray& bytes)
    {
        QFile file(folder() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }
    // Lets the folder's events arrive and the store's look at them run.
    bool settlesTo(const std::function<bool()>& condition)
    {
        return testing::waitUntil([&] {
            m_scheduler.advance(NotesStore::kOutsideChangeDelay);
            return !m_store->isSaving() && condition();
        });
    }
};

TEST_F(NotesStoreOutsideTest, ACleanNoteFollowsItsFileAndTheNextKeyKeepsTheOutsideLines)
{
    ASSERT_TRUE(create(QStringLiteral("milk\n")));
    ASSERT_TRUE(m_store->isWatchingFolder());
    const std::uint64_t epoch = m_store->editorEpoch.value();
    appendOutside(QStringLiteral("Untitled.md"), "eggs\n");
    ASSERT_TRUE(settlesTo([&] { return m_store->source.value() == QStringLiteral("milk\neggs\n"); }));
    EXPECT_GT(m_store->editorEpoch.value(), epoch);
    EXPECT_FALSE(m_store->isDirty.value());

    m_store->updateSource(QStringLiteral("milk\neggs\nbread"));
    EXPECT_TRUE(flush());
    EXPECT_EQ(read(QStringLiteral("Untitled.md")), QByteArray("milk\neggs\nbread"));
    // The store's own writes are not taken for outside ones.
    testing::spinFor(50ms);
    m_scheduler.advance(NotesStore::kOutsideChangeDelay);
    testing::spinFor(50ms);
    EXPECT_EQ(m_store->activeID.value(), NoteID{QStringLiteral("Untitled.md")});
    EXPECT_TRUE(m_issues.empty());
}

TEST_F(NotesStoreOutsideTest, AnOutsideChangeWhileTypingKeepsBothTextsOnDisk)
{
    ASSERT_TRUE(create(QStringLiteral("milk\n")));
    m_store->updateSource(QStringLiteral("milk\nmine\n"));
    appendOutside(QStringLiteral("Untitled.md"), "theirs\n");
    const NoteID copy{QStringLiteral("Untitled (This Computer).md")};
    ASSERT_TRUE(settlesTo([&] { return m_store->activeID.value() == copy; }));
    EXPECT_EQ(read(QStringLiteral("Untitled.md")), QByteArray("milk\ntheirs\n"));
    EXPECT_EQ(read(copy.rawValue), QByteArray("milk\nmine\n"));
    EXPECT_EQ(m_store->source.value(), QStringLiteral("milk\nmine\n"));
    EXPECT_FALSE(m_store->isDirty.value());
    EXPECT_EQ(m_remembered, copy.rawValue);
    ASSERT_EQ(m_issues.size(), 1u);
    EXPECT_EQ(m_issues[0].kind, IssueKind::conflict);
    EXPECT_EQ(m_issues[0].failure.message(),
              QStringLiteral("“Untitled” was changed by another program while you were typing. Its file keeps that version; "
                             "your text is kept beside it as “Untitled (This Computer)”."));

    // Typing goes on in the copy; the other program's file is left alone.
    m_store->updateSource(QStringLiteral("milk\nmine\nmore"));
    EXPECT_TRUE(flush());
    EXPECT_EQ(read(copy.rawValue), QByteArray("milk\nmine\nmore"));
    EXPECT_EQ(read(QStringLiteral("Untitled.md")), QByteArray("milk\ntheirs\n"));
}

TEST_F(NotesStoreOutsideTest, ASaveNeverReplacesTextItHasNotSeen)
{
    // The change lands before the folder's event is looked at: the save itself finds it.
    ASSERT_TRUE(create(QStringLiteral("draft")));
    m_store->updateSource(QStringLiteral("draft, edited here"));
    write(QStringLiteral("Untitled.md"), "draft, edited elsewhere");
    EXPECT_TRUE(flush());
    EXPECT_EQ(read(QStringLiteral("Untitled.md")), QByteArray("draft, edited elsewhere"));
    EXPECT_EQ(read(QStringLiteral("Untitled (This Computer).md")), QByteArray("draft, edited here"));
    ASSERT_EQ(m_issues.size(), 1u);
    EXPECT_EQ(m_issues[0].kind, IssueKind::conflict);
}

// The renamed note's title is one text with the note's title in it, so a language may put that
// title anywhere in it.
TEST_F(NotesStoreTest, AKeptLocalCopyIsTitledAsOneText)
{
    class Reordering final : public QTranslator {
    public:
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* text, const char*, int) const override
        {
            if (QLatin1StringView(context) == QLatin1StringView("Notes") && QLatin1StringView(text) == QLatin1StringView("%1 (This Computer)"))
                return QStringLiteral("Local %1");
            return {};
        }
    };
    write(QStringLiteral("Plan.md"), "plan");
    write(QStringLiteral("Trip.md"), "trip");
    ASSERT_TRUE(load());
    EXPECT_EQ(await<std::optional<NoteID>>([&](auto done) { m_store->keepLocalCopy(NoteID{QStringLiteral("Plan.md")}, done); }),
              NoteID{QStringLiteral("Plan (This Computer).md")});
    EXPECT_EQ(read(QStringLiteral("Plan (This Computer).md")), QByteArray("plan"));

    Reordering translator;
    QCoreApplication::installTranslator(&translator);
    const auto kept = await<std::optional<NoteID>>([&](auto done) { m_store->keepLocalCopy(NoteID{QStringLiteral("Trip.md")}, done); });
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(kept, NoteID{QStringLiteral("Local Trip.md")});
    EXPECT_EQ(read(QStringLiteral("Local Trip.md")), QByteArray("trip"));
}

} // namespace
} // namespace kv
