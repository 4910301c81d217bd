/*
 * Runs the worker link against a small Python program that speaks the same frames and misbehaves
 * on request, then checks the result, the number of ready calls and how the process ended. Most
 * tests drive one exchange at a time with QCoro::waitFor; the one that overlaps stop() with an
 * exchange starts both and turns the event loop until both finish. Where timing or signal handling
 * matters, the test first waits for a marker file the program creates, so the interpreter's start
 * isn't counted. Two tests without the fixture cover the time-out formula and a program that can't
 * be started.
 */
#include "dictation/dictation_worker_process.h"

#include "platform/async.h"
#include "testing/event_loop.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace kv {
namespace {

// A stand-in for the speech worker that speaks the link's frames. Its first argument says how
// it misbehaves; "echo" answers "heard <n> samples" for each request until its input ends.
constexpr const char* kFakeWorker = R"PY(
import json, os, signal, struct, sys, time
mode = sys.argv[1]
inp, out = sys.stdin.buffer, sys.stdout.buffer
def read_exactly(n):
    data = b''
    while len(data) < n:
        chunk = inp.read(n - len(data))
        if not chunk:
            sys.exit(1)
        data += chunk
    return data
def send(obj):
    body = json.dumps(obj).encode()
    out.write(struct.pack('<I', len(body)) + body)
    out.flush()
if mode == 'stubborn':
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
if len(sys.argv) > 2:
    open(sys.argv[2], 'w').close()  # tells the test it is ready
while True:
    head = inp.read(4)
    if not head:
        sys.exit(0)
    if len(head) < 4:
        sys.exit(1)
    request = json.loads(read_exactly(struct.unpack('<I', head)[0]))
    rid = request['id']
    if mode == 'failed':
        send({'id': rid, 'status': 'failed', 'text': ''}); continue
    if mode == 'exit3':
        sys.exit(3)
    if mode == 'crash':
        os.kill(os.getpid(), signal.SIGSEGV)
    if mode == 'wrongid':
        send({'id': '00000000-0000-0000-0000-000000000001', 'status': 'ready', 'text': ''}); continue
    if mode == 'result-first':
        send({'id': rid, 'status': 'result', 'text': 'early'}); continue
    if mode in ('hang', 'stubborn'):
        while True:
            time.sleep(1)
    send({'id': rid, 'status': 'ready', 'text': ''})
    read_exactly(request['sampleCount'] * 4)
    if mode == 'ready-twice':
        send({'id': rid, 'status': 'ready', 'text': ''}); continue
    if mode == 'huge-length':
        out.write(struct.pack('<I', 64001)); out.flush(); continue
    send({'id': rid, 'status': 'result', 'text': 'heard %d samples in %s' % (request['sampleCount'], request['model'])})
)PY";

// Gives each test its own temporary directory, holding the fake worker's script and the marker
// files.
class DictationWorkerProcessTest : public ::testing::Test {
protected:
    DictationWorkerProcessTest()
    {
        // The file closes when the constructor returns, which flushes the script to disk before a
        // test can launch it.
        QFile file(dir.filePath("fake_voxscribe.py"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kFakeWorker);
    }

    std::unique_ptr<DictationWorkerProcess> launch(const QString& mode, DictationWorkerProcess::Options options = {},
                                                   const QString& readyMarker = {})
    {
        // The script sees the mode as argv[1] and the marker path as argv[2]. It creates the
        // marker after it has set up its signal handling, and none at all when the argument is
        // left out.
        QStringList arguments{dir.filePath("fake_voxscribe.py"), mode};
        if (!readyMarker.isEmpty())
            arguments << readyMarker;
        auto worker = DictationWorkerProcess::launch(QStringLiteral("python3"), arguments, std::move(options));
        EXPECT_TRUE(worker.has_value());
        return worker ? std::move(*worker) : nullptr;
    }

    // Static, so the coroutine lambda in the stop test can call it without capturing the fixture.
    // The fake worker doesn't open the model path; it just repeats the model's name in its answer.
    static DictationWire::Request request(std::int64_t count)
    {
        return {QUuid::createUuid(), DictationModel::redux, QUrl::fromLocalFile("/models/redux"), count, std::nullopt};
    }

    // The number of samples passed and the number announced are separate, so that a test can make
    // them disagree.
    std::expected<QString, DictationWorkerError> transcribe(DictationWorkerProcess& worker, std::size_t samples, std::int64_t announced,
                                                            int* readyCalls = nullptr)
    {
        // waitFor turns the event loop while it waits, which is also what delivers the queued
        // ready call.
        return QCoro::waitFor(worker.transcribe(std::vector<float>(samples, 0.25f), request(announced), [readyCalls] {
            if (readyCalls)
                ++*readyCalls;
        }));
    }

    // Declared before dir, whose initializer reads its path.
    QTemporaryDir tempDir;
    QDir dir{tempDir.path()};
};

// Both exchanges go to the same process, and the ready count rises from 1 to 2, one call for each.
// The second sends 4,800,000 * 4 bytes, about 19 MB, far more than a pipe holds, so the write has
// to keep pausing for the reader.
TEST_F(DictationWorkerProcessTest, OneProcessServesExchangesInTurnUntilStopped)
{
    auto worker = launch("echo");
    int ready = 0;
    EXPECT_EQ(transcribe(*worker, 16000, 16000, &ready), QStringLiteral("heard 16000 samples in redux"));
    EXPECT_EQ(ready, 1);
    // The whole longest recording crosses in one block.
    EXPECT_EQ(transcribe(*worker, 4'800'000, 4'800'000, &ready), QStringLiteral("heard 4800000 samples in redux"));
    EXPECT_EQ(ready, 2);
    EXPECT_TRUE(worker->isRunning());

    QCoro::waitFor(worker->stop());
    EXPECT_FALSE(worker->isRunning());
    ASSERT_TRUE(worker->exitStatus().has_value());
    // Stopping a stopped worker returns at once.
    QCoro::waitFor(worker->stop());
}

TEST_F(DictationWorkerProcessTest, BadSampleCountsAreRefusedBeforeAnythingIsSent)
{
    auto worker = launch("echo");
    int ready = 0;
    // In order: no samples, one fewer than announced, one more than announced, and one above the
    // 4,800,000 that the previous test gets through.
    const struct {
        std::size_t samples;
        std::int64_t announced;
    } cases[] = {{0, 0}, {1600, 1601}, {1601, 1600}, {4'800'001, 4'800'001}};
    for (const auto& c : cases) {
        const auto result = transcribe(*worker, c.samples, c.announced, &ready);
        ASSERT_FALSE(result.has_value()) << c.samples;
        EXPECT_EQ(std::get<DictationWire::Failure>(result.error()), DictationWire::Failure::unavailable);
    }
    // A refusal leaves the process running. The good exchange that follows also shows that no
    // stray request went out: the fake would have answered that one first, under another id.
    EXPECT_EQ(ready, 0);
    EXPECT_TRUE(worker->isRunning());
    EXPECT_EQ(transcribe(*worker, 1600, 1600), QStringLiteral("heard 1600 samples in redux"));
}

TEST_F(DictationWorkerProcessTest, ProtocolBreachesAndDeathsEndTheWorker)
{
    // The status column shows who ended the process. SIGTERM means the link did so after a breach,
    // while exit status 3 and SIGSEGV are the child's own end, which must survive the link's
    // clean-up. readyCalls is 1 where the breach comes after a proper first reply. "huge-length"
    // is the one link error: the frame reader itself refuses the announced length of 64001,
    // whereas the other replies decode but don't fit the exchange, or the output simply ends.
    const struct {
        const char* mode;
        int readyCalls;
        bool linkError; // a reader's error rather than `unavailable`
        std::optional<ExitStatus> status;
    } cases[] = {
        {"failed", 0, false, ExitStatus{true, SIGTERM}},
        {"wrongid", 0, false, ExitStatus{true, SIGTERM}},
        {"result-first", 0, false, ExitStatus{true, SIGTERM}},
        {"ready-twice", 1, false, ExitStatus{true, SIGTERM}},
        {"huge-length", 1, true, ExitStatus{true, SIGTERM}},
        {"exit3", 0, false, ExitStatus{false, 3}},
        {"crash", 0, false, ExitStatus{true, SIGSEGV}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto worker = launch(c.mode);
        int ready = 0;
        const auto result = transcribe(*worker, 3200, 3200, &ready);
        ASSERT_FALSE(result.has_value());
        if (c.linkError)
            EXPECT_TRUE(std::holds_alternative<DictationLinkError>(result.error()));
        else
            EXPECT_EQ(std::get<DictationWire::Failure>(result.error()), DictationWire::Failure::unavailable);
        EXPECT_EQ(ready, c.readyCalls);
        EXPECT_FALSE(worker->isRunning());
        // The process is already gone, but stop() still waits for it and records the status, so
        // the next check doesn't depend on whether the failed exchange managed to collect it.
        QCoro::waitFor(worker->stop());
        EXPECT_EQ(worker->exitStatus(), c.status);
    }
}

TEST_F(DictationWorkerProcessTest, WatchdogEndsAWorkerThatNeverAnswersEvenWhenItIgnoresSigterm)
{
    // Collects the sample count handed to the time-out function. Both launches copy the same
    // options, so both append here, and the final check proves one call for each exchange.
    std::vector<std::int64_t> asked;
    DictationWorkerProcess::Options options;
    options.timeout = [&asked](std::int64_t count) {
        asked.push_back(count);
        return std::chrono::milliseconds(300);
    };
    // A stubborn worker thus lasts about half a second: 300 ms until the watchdog sends SIGTERM,
    // then 200 ms of grace until SIGKILL.
    options.grace = std::chrono::milliseconds(200);
    for (const char* mode : {"hang", "stubborn"}) {
        SCOPED_TRACE(mode);
        const QString marker = dir.filePath(QStringLiteral("ready-") + mode);
        auto worker = launch(mode, options, marker);
        // The time-out starts once the worker has set up its signal handling.
        ASSERT_TRUE(kv::testing::waitUntil([&] { return QFileInfo::exists(marker); }, std::chrono::seconds(30)));
        const auto result = transcribe(*worker, 16000, 16000);
        ASSERT_FALSE(result.has_value());
        EXPECT_FALSE(worker->isRunning());
        QCoro::waitFor(worker->stop());
        // "hang" leaves SIGTERM at its default and dies of it; "stubborn" ignores it. Without the
        // marker, SIGTERM could arrive before the script ignores it, and the second case would
        // report SIGTERM as well.
        EXPECT_EQ(worker->exitStatus(), (ExitStatus{true, std::string_view(mode) == "hang" ? SIGTERM : SIGKILL}));
    }
    EXPECT_EQ(asked, (std::vector<std::int64_t>{16000, 16000}));
}

// A worker that goes while an exchange is under way (the program quits mid-transcription) stops
// that exchange's watchdog too, whose thread the quit waits for.
TEST_F(DictationWorkerProcessTest, AWorkerThatGoesMidExchangeStopsItsWatchdog)
{
    ASSERT_TRUE(waitForOwnThreads(QDeadlineTimer(std::chrono::seconds(60)))); // none left before
    DictationWorkerProcess::Options options;
    // Far longer than the 30 s wait below, so the test can pass only if the watchdog was woken,
    // not because its time ran out.
    options.timeout = [](std::int64_t) { return std::chrono::minutes(10); };
    const QString marker = dir.filePath(QStringLiteral("ready-hang"));
    auto worker = launch("hang", options, marker);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return QFileInfo::exists(marker); }, std::chrono::seconds(30)));
    // Nothing resumes it here: the answer, if any, would come through the event loop.
    auto exchange = worker->transcribe(std::vector<float>(1600, 0.25f), request(1600), [] {});
    // The coroutine is still suspended at its co_await and can't wake the watchdog itself, so this
    // rests on the destructor: it kills the process, waits for the queue and then wakes the
    // watchdog.
    worker.reset();
    EXPECT_TRUE(waitForOwnThreads(QDeadlineTimer(std::chrono::seconds(30)))) << "the watchdog still waits";
}

TEST_F(DictationWorkerProcessTest, FinishedExchangesDisarmTheirWatchdog)
{
    DictationWorkerProcess::Options options;
    // Long enough for one exchange with a worker that is up on a loaded machine; the worker's
    // own start is not part of it.
    options.timeout = [](std::int64_t) { return std::chrono::seconds(2); };
    const QString marker = dir.filePath(QStringLiteral("ready-echo"));
    auto worker = launch("echo", options, marker);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return QFileInfo::exists(marker); }, std::chrono::seconds(30)));
    ASSERT_TRUE(transcribe(*worker, 1600, 1600).has_value());
    // Well past the first exchange's time-out, the worker still serves.
    kv::testing::waitUntil([] { return false; }, std::chrono::milliseconds(2500));
    // A watchdog left armed by the first exchange would have fired after 2 s, within the 2.5 s
    // pause above, and ended the process. The second exchange then shows that the link still
    // works, not just that the process exists.
    EXPECT_TRUE(worker->isRunning());
    EXPECT_TRUE(transcribe(*worker, 1600, 1600).has_value());
}

TEST_F(DictationWorkerProcessTest, StoppingDuringAnExchangeEndsBothAtOnce)
{
    DictationWorkerProcess::Options options;
    options.grace = std::chrono::milliseconds(200);
    const QString marker = dir.filePath(QStringLiteral("ready-stubborn"));
    auto worker = launch("stubborn", options, marker);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return QFileInfo::exists(marker); }, std::chrono::seconds(30)));
    std::optional<std::expected<QString, DictationWorkerError>> result;
    // The lambda captures nothing and takes references as parameters, because the lambda object is
    // gone after this statement while its coroutine runs on. The coroutine keeps the references,
    // and what they name outlives it. The empty onReady isn't reached, as this worker doesn't
    // answer.
    auto exchange = [](DictationWorkerProcess& w, std::optional<std::expected<QString, DictationWorkerError>>& out) -> QCoro::Task<void> {
        out = co_await w.transcribe(std::vector<float>(1600, 0.1f), request(1600), {});
    }(*worker, result);
    bool stopped = false;
    // Starts while the exchange is waiting for its first reply, so stop() has to end the process
    // before its closing job can get a turn on the queue.
    auto stopping = [](DictationWorkerProcess& w, bool& done) -> QCoro::Task<void> {
        co_await w.stop();
        done = true;
    }(*worker, stopped);
    // The worker ignores SIGTERM and never answers: the stop still ends it, and the exchange.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return stopped && result.has_value(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(result->has_value());
    // SIGKILL shows that the 200 ms grace ran out. The standard time-out for 1600 samples is 60 s,
    // longer than the 30 s wait, so it was stop() and not the watchdog that ended the process.
    EXPECT_EQ(worker->exitStatus(), (ExitStatus{true, SIGKILL}));
}

TEST(DictationWorkerTimeout, GrowsTwoSecondsPerWholeSecondOfAudio)
{
    // The second and third cases sit on either side of a whole second: 15,999 samples add nothing,
    // 16,000 add 2 s. The last is 300 s of audio, so 60 + 600.
    const struct {
        std::int64_t samples;
        int seconds;
    } cases[] = {{1, 60}, {15'999, 60}, {16'000, 62}, {4'800'000, 660}};
    for (const auto& c : cases)
        EXPECT_EQ(DictationWorkerProcess::watchdogTimeout(c.samples), std::chrono::seconds(c.seconds)) << c.samples;
}

TEST(DictationWorkerLaunch, AMissingProgramIsReported)
{
    // The failure must come from launch() itself, with a sentence to show, and not from a later
    // exchange.
    auto worker = DictationWorkerProcess::launch(QStringLiteral("/nonexistent/voxscribe"), {}, {});
    ASSERT_FALSE(worker.has_value());
    EXPECT_FALSE(worker.error().isEmpty());
}

} // namespace
} // namespace kv
