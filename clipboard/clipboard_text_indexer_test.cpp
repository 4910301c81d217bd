/*
 * Checks text recognition for clipboard entries at three levels: the process runner against real
 * shell scripts, the choice of what to read from an entry, and the store together with the indexer
 * that feeds it. The script tests judge exit status, output size, encoding and whether the process
 * is really gone afterwards. The store tests record texts and failures by hand to pin down which
 * entry is offered next and when, which is what the indexer's passes depend on. The indexer tests
 * replace the worker with a lambda and steer user idleness, calendar time and scheduler time
 * separately.
 */
#include "clipboard/clipboard_text_indexer.h"

#include "clipboard/clipboard_store.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

#include <signal.h>
#include <sqlite3.h>

namespace kv {
namespace {

using namespace std::chrono_literals;
using clipboard_text::Failure;

// Runs clipboard_text::extract on throwaway scripts, so spawning, the pipe, signals and reaping
// are the real ones while the worker's behaviour is chosen per test.
class TextWorkerTest : public ::testing::Test {
protected:
    // A stand-in for Inkgleaner: a shell script with the given body.
    QString worker(const QByteArray& body)
    {
        // The counter gives each script a file name of its own, so a test can create several
        // without overwriting one that may still be in use.
        const QString path = dir.filePath(QStringLiteral("worker-%1.sh").arg(++m_count));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        // The file has to be closed before it is run: Linux refuses to execute a file that is
        // still open for writing.
        file.close();
        // The owner's execute bit is needed because the script is started by its path, not handed
        // to a shell as an argument.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // The default limit of 10 s is far above what the short scripts need, so it does not decide
    // their result. shot.png is never created: extract passes the path on without looking at the
    // file, and the check for a regular file sits in extractEntryText.
    std::expected<QString, Failure> run(const QString& executable, std::chrono::milliseconds timeout = 10s,
                                        std::function<bool()> cancelled = {})
    {
        return clipboard_text::extract(executable, clipboard_text::Mode::image, dir.filePath(QStringLiteral("shot.png")), timeout,
                                       cancelled);
    }
    QTemporaryDir dir;
    int m_count = 0;
};

TEST_F(TextWorkerTest, ExitStatusAndOutputDecideTheResult)
{
    // A case without text expects a failure, by default recognition. An empty output with exit
    // status 0 is a success with empty text, whereas output followed by exit 1 is thrown away,
    // since the status is examined after the pipe has closed. The two size cases sit on either
    // side of kOutputLimit: 32,000 is not greater than the limit and passes, 32,001 is and fails.
    // The octal escapes 377 and 376 are the bytes 0xFF and 0xFE, which cannot occur in UTF-8.
    const struct {
        const char* name;
        QByteArray body;
        std::optional<QString> text;
        Failure failure = Failure::recognition;
    } cases[] = {
        {"arguments and text", "printf '%s %s' \"$1\" \"$(basename \"$2\")\"", QStringLiteral("image shot.png")},
        {"nothing to read", "exit 0", QString()},
        {"exit 1", "printf 'partial'; exit 1", std::nullopt},
        {"exit 2", "exit 2", std::nullopt},
        {"32,000 bytes", "head -c 32000 /dev/zero | tr '\\0' a", QString(32000, u'a')},
        {"32,001 bytes", "head -c 32001 /dev/zero | tr '\\0' a", std::nullopt, Failure::outputLimit},
        {"not UTF-8", "printf '\\377\\376'", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = run(worker(c.body));
        if (c.text) {
            ASSERT_TRUE(result.has_value()) << c.name;
            EXPECT_EQ(*result, *c.text) << c.name;
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error(), c.failure) << c.name;
        }
    }
    // The process spawned is nice, which then goes through ionice to the worker, so a missing
    // worker can show up as a non-zero exit status rather than a failed spawn. Both end as
    // recognition.
    EXPECT_EQ(run(dir.filePath(QStringLiteral("missing"))).error(), Failure::recognition);
}

TEST_F(TextWorkerTest, ASleepingWorkerIsEndedByCancellationAndByTheTimeLimitAndReaped)
{
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    // exec turns the shell into the sleep, so the number written to the file belongs to the very
    // process that has to be ended. Without it the sleep would be a child with another number.
    const QString sleeper = worker("echo $$ > '" + pidFile.toUtf8() + "'; exec sleep 1000");
    std::atomic_bool cancel{false};
    auto pidOf = [&] {
        QFile file(pidFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    };
    // Cancelling waits for the process number, so that the request arrives while the worker runs
    // and not at the check extract makes before spawning. A file that is missing or still empty
    // reads as 0 and keeps the loop going.
    std::thread canceller([&] {
        while (pidOf() == 0)
            std::this_thread::sleep_for(10ms);
        cancel = true;
    });
    // The limit of 60 s is out of the way here: extract asks for cancellation at least about every
    // 100 ms, the longest single poll.
    const auto cancelled = run(sleeper, 60s, [&] { return cancel.load(); });
    canceller.join();
    EXPECT_EQ(cancelled.error(), Failure::cancelled);
    const int pid = pidOf();
    ASSERT_GT(pid, 0);
    // Gone and reaped: not even a zombie answers.
    EXPECT_NE(::kill(pid, 0), 0);

    // Removes the first worker's number, so that what is read after the second run can only come
    // from the second worker.
    QFile::remove(pidFile);
    // Running out of time has no failure value of its own; it is reported as recognition, and the
    // indexer therefore retries it like any other failed reading.
    const auto timedOut = run(sleeper, 300ms);
    EXPECT_EQ(timedOut.error(), Failure::recognition);
    // A loaded machine can end the worker before it wrote its process number, and a kill of
    // process 0 would ask after the test's own group.
    if (const int late = pidOf(); late > 0) {
        EXPECT_NE(::kill(late, 0), 0);
    }
}

// The minute a worker may take counts the time the computer slept: a worker started before a
// suspend is ended on waking once the minute is over, not a minute of waking time later.
TEST_F(TextWorkerTest, TheTimeLimitCountsTimeAsleep)
{
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    const QString sleeper = worker("echo $$ > '" + pidFile.toUtf8() + "'; exec sleep 1000");
    // The size is checked as well because the shell creates the file for the redirection before
    // echo writes into it.
    const auto started = [&] { return QFile::exists(pidFile) && QFile(pidFile).size() > 0; };
    // The computer sleeps for two minutes as soon as the worker runs, after the extraction has
    // taken its deadline (its first reading of the clock): a loaded machine may run the worker
    // before that reading, and a sleep before the start is no sleep of the worker's.
    int readings = 0;
    // The first reading returns 0 and sets the deadline at 60 s. Once the worker has written its
    // number, a reading returns 120 s, which leaves 60 - 120 = -60 s, and extract stops the
    // worker. Until then the readings stay at 0 and the loop goes on polling, so the test does not
    // take a real minute.
    const auto continuous = [&]() -> Duration {
        return ++readings > 1 && started() ? Duration(std::chrono::minutes(2)) : Duration::zero();
    };
    // The empty function for cancellation is allowed: extract tests it before calling, which
    // leaves the time limit as the one way this sleep is ended.
    const auto result = clipboard_text::extract(sleeper, clipboard_text::Mode::image, dir.filePath(QStringLiteral("shot.png")),
                                                clipboard_text::kTimeout, {}, continuous);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), Failure::recognition);
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const int pid = file.readAll().trimmed().toInt();
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0) << "the worker was left running";
}

// None of these paths needs to exist, because modeFor matches the MIME type by file extension
// without opening the file.
TEST(ClipboardTextModeTest, WhatTheWorkerIsAskedToRead)
{
    const auto entry = [](ClipboardItem::Kind kind, std::optional<QString> text, std::optional<QString> image) {
        return ClipboardItem{QUuid::createUuid(), kind, std::move(text), std::move(image), 0, {}, {}};
    };
    using K = ClipboardItem::Kind;
    using M = clipboard_text::Mode;
    // An image entry with an image path is decided by its kind, before any MIME lookup.
    EXPECT_EQ(clipboard_text::modeFor(entry(K::image, {}, QStringLiteral("/i/A.png"))), M::image);
    EXPECT_EQ(clipboard_text::modeFor(entry(K::file, QStringLiteral("/d/report.pdf"), {})), M::pdf);
    EXPECT_EQ(clipboard_text::modeFor(entry(K::file, QStringLiteral("/d/photo.jpeg"), {})), M::image);
    EXPECT_EQ(clipboard_text::modeFor(entry(K::file, QStringLiteral("/d/movie.mkv"), {})), M::none);
    EXPECT_EQ(clipboard_text::modeFor(entry(K::file, QStringLiteral("/d/archive.zip"), {})), M::none);
    // Having text is not enough: the text counts as a path when the entry is of kind file, so
    // copied words are never taken for a file name.
    EXPECT_EQ(clipboard_text::modeFor(entry(K::text, QStringLiteral("words"), {})), M::none);
}

// Gives the store and indexer tests a store in a temporary directory whose calendar stands still
// until a test moves it.
class TextIndexTest : public ::testing::Test {
protected:
    // A fixed calendar makes retry times exact and lets a test insert rows with creation times
    // just before it, such as 1799999990, ten seconds earlier.
    TextIndexTest() { clock.setWallTime(WallTime(std::chrono::seconds(1'800'000'000))); }
    // Seconds since the epoch as a double, the same conversion the indexer makes, so the values
    // can be compared with the store's retry times.
    double now() const { return std::chrono::duration<double>(clock.now().time_since_epoch()).count(); }
    // Relies on the store putting the entry just added at the front of items().
    ClipboardItem addFile(const QString& path)
    {
        store.addFiles({path}, std::nullopt);
        return store.items().front();
    }
    // The order of the members matters: the store is built from the directory and the clock, so it
    // has to come after them, and it is destroyed before them.
    QTemporaryDir dir;
    testing::ManualClock clock;
    ClipboardStore store{dir.path(), clock, true};
};

TEST_F(TextIndexTest, CandidatesFailuresAndStoredText)
{
    // With false as its last argument the store refuses to switch text search on and stays off.
    ClipboardStore closed(dir.filePath(QStringLiteral("elsewhere")), clock, false);
    EXPECT_FALSE(closed.setTextSearchEnabled(true));
    EXPECT_FALSE(closed.textSearchEnabled());

    EXPECT_FALSE(store.nextTextCandidate(now()).has_value()) << "offered while text search is off";
    ASSERT_TRUE(store.setTextSearchEnabled(true));
    const ClipboardItem older = addFile(QStringLiteral("/d/older.pdf"));
    store.addText(QStringLiteral("plain text"), std::nullopt);
    const ClipboardItem newer = addFile(QStringLiteral("/d/newer.png"));
    // The newest readable entry comes first; the plain text added between the two files is not a
    // candidate.
    EXPECT_EQ(store.nextTextCandidate(now())->id, newer.id);

    // Three failures, each 30 s apart, and the entry is not offered again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // With the failure recorded at t, the retry is due at t + 30, so the older file is offered
        // meanwhile. Moving the clock to t + 31 brings the newer one back, except after the third
        // failure.
        store.recordTextFailure(newer, store.extractionGeneration(), now() + 30);
        EXPECT_EQ(store.nextTextCandidate(now())->id, older.id);
        if (attempt < 2) {
            EXPECT_DOUBLE_EQ(store.nextRetryTime().value_or(0), now() + 30);
        }
        clock.advanceBy(31s);
        if (attempt < 2) {
            EXPECT_EQ(store.nextTextCandidate(now())->id, newer.id);
        }
    }
    EXPECT_EQ(store.nextTextCandidate(now())->id, older.id);
    // Used-up attempts leave no retry time behind; otherwise the indexer would keep waiting for an
    // entry that is not offered again.
    EXPECT_FALSE(store.nextRetryTime().has_value());

    // Stored text: once, only with the current generation, and searchable.
    const QUuid stale = store.extractionGeneration();
    // Reloading changes the extraction generation. The indexer notes the generation before it
    // starts a worker and hands it back with the result, so a result begun before the reload is
    // refused here.
    store.reload();
    EXPECT_FALSE(store.recordText(QStringLiteral("quarterly figures"), older, stale));
    const auto revision = store.searchRevision();
    EXPECT_TRUE(store.recordText(QStringLiteral("quarterly figures"), older, store.extractionGeneration()));
    EXPECT_GT(store.searchRevision(), revision);
    EXPECT_FALSE(store.recordText(QStringLiteral("again"), older, store.extractionGeneration()));
    // Nothing is left to read: the older file has its text and the newer one has failed three
    // times.
    EXPECT_FALSE(store.nextTextCandidate(now()).has_value());

    // Switching text search on again forgets failures, so the failed entry is tried again.
    ASSERT_TRUE(store.setTextSearchEnabled(false));
    ASSERT_TRUE(store.setTextSearchEnabled(true));
    EXPECT_EQ(store.nextTextCandidate(now())->id, newer.id);

    // Deleting an entry deletes its recognised text.
    store.remove(older);
    // Counts through a separate read-only connection, so the check looks at the rows in the file
    // and not at what the store holds in memory.
    auto db = sql::Database::open(store.dbPath(), sql::Database::Mode::readOnly);
    auto count = db->prepare(QStringLiteral("SELECT COUNT(*) FROM item_text"));
    ASSERT_EQ(count->step(), 100);
    EXPECT_EQ(count->integer(0), 0);
}

// Rows another program wrote with ids in lower case or in braces: what was read and what failed
// is stored for them, so they are not read again at every pass.
TEST_F(TextIndexTest, RowsAnotherProgramWroteAreReadOnce)
{
    ASSERT_TRUE(store.setTextSearchEnabled(true));
    {
        // The connection lives in its own block, so it is gone before the store reloads. The
        // second row has the later creation time, 1799999991 against 1799999990, and is therefore
        // offered first.
        auto db = sql::Database::open(store.dbPath(), sql::Database::Mode::readWrite);
        ASSERT_TRUE(db);
        ASSERT_EQ(db->exec(QStringLiteral("INSERT INTO items(id, kind, text, created_at) VALUES"
                                          "('6f9619ff-8b86-d011-b42d-00c04fc964f1', 'file', '/d/older.pdf', 1799999990),"
                                          "('{6F9619FF-8B86-D011-B42D-00C04FC964F2}', 'file', '/d/newer.png', 1799999991)")),
                  SQLITE_OK);
    }
    store.reload();
    const auto newer = store.nextTextCandidate(now());
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->text, QStringLiteral("/d/newer.png"));
    store.recordTextFailure(*newer, store.extractionGeneration(), now() + 30);
    const auto older = store.nextTextCandidate(now());
    ASSERT_TRUE(older);
    EXPECT_EQ(older->text, QStringLiteral("/d/older.pdf"));
    ASSERT_TRUE(store.recordText(QStringLiteral("quarterly figures"), *older, store.extractionGeneration()));
    // The older row has its text and the newer one is waiting, so there is no candidate although a
    // retry time exists. Had either outcome missed its row because of the way the id is written,
    // that row would be offered again here.
    EXPECT_FALSE(store.nextTextCandidate(now()).has_value());
    EXPECT_DOUBLE_EQ(store.nextRetryTime().value_or(0), now() + 30);

    // Read at last, the failed one loses its failure.
    clock.advanceBy(31s);
    const auto retried = store.nextTextCandidate(now());
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried->id, newer->id);
    ASSERT_TRUE(store.recordText(QStringLiteral("a photo"), *retried, store.extractionGeneration()));
    EXPECT_FALSE(store.nextTextCandidate(now()).has_value());
    EXPECT_FALSE(store.nextRetryTime().has_value());
    EXPECT_EQ(ClipboardStore::recognizedTextMatches(store.dbPath(), QStringLiteral("quarterly"), ClipboardFilter::all, std::nullopt,
                                                    [] { return false; })
                  .size(),
              1u);
}

TEST_F(TextIndexTest, SearchFindsEntriesByTheirRecognisedText)
{
    ASSERT_TRUE(store.setTextSearchEnabled(true));
    const ClipboardItem scan = addFile(QStringLiteral("/d/scan.pdf"));
    store.addText(QStringLiteral("unrelated"), std::nullopt);
    ASSERT_TRUE(store.recordText(QStringLiteral("Invoice Number 4711"), scan, store.extractionGeneration()));

    std::vector<QString> reported;
    store.onSearchResultsChanged = [&](const QString& query, const auto&, const auto&) { reported.push_back(query); };
    // The first call answers before the recognised text has been searched and sets that search
    // going. The callback tells when its matches have arrived, and the same query asked again then
    // includes them. "number 47" finds "Number 4711", so case is ignored and the last word may be
    // incomplete.
    EXPECT_TRUE(store.results(QStringLiteral("number 47"), ClipboardFilter::all).empty());
    ASSERT_TRUE(testing::waitUntil([&] { return !reported.empty(); }));
    const auto found = store.results(QStringLiteral("number 47"), ClipboardFilter::all);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().id, scan.id);
    // The filter goes by the kind of the entry, not by where the match was found: a file with
    // recognised text is still not a text entry.
    EXPECT_TRUE(store.results(QStringLiteral("number 47"), ClipboardFilter::text).empty());
    // Short queries look at the window's entries only, in memory.
    EXPECT_EQ(ClipboardStore::recognizedTextMatches(store.dbPath(), QStringLiteral("47"), ClipboardFilter::all,
                                                    QSet<QUuid>{scan.id}, [] { return false; })
                  .size(),
              1u);
    // An empty set means no entries and gives no matches, unlike std::nullopt, which sets no
    // restriction.
    EXPECT_TRUE(ClipboardStore::recognizedTextMatches(store.dbPath(), QStringLiteral("47"), ClipboardFilter::all, QSet<QUuid>{},
                                                      [] { return false; })
                    .empty());
}

TEST_F(TextIndexTest, TheIndexerWorksThroughEntriesNewestFirstWhileTheUserIsIdle)
{
    // Timers run in real time here, while the store's calendar stands still. The retry of the
    // broken file, 30 s ahead, therefore never falls due during the test.
    QtScheduler scheduler;
    bool idle = false;
    QStringList extracted;
    ClipboardTextIndexer indexer({store, scheduler, clock, [&] { return idle; },
                                  [&](const ClipboardItem& entry, const std::function<bool()>&) -> std::expected<QString, Failure> {
                                      extracted << *entry.text;
                                      if (entry.text->contains(u"broken"))
                                          return std::unexpected(Failure::recognition);
                                      return QStringLiteral("text of ") + *entry.text;
                                  }});
    ASSERT_TRUE(store.setTextSearchEnabled(true));
    // Additions wake the indexer, but wake() does nothing while it is disabled, so the three files
    // added first need the explicit wake after setEnabled.
    store.onItemsChanged = [&] { indexer.wake(); };
    for (const char* path : {"/d/a.png", "/d/broken.png", "/d/c.pdf"})
        addFile(QString::fromLatin1(path));
    indexer.setEnabled(true);
    indexer.wake();
    // Long enough for the first pass, 250 ms after the wake, to find the user busy. That pass
    // looks again 2.25 s later, so the change to idle can go unnoticed for that long.
    testing::spinFor(700ms);
    EXPECT_TRUE(extracted.isEmpty()) << "ran while the user was busy";
    idle = true;
    ASSERT_TRUE(testing::waitUntil([&] { return extracted.size() >= 3; }, 15s));
    EXPECT_EQ(extracted.mid(0, 3), (QStringList{"/d/c.pdf", "/d/broken.png", "/d/a.png"}));
    // The failed entry waits for its retry; a new copy is looked at meanwhile at once.
    ASSERT_TRUE(testing::waitUntil([&] { return !store.nextTextCandidate(9e9).has_value() || store.nextRetryTime(); }));
    // Adding the file calls wake(), which replaces a wait for the retry time with a pass 250 ms
    // later.
    addFile(QStringLiteral("/d/new.png"));
    ASSERT_TRUE(testing::waitUntil([&] { return extracted.contains(QStringLiteral("/d/new.png")); }, 10s));
    indexer.setEnabled(false);
    EXPECT_FALSE(indexer.isRunning());
}

// While the user is busy the indexer waits 2 s, then starts a pass with its 0.25 s pause; a
// retry time reached is followed by that pause too.
TEST_F(TextIndexTest, EveryPassStartsAfterItsPause)
{
    // Two clocks on purpose: ticks drives the scheduler's timers, while the fixture's clock is the
    // calendar that retry times are measured against. Advancing one leaves the other where it is.
    testing::ManualClock ticks(clock.now());
    testing::ManualScheduler scheduler(ticks);
    bool idle = false;
    std::atomic_int runs = 0;
    ClipboardTextIndexer indexer({store, scheduler, clock, [&] { return idle; },
                                  [&](const ClipboardItem&, const std::function<bool()>&) -> std::expected<QString, Failure> {
                                      ++runs;
                                      return QStringLiteral("words");
                                  }});
    ASSERT_TRUE(store.setTextSearchEnabled(true));
    addFile(QStringLiteral("/d/busy.png"));
    indexer.setEnabled(true);
    indexer.wake();
    scheduler.advance(250ms); // the first pass finds the user busy
    idle = true;
    // The busy pass armed its timer for 2,250 ms. After 2,200 ms nothing may have started, and the
    // 50 ms further down complete the wait.
    scheduler.advance(2s + 200ms);
    // Extraction runs on a thread of its own, so a pass that began too early needs a moment before
    // it shows in the counter.
    testing::spinFor(100ms);
    EXPECT_EQ(runs, 0) << "a pass began without its pause after the 2 s";
    scheduler.advance(50ms);
    ASSERT_TRUE(testing::waitUntil([&] { return runs == 1; }, 5s));

    const ClipboardItem scan = addFile(QStringLiteral("/d/retry.png"));
    // Three seconds fit into one 5 s slice of the indexer's wait, so the timer reaches the retry
    // time in one go and takes the branch that adds the 250 ms pause.
    store.recordTextFailure(scan, store.extractionGeneration(), now() + 3);
    indexer.wake();
    scheduler.advance(250ms); // a pass: nothing due, the wait for the retry time begins
    // Both clocks have to move: the calendar so that the entry is due, the scheduler so that the
    // timer fires.
    clock.setWallTime(clock.now() + std::chrono::seconds(3));
    scheduler.advance(3s);
    testing::spinFor(100ms);
    EXPECT_EQ(runs, 1) << "the retry ran without the pass's pause";
    scheduler.advance(250ms);
    EXPECT_TRUE(testing::waitUntil([&] { return runs == 2; }, 5s));
    indexer.setEnabled(false);
}

// A failed entry's retry comes at its calendar time even when the computer slept through it:
// the scheduler's clock stands still in suspend, the calendar does not.
TEST_F(TextIndexTest, ARetryDueDuringASleepRunsSoonAfterWaking)
{
    testing::ManualClock ticks(clock.now());
    testing::ManualScheduler scheduler(ticks);
    std::atomic_int runs = 0;
    ClipboardTextIndexer indexer({store, scheduler, clock, [] { return true; },
                                  [&](const ClipboardItem&, const std::function<bool()>&) -> std::expected<QString, Failure> {
                                      ++runs;
                                      return QStringLiteral("words");
                                  }});
    ASSERT_TRUE(store.setTextSearchEnabled(true));
    const ClipboardItem scan = addFile(QStringLiteral("/d/scan.png"));
    // The failure is recorded before the indexer is enabled; otherwise the entry would be offered
    // to the first pass straight away.
    store.recordTextFailure(scan, store.extractionGeneration(), now() + 30);
    indexer.setEnabled(true);
    indexer.wake();
    scheduler.advance(1s);
    ASSERT_EQ(runs, 0) << "tried before its retry time";
    clock.setWallTime(clock.now() + std::chrono::hours(1)); // asleep: only the calendar moves
    // The pass at 0.25 s saw 30 s remaining and armed a 5 s slice, which ends at 5.25 s. Advancing
    // from 1 s to 6 s crosses that point, and the pass then finds the entry long due by the
    // calendar. One timer for the whole 30 s would still be pending.
    scheduler.advance(5s);
    EXPECT_TRUE(testing::waitUntil([&] { return runs == 1; }, 10s)) << "the retry waited for another 30 s of waking time";
    indexer.setEnabled(false);
}

// The database refuses what the indexer found (a full disk): the entry is not read over and
// over while the refusal lasts.
TEST_F(TextIndexTest, AnOutcomeTheDatabaseRefusesIsNotRetriedAtOnce)
{
    QtScheduler scheduler;
    int runs = 0;
    ClipboardTextIndexer indexer({store, scheduler, clock, [] { return true; },
                                  [&](const ClipboardItem& entry, const std::function<bool()>&) -> std::expected<QString, Failure> {
                                      ++runs;
                                      if (entry.text->contains(u"broken"))
                                          return std::unexpected(Failure::recognition);
                                      return QStringLiteral("words");
                                  }});
    ASSERT_TRUE(store.setTextSearchEnabled(true));
    {
        auto db = sql::Database::open(store.dbPath(), sql::Database::Mode::readWrite);
        ASSERT_TRUE(db.has_value());
        // Inserts fail in both tables, so neither a recognised text nor a failure can be stored,
        // and the entry stays a candidate under an unchanged generation. That is how the indexer
        // recognises a refusal.
        for (const char* table : {"item_text", "item_text_failures"})
            ASSERT_EQ(db->exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE INSERT ON %1 BEGIN SELECT RAISE(FAIL, 'full'); END;")
                                   .arg(QLatin1StringView(table))),
                      SQLITE_OK);
    }
    // The first path is recognised and meets the refusal in recordText, the second fails and meets
    // it in recordTextFailure.
    for (const char* path : {"/d/scan.png", "/d/broken.png"}) {
        runs = 0;
        addFile(QString::fromLatin1(path));
        indexer.setEnabled(true);
        indexer.wake();
        ASSERT_TRUE(testing::waitUntil([&] { return runs > 0; }, 10s)) << path;
        // Several times the usual 250 ms pause, so a repeated reading would show in the counter,
        // yet far less than the 30 s the indexer waits after a refusal.
        testing::spinFor(1500ms);
        EXPECT_EQ(runs, 1) << path;
        // Ends the 30 s wait and clears the running state. Without this, wake() in the next round
        // would return at once, because the indexer still counts as running during that wait.
        indexer.setEnabled(false);
    }
}

} // namespace
} // namespace kv
