/*
 * Checks recording from the first buffer to the samples handed over: the collector alone on a
 * clock the test moves, the capture on microphones kept in memory, then the built module against a
 * real sound server. A buffer goes from `send` through the callback that `start` was given into
 * the capture, which shows it in `currentSamples` and hands it over in `stop`. Opening and closing
 * block a thread other than the main one, so semaphores hold them up while the tests turn the
 * event loop. The tests of the built module share a flag, because the choice of sound server lasts
 * for the process.
 */
#include "dictation/dictation_capture.h"

#include "testing/event_loop.h"
#include "testing/private_pulse.h"
#include "testing/scoped_environment.h"

#include <QCoroTask>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QTimer>

#include <QScopeGuard>

#include <atomic>
#include <cmath>
#include <semaphore>
#include <thread>

namespace kv {
namespace {

// A 1000 Hz sine at 16,000 samples a second, so one cycle takes 16 samples: sample 0 is 0 and
// sample 4 is the peak, `amplitude`. 512 samples hold exactly 32 cycles.
std::vector<float> tone(std::size_t count, float amplitude)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = amplitude * std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(i) / 16000.0f);
    return samples;
}

// Microphones in memory; the test delivers buffers from a thread of its own.
class FakeMicrophones : public MicrophoneSource {
public:
    std::vector<MicrophoneDevice> devices() override { return connected; }
    std::optional<MicrophoneDevice> defaultDevice() override
    {
        // The first connected microphone counts as the default, here the internal one; an empty
        // list means there is none.
        return connected.empty() ? std::nullopt : std::optional(connected.front());
    }
    bool start(const MicrophoneDevice& device, std::function<void(std::span<const float>)> onBuffer) override
    {
        // Told before the wait below, so a test can know that a start is under way while it is
        // still held up.
        if (entered)
            entered->release();
        if (opening)
            opening->acquire();
        // Counts on leaving, refused starts included. On success `opened` and `deliver` are
        // already set when the count goes up, so a test that has seen the count also sees them.
        const auto done = qScopeGuard([this] { ++startsDone; });
        if (refuses)
            return false;
        opened = device;
        deliver = std::move(onBuffer);
        return true;
    }
    void stop() override
    {
        // Waits before the callback is dropped, so the stream stays open for as long as the test
        // holds the close.
        if (closing)
            closing->acquire();
        deliver = nullptr;
        opened.reset();
    }
    // Delivers `buffer` on another thread, as the sound server would.
    void send(const std::vector<float>& buffer)
    {
        // Joined at once: when `send` returns, the callback has run to its end and the test can
        // check its effect without waiting. A stream must be open, as calling an empty `deliver`
        // throws on that thread and ends the program.
        std::thread([this, buffer] { deliver(buffer); }).join();
    }

    std::vector<MicrophoneDevice> connected{{"alsa_input.internal", "Internal Microphone", false},
                                            {"bluez_input.headset", "Headset", true}};
    bool refuses = false;
    // A sound server slow to open or close the stream: each waits until released.
    std::binary_semaphore* opening = nullptr;
    std::binary_semaphore* closing = nullptr;
    // Goes the other way from the two above: `start` releases it and the test waits on it.
    std::binary_semaphore* entered = nullptr;
    // Atomic because `start` runs on a thread of the capture's while the test polls the count.
    std::atomic<int> startsDone{0};
    // Set from a successful start until the next stop; a refused start leaves it as it was.
    std::optional<MicrophoneDevice> opened;
    std::function<void(std::span<const float>)> deliver;
};

TEST(AudioCollector, StopsExactlyAtTheLimitAndSaysSoOnce)
{
    int limits = 0;
    int levelUpdates = 0;
    double now = 0;
    // The clock is a callback, so the test moves time by hand and no check depends on how fast the
    // machine is.
    AudioCollector collector([&](const AudioCollector::Levels&) { ++levelUpdates; }, [&] { ++limits; }, [&] { return now; });
    const std::vector<float> block(1'000'000, 0.1f);
    for (int i = 0; i < 4; ++i) {
        // Four blocks make 4,000,000 samples, still under the limit. The next 900,000 cross it, so
        // part of that buffer must be kept and the remainder dropped.
        collector.append(block);
        // A whole second between buffers keeps the throttling of the levels out of this test.
        now += 1;
    }
    EXPECT_EQ(limits, 0);
    collector.append(std::vector<float>(900'000, 0.2f)); // straddles the limit
    now += 1;
    EXPECT_EQ(limits, 1);
    const int updatesAtLimit = levelUpdates;
    // A buffer after the limit must change nothing: no second notice, no further level update and
    // no more samples.
    collector.append(block);
    EXPECT_EQ(limits, 1);
    EXPECT_EQ(levelUpdates, updatesAtLimit) << "the levels stop moving";
    const auto samples = collector.samples();
    ASSERT_EQ(samples.size(), AudioCollector::kLimit);
    // The last sample kept has the value of the crossing buffer, not the 0.1 of the blocks before
    // it, so that buffer was cut and not refused whole.
    EXPECT_EQ(samples.back(), 0.2f);
}

// The expected values follow from smoothing that starts at 0. A rise covers 60 % of the way to the
// new level, a fall 25 %. For a level of 0.5 the first update sends 0.3; silence then sends 0.3 *
// 0.75 = 0.225.
TEST(AudioCollector, LevelsAreThrottledAndSmoothed)
{
    std::vector<AudioCollector::Levels> sent;
    double now = 1000;
    AudioCollector collector([&](const AudioCollector::Levels& levels) { sent.push_back(levels); }, [] {}, [&] { return now; });
    // A spectrum of its own gives the unsmoothed level of the same samples, so the test needs no
    // fixed numbers for the bands.
    DictationSpectrum reference;
    const std::vector<float> loud = tone(512, 0.5f);
    const float level = reference.levels(loud)[14];
    // Guards the test itself: with a level near 0 the products below would agree whatever the
    // smoothing did.
    ASSERT_GT(level, 0.3f);

    collector.append(loud); // the first buffer always updates
    now += 0.02;
    collector.append(loud); // within 50 ms: no update
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(sent[0][14], level * 0.6f); // fast rise

    // 0.02 + 0.05 = 0.07 s since the last update sent, past the 50 ms, so this buffer updates
    // again.
    now += 0.05;
    collector.append(std::vector<float>(512, 0.0f));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FLOAT_EQ(sent[1][14], level * 0.6f * 0.75f); // slower fall
    // Throttling holds back levels, not sound: the buffer that sent no update is among the samples
    // as well.
    EXPECT_EQ(collector.samples().size(), 3u * 512u);
}

TEST(DictationCapture, StartsOnTheChosenOrDefaultMicrophone)
{
    FakeMicrophones microphones;
    DictationCapture capture(microphones);
    // Stopping a capture that never started is allowed and gives no samples.
    EXPECT_TRUE(QCoro::waitFor(capture.stop()).empty());
    EXPECT_TRUE(capture.currentSamples().empty());

    // The id picks the second microphone, so a capture that took the default regardless would fail
    // here.
    ASSERT_TRUE(QCoro::waitFor(capture.start(QStringLiteral("bluez_input.headset"))).has_value());
    EXPECT_EQ(microphones.opened->id, "bluez_input.headset");
    EXPECT_TRUE(capture.isBluetooth());
    QCoro::waitFor(capture.stop());

    ASSERT_TRUE(QCoro::waitFor(capture.start(std::nullopt)).has_value());
    EXPECT_EQ(microphones.opened->id, "alsa_input.internal");
    EXPECT_FALSE(capture.isBluetooth());
    QCoro::waitFor(capture.stop());

    // An unplugged microphone does not fall back to the default one.
    EXPECT_EQ(QCoro::waitFor(capture.start(QStringLiteral("usb_input.gone"))).error(), DictationCapture::Failure::microphoneUnavailable);
    EXPECT_EQ(DictationCapture::description(DictationCapture::Failure::microphoneUnavailable), "No microphone is available.");
    // The microphone is there but will not open, which is a different failure from having none.
    microphones.refuses = true;
    EXPECT_EQ(QCoro::waitFor(capture.start(std::nullopt)).error(), DictationCapture::Failure::captureUnavailable);
    EXPECT_FALSE(capture.isRecording());
    // `refuses` is still set, so this answer also shows that a missing microphone is noticed
    // before any attempt to open one.
    microphones.connected.clear();
    EXPECT_EQ(QCoro::waitFor(capture.start(std::nullopt)).error(), DictationCapture::Failure::microphoneUnavailable);
}

// Runs a start without waiting for it: the call comes back at the first suspension and `outcome`
// stays empty until the start has ended. Both references must outlive the task.
QCoro::Task<void> startInto(DictationCapture& capture, std::optional<std::expected<void, DictationCapture::Failure>>& outcome)
{
    outcome = co_await capture.start(std::nullopt);
}

// The same for a stop: `samples` stays empty until the recording has been handed over, which tells
// "still closing" from "closed with nothing recorded".
QCoro::Task<void> stopInto(DictationCapture& capture, std::optional<std::vector<float>>& samples)
{
    samples = co_await capture.stop();
}

TEST(DictationCapture, TheMainThreadGoesOnWhileTheSoundServerOpensAndClosesTheStream)
{
    FakeMicrophones microphones;
    // Both begin at 0, so the fake blocks in `start` and again in `stop` until the test releases
    // it.
    std::binary_semaphore opening(0), closing(0);
    microphones.opening = &opening;
    microphones.closing = &closing;
    DictationCapture capture(microphones);
    // A timer of zero fires only when the event loop turns, so `ran` proves that the main thread
    // is free at that moment.
    const auto mainLoopRuns = [] {
        bool ran = false;
        QTimer::singleShot(0, [&ran] { ran = true; });
        return kv::testing::waitUntil([&ran] { return ran; });
    };

    std::optional<std::expected<void, DictationCapture::Failure>> started;
    // Kept in a variable and not waited for. Were the stream opened on this thread, the call would
    // never come back, as the release comes after it.
    QCoro::Task<void> starting = startInto(capture, started);
    EXPECT_TRUE(mainLoopRuns());
    EXPECT_FALSE(started) << "the stream is still opening";
    opening.release();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(started->has_value());
    // Sent before the slow close, so these 320 samples must come through it.
    microphones.send(tone(320, 0.2f));

    std::optional<std::vector<float>> samples;
    QCoro::Task<void> stopping = stopInto(capture, samples);
    EXPECT_TRUE(mainLoopRuns());
    EXPECT_FALSE(samples) << "the stream is still closing";
    closing.release();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return samples.has_value(); }));
    EXPECT_EQ(samples->size(), 320u);
    EXPECT_FALSE(microphones.deliver) << "the source is stopped";
}

TEST(DictationCapture, ACaptureThatGoesWhileTheStreamOpensClosesItOnceItIsOpen)
{
    FakeMicrophones microphones;
    std::binary_semaphore opening(0), entered(0);
    microphones.opening = &opening;
    microphones.entered = &entered;
    // The sound server answers only once the capture is on its way out.
    std::thread server([&] {
        // Waiting for `entered` makes sure the start has reached the microphone before it is let
        // go; releasing earlier could let it finish without ever being held up.
        entered.acquire();
        opening.release();
    });
    {
        DictationCapture capture(microphones);
        std::optional<std::expected<void, DictationCapture::Failure>> started;
        QCoro::Task<void> starting = startInto(capture, started);
    }
    // Joined before the semaphores the thread uses go out of scope.
    server.join();
    // Without this wait an empty `deliver` could also mean that the stream had not opened yet.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return microphones.startsDone.load() == 1; }));
    EXPECT_FALSE(microphones.deliver) << "the stream that finished opening is closed, not left recording";
}

TEST(DictationCapture, HandsOverEverySampleAndSendsLevelsOnTheMainThread)
{
    FakeMicrophones microphones;
    DictationCapture capture(microphones);
    std::vector<AudioCollector::Levels> levels;
    const auto mainThread = std::this_thread::get_id();
    bool onMain = true;
    capture.onLevels = [&](const AudioCollector::Levels& value) {
        // Gathered with `&&`, so a single call on another thread leaves it false for good.
        onMain = onMain && std::this_thread::get_id() == mainThread;
        levels.push_back(value);
    };
    ASSERT_TRUE(QCoro::waitFor(capture.start(std::nullopt)).has_value());
    microphones.send(tone(1600, 0.4f));
    // Reading during the recording takes nothing away: the 1600 samples are counted again in the
    // 2400 that `stop` returns.
    EXPECT_EQ(capture.currentSamples().size(), 1600u);
    microphones.send(tone(800, 0.4f));
    const auto samples = QCoro::waitFor(capture.stop());
    EXPECT_EQ(samples.size(), 2400u);
    EXPECT_FALSE(microphones.deliver) << "the source is stopped";
    // Once handed over, the samples are no longer held by the capture.
    EXPECT_TRUE(capture.currentSamples().empty());
    // The levels reach the main thread through its event loop, so they may come only after the
    // stop; the loop is turned until one is there.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return !levels.empty(); }));
    EXPECT_TRUE(onMain);
}

} // namespace
} // namespace kv

namespace kv {
namespace {

TEST(MicrophoneModule, AMissingModuleMeansNoMicrophone)
{
    // The result can be used even when the library cannot be loaded: a source without devices, not
    // null.
    const auto source = loadMicrophoneSource(QStringLiteral("/nonexistent/libkestrova-microphone.so"));
    EXPECT_TRUE(source->devices().empty());
    DictationCapture capture(*source);
    EXPECT_EQ(QCoro::waitFor(capture.start(std::nullopt)).error(), DictationCapture::Failure::microphoneUnavailable);
}

// Qt Multimedia keeps the sound server it found at its first look for the life of the process.
bool soundServerLookedFor = false;

TEST(MicrophoneModule, TheBuiltModuleListsAndOpensWhatTheSoundServerHas)
{
    const QString path = QString::fromLocal8Bit(qgetenv("KESTROVA_BINARY_DIR")) + "/lib/kestrova/libkestrova-microphone.so";
    if (!QFile::exists(path))
        GTEST_SKIP() << "built without Qt Multimedia";
    // Set before the module first looks, so a later test in this process knows that the choice of
    // server has been made.
    soundServerLookedFor = true;
    const auto source = loadMicrophoneSource(path);
    const auto devices = source->devices();
    DictationCapture capture(*source);
    const auto started = QCoro::waitFor(capture.start(std::nullopt));
    // Without a sound server the start must have failed for want of a microphone, and nothing is
    // left to stop.
    if (!source->defaultDevice()) {
        EXPECT_EQ(started.error(), DictationCapture::Failure::microphoneUnavailable);
        return;
    }
    // A machine with a sound server: a short recording starts and stops cleanly.
    if (started)
        kv::testing::spinFor(std::chrono::milliseconds(200));
    // Also right after a failed start: the stop must end and leave the capture idle either way.
    QCoro::waitFor(capture.stop());
    EXPECT_FALSE(capture.isRecording());
}

// The sound server going away while the microphone records (a restart of PulseAudio or of
// PipeWire's) leaves a recording that still stops, with what came before.
TEST(MicrophoneModule, TheSoundServerGoingAwayWhileRecordingLeavesAStopThatEnds)
{
    const QString path = QString::fromLocal8Bit(qgetenv("KESTROVA_BINARY_DIR")) + "/lib/kestrova/libkestrova-microphone.so";
    if (!QFile::exists(path))
        GTEST_SKIP() << "built without Qt Multimedia";
    for (const char* program : {"pulseaudio", "pactl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            GTEST_SKIP() << program << " is not installed (pulseaudio, pulseaudio-utils)";
    // An earlier look would have tied this process to another server, and killing the private one
    // would then not touch the recording.
    if (soundServerLookedFor)
        GTEST_SKIP() << "this process's Qt Multimedia keeps the sound server an earlier test found: run alone, as ctest runs it";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess pulse;
    ASSERT_TRUE(kv::testing::startPrivatePulse(pulse, home.path(), true)) << pulse.readAll().toStdString();
    // Also ends the server when an ASSERT leaves the test early. Declared before the source and
    // the capture, it runs after both are gone.
    const auto stopPulse = qScopeGuard([&] {
        pulse.kill();
        pulse.waitForFinished(10000);
    });
    // Set before the module's first look at the sound server, which it then keeps.
    kv::testing::ScopedEnvironment server("PULSE_SERVER", kv::testing::privatePulseServer(home.path()).toLocal8Bit().constData());
    const auto source = loadMicrophoneSource(path);
    DictationCapture capture(*source);
    // Asked for by id, so the test cannot slip onto another microphone: an unknown id is an error,
    // not a fallback.
    ASSERT_TRUE(QCoro::waitFor(capture.start(QStringLiteral("microphone"))).has_value());
    // The silent microphone still sends its buffers.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return !capture.currentSamples().empty(); }));

    // Qt Multimedia says when the stream failed, on the sound server's thread, after it has
    // queued what ends the recording on its side.
    static std::atomic<bool> streamFailed = false;
    // A Qt message handler is a plain function pointer, so the lambda can capture nothing; the
    // flag and the earlier handler are static for that reason.
    static QtMessageHandler earlier = nullptr;
    earlier = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains(QLatin1String("Stream error")))
            streamFailed = true;
        // Passes each message on, so the test's output still shows it.
        earlier(type, context, message);
    });
    const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(earlier); });
    pulse.kill();
    pulse.waitForFinished(10000);
    ASSERT_TRUE(kv::testing::waitUntil([] { return streamFailed.load(); })) << "the stream's failure was not told";
    // What it queued reaches the recording thread before the stop does.
    QCoreApplication::processEvents();
    // The wait itself is the main check: the stop has to end although the server is gone, and
    // still give what was recorded before.
    const std::vector<float> samples = QCoro::waitFor(capture.stop());
    EXPECT_FALSE(samples.empty());
    EXPECT_FALSE(capture.isRecording());
}

} // namespace
} // namespace kv
