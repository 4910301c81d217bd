/*
 * Exercises the transcription side of DictationModelStore with fake workers: requests, worker
 * reuse and replacement, refusals, abandonment, idle release, removal and shutdown. The fixture
 * installs every model as empty files and gives the store a factory whose workers write to one
 * shared WorkerLog, so counts add up across workers. Tests steer the fakes through that log and
 * the `launches` switch, then compare the store's state with the counters. Time moves only when a
 * test advances the manual scheduler or sets the clock, so the timeouts cost no real waiting.
 */
#include "dictation/dictation_catalogue.h"
#include "dictation/dictation_model_store.h"

#include "testing/manual_clock.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kv {
namespace {

// What the fake workers were asked, across every worker the store started.
struct WorkerLog {
    std::vector<DictationWire::Request> requests;
    int started = 0;
    int stopped = 0;
    // Answers every request until a test replaces it; an unexpected value makes the worker fail.
    std::expected<QString, DictationWorkerError> reply = QStringLiteral("hello");
    // Runs inside stop(), which lets a test act at the moment the store is still waiting for the
    // old worker to end.
    std::function<void()> whileStopping;
};

// Keeps a reference to the log, which therefore has to outlive every worker the store owns.
class FakeWorker : public DictationWorker {
public:
    explicit FakeWorker(WorkerLog& log) : m_log(log) {}

    QCoro::Task<std::expected<QString, DictationWorkerError>> transcribe(std::vector<float> samples, DictationWire::Request request,
                                                                       std::function<void()> onReady) override
    {
        // The request announces how many samples follow, so the count has to match the vector
        // handed over with it.
        EXPECT_EQ(static_cast<std::int64_t>(samples.size()), request.sampleCount);
        m_log.requests.push_back(request);
        onReady();
        // Working on a copy leaves the log's reply in place for the next request.
        std::expected<QString, DictationWorkerError> reply = m_log.reply;
        co_return reply;
    }
    QCoro::Task<void> stop() override
    {
        // The order is deliberate: by the time the hook runs, the worker already reports itself as
        // not running and the stop is counted, yet the store has not resumed.
        m_running = false;
        ++m_log.stopped;
        if (m_log.whileStopping)
            m_log.whileStopping();
        co_return;
    }
    // Not counted in `stopped`, so that counter covers orderly stops only.
    void terminate() override { m_running = false; }
    bool isRunning() const override { return m_running; }

private:
    WorkerLog& m_log;
    bool m_running = true;
};

class DictationTranscriptionTest : public ::testing::Test {
protected:
    // The files must exist before the store is built, since it reads the installed models during
    // construction.
    DictationTranscriptionTest()
    {
        for (DictationModel model : allCases<DictationModel>()) {
            for (const QString& entry : installedEntries(model)) {
                const QString path = QDir(root).filePath(folderName(model) + "/" + entry);
                QDir().mkpath(QFileInfo(path).absolutePath());
                QFile file(path);
                // Opening for writing is what creates the empty file. EXPECT is used because
                // ASSERT macros return from the function and do not compile in a constructor.
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            }
        }
        store = std::make_unique<DictationModelStore>(
            DictationIdleRelease::oneMinute, root, [] { return DictationHub{}; },
            [this]() -> std::expected<std::unique_ptr<DictationWorker>, QString> {
                // The text returned here ends up in the store's LaunchError. `started` rises only
                // past this point, so failed launches are not counted.
                if (!launches)
                    return std::unexpected(QStringLiteral("no such program"));
                ++log.started;
                return std::make_unique<FakeWorker>(log);
            },
            scheduler);
        // The idle release must measure by the same clock the manual scheduler moves; with the
        // default system clock, advancing the scheduler would not age the worker.
        store->setClock(clock);
    }

    std::expected<QString, DictationModelStore::Error> transcribe(DictationModel model, std::optional<QString> language = {})
    {
        return QCoro::waitFor(store->transcribe(std::vector<float>(1600, 0.1f), model, std::move(language)));
    }

    // The store is declared last and so destroyed first, while the log, scheduler and clock that
    // it and its workers refer to still exist.
    QTemporaryDir dir;
    QString root = QDir(dir.path()).filePath("Dictation");
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler{clock};
    WorkerLog log;
    bool launches = true;
    std::unique_ptr<DictationModelStore> store;
};

TEST_F(DictationTranscriptionTest, RequestsCarryTheModelFolderAndOnlyQwenGetsTheLanguage)
{
    ASSERT_EQ(transcribe(DictationModel::redux, "Japanese").value(), "hello");
    ASSERT_EQ(transcribe(DictationModel::qwenLarge, "Japanese").value(), "hello");
    ASSERT_EQ(log.requests.size(), 2u);
    // Both calls passed "Japanese"; for the Parakeet model the store drops it instead of failing.
    EXPECT_EQ(log.requests[0].language, std::nullopt);
    EXPECT_EQ(log.requests[0].directory, QUrl::fromLocalFile(QDir(root).filePath("parakeet-redux")));
    EXPECT_EQ(log.requests[0].sampleCount, 1600);
    EXPECT_EQ(log.requests[1].language, "Japanese");
    EXPECT_EQ(log.requests[1].model, DictationModel::qwenLarge);
    EXPECT_NE(log.requests[0].id, log.requests[1].id);
    // Switching models ends the first worker before the second starts.
    EXPECT_EQ(log.started, 2);
    // Two workers started and one stopped: the redux worker ended to make room for qwenLarge,
    // whose worker is kept for the next call.
    EXPECT_EQ(log.stopped, 1);
    EXPECT_EQ(store->loadedModel.value(), DictationModel::qwenLarge);

    ASSERT_TRUE(transcribe(DictationModel::qwenLarge).has_value());
    EXPECT_EQ(log.started, 2) << "the same model reuses its worker";
}

TEST_F(DictationTranscriptionTest, TextIsTrimmedAndFailuresLeaveNoWorker)
{
    log.reply = QStringLiteral("  Hello there.\n");
    EXPECT_EQ(transcribe(DictationModel::ultra).value(), "Hello there.");
    // A reply of nothing but white space is a success with empty text, not an error.
    log.reply = QStringLiteral(" \n ");
    EXPECT_EQ(transcribe(DictationModel::ultra).value(), "");

    // After a worker fails it is let go, along with the loaded model, so the next transcription
    // has to launch a new one. That is why switching `launches` off below takes effect.
    log.reply = std::unexpected(DictationWorkerError(DictationWire::Failure::unavailable));
    const auto failed = transcribe(DictationModel::ultra);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(std::get<DictationWire::Failure>(failed.error()), DictationWire::Failure::unavailable);
    EXPECT_FALSE(store->hasWorker());
    EXPECT_FALSE(store->transcribing.value());
    EXPECT_EQ(store->loadedModel.value(), std::nullopt);

    launches = false;
    const auto notStarted = transcribe(DictationModel::ultra);
    ASSERT_FALSE(notStarted.has_value());
    EXPECT_TRUE(std::holds_alternative<DictationModelStore::LaunchError>(notStarted.error()));
    EXPECT_EQ(DictationModelStore::description(notStarted.error()), "The speech worker couldn't start: no such program");
    // The flag has to be cleared on this early exit as well, or every later transcription would be
    // refused as busy.
    EXPECT_FALSE(store->transcribing.value());
}

TEST_F(DictationTranscriptionTest, AnAbandonedTranscriptionStartsNoWorkerWhileTheOldOneStops)
{
    ASSERT_TRUE(transcribe(DictationModel::redux).has_value());
    // The user gives up while the worker of the other model is still being stopped.
    log.whileStopping = [this] { store->endTranscription(); };
    const auto abandoned = transcribe(DictationModel::qwenSmall);
    ASSERT_FALSE(abandoned.has_value());
    EXPECT_TRUE(std::holds_alternative<DictationLinkError>(abandoned.error()));
    // Both counters still stand at 1 from the redux run, so the abandoned call neither launched a
    // worker nor sent a request.
    EXPECT_EQ(log.requests.size(), 1u);
    EXPECT_EQ(log.started, 1);
    EXPECT_FALSE(store->transcribing.value());
    EXPECT_FALSE(store->hasWorker());

    // The next dictation runs as usual.
    log.whileStopping = nullptr;
    // The mark left by endTranscription() must not carry over, or this call would be abandoned
    // too.
    EXPECT_EQ(transcribe(DictationModel::qwenSmall).value(), "hello");
}

TEST_F(DictationTranscriptionTest, RefusesWhatCannotRunNow)
{
    QDir(QDir(root).filePath("qwen-0.6b")).removeRecursively();
    // The store goes by its last look at the disk, so the deletion has to be followed by a
    // refresh.
    store->refreshInstalled();
    EXPECT_EQ(std::get<DictationWire::Failure>(transcribe(DictationModel::qwenSmall).error()), DictationWire::Failure::notInstalled);
    store->transcribing.set(true);
    EXPECT_EQ(std::get<DictationWire::Failure>(transcribe(DictationModel::redux).error()), DictationWire::Failure::busy);
    store->transcribing.set(false);
    // Both refusals come before any worker is asked.
    EXPECT_TRUE(log.requests.empty());
}

TEST_F(DictationTranscriptionTest, AnIdleWorkerIsLetGoAfterTheChosenTime)
{
    ASSERT_TRUE(transcribe(DictationModel::redux).has_value());
    EXPECT_TRUE(store->hasPendingRelease());
    // 59 seconds leave the worker alone and the 60th releases it. The result can be checked
    // straight after advance() because the fake stop() never suspends.
    scheduler.advance(std::chrono::seconds(59));
    EXPECT_TRUE(store->hasWorker());
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_FALSE(store->hasWorker());
    EXPECT_EQ(store->loadedModel.value(), std::nullopt);
    EXPECT_EQ(log.stopped, 1);

    ASSERT_TRUE(transcribe(DictationModel::redux).has_value());
    // Switching to never also disarms the release that is already pending.
    store->updateIdleRelease(DictationIdleRelease::never);
    EXPECT_FALSE(store->hasPendingRelease());
    scheduler.advance(std::chrono::hours(2));
    EXPECT_TRUE(store->hasWorker());
    // The two hours already spent idle do not count: the worker survives 299 seconds and goes at
    // 300.
    store->updateIdleRelease(DictationIdleRelease::fiveMinutes); // a fresh timer of the full new length
    scheduler.advance(std::chrono::seconds(299));
    EXPECT_TRUE(store->hasWorker());
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_FALSE(store->hasWorker());
}

// The computer slept through most of the idle time: the worker goes within moments of waking,
// not after another full minute of waking time.
TEST_F(DictationTranscriptionTest, AnIdleWorkerIsLetGoAfterASleepThatOutlastedTheChosenTime)
{
    ASSERT_TRUE(transcribe(DictationModel::redux).has_value());
    scheduler.advance(std::chrono::seconds(10));
    // Idle time is now 10 seconds by the monotonic clock but 3610 by the calendar. Moving the
    // clock fires no timer, so the worker is still there until the current waiting slice ends,
    // which must happen within the next 5 seconds.
    clock.setWallTime(clock.now() + std::chrono::hours(1)); // asleep: only the calendar moves
    EXPECT_TRUE(store->hasWorker());
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_FALSE(store->hasWorker());
    EXPECT_EQ(log.stopped, 1);

    // Without a sleep the full minute still counts.
    ASSERT_TRUE(transcribe(DictationModel::redux).has_value());
    // The second worker gets a deadline of its own, so the earlier jump does not shorten its
    // minute.
    scheduler.advance(std::chrono::seconds(59));
    EXPECT_TRUE(store->hasWorker());
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_FALSE(store->hasWorker());
}

TEST_F(DictationTranscriptionTest, RemovingTheLoadedModelEndsTheWorkerFirst)
{
    ASSERT_TRUE(transcribe(DictationModel::redux).has_value());
    ASSERT_TRUE(QCoro::waitFor(store->remove(DictationModel::ultra)).has_value());
    EXPECT_TRUE(store->hasWorker()) << "another model's removal leaves the worker";
    // Removing the model that the worker has loaded stops that worker; ultra's removal above left
    // it running.
    ASSERT_TRUE(QCoro::waitFor(store->remove(DictationModel::redux)).has_value());
    EXPECT_FALSE(store->hasWorker());
    EXPECT_EQ(log.stopped, 1);
    EXPECT_EQ(std::get<DictationWire::Failure>(transcribe(DictationModel::redux).error()), DictationWire::Failure::notInstalled);

    ASSERT_TRUE(transcribe(DictationModel::qwenSmall).has_value());
    // Shutdown also stops an idle worker, bringing the count to 2: one for the removal and one
    // here.
    QCoro::waitFor(store->shutdown());
    EXPECT_FALSE(store->hasWorker());
    EXPECT_EQ(log.stopped, 2);
}

} // namespace
} // namespace kv
