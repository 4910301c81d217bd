/*
 * Runs whole dictations through a real DictationCoordinator, with a fake microphone, panel and
 * text injector and with lambdas for its other services. Transcriptions and timed waits do not end
 * by themselves: each leaves a promise in a queue of the fixture, and the test answers it, so the
 * test decides the order of events. A typical path is a shortcut press, samples the test put into
 * the capture, an answered transcription, then a look at the injected texts, the clipboard, the
 * messages and the phase. Coroutines waiting on a promise resume through the Qt event loop, so a
 * test has to spin that loop after an answer before it checks the result.
 */
#include "dictation/dictation_coordinator.h"

#include "testing/event_loop.h"

#include <QCoroFuture>
#include <QPromise>
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

namespace kv {
namespace {

using Phase = DictationCoordinator::Phase;

// Opening and closing finish without suspending, so a shortcut press has already reached its next
// phase when the call returns. Nothing is recorded over time: the test fills `samples` itself,
// before or during the dictation.
class FakeCapture : public DictationCapturing {
public:
    QCoro::Task<std::expected<void, QString>> start(std::optional<QString>) override
    {
        // The error is copied, not moved, so every later start fails too until the test clears
        // `failure`.
        if (failure)
            co_return std::unexpected(*failure);
        recording = true;
        co_return std::expected<void, QString>();
    }
    QCoro::Task<std::vector<float>> stop() override
    {
        ++stops;
        recording = false;
        // A copy: the task's result takes what it is given.
        std::vector<float> recorded = samples;
        co_return recorded;
    }
    // Gives the whole recording from its first sample, not just what is new since the last call. A
    // live chunk is therefore a stretch of this vector, and the test extends the vector to let the
    // user go on speaking.
    std::vector<float> currentSamples() const override { return samples; }
    bool isBluetooth() const override { return false; }

    std::optional<QString> failure;
    std::vector<float> samples;
    bool recording = false;
    int stops = 0;
};

class FakePanel : public DictationPanelPresenting {
public:
    // The coordinator writes into this object and the test reads the same one, so the panel's
    // phase can be checked without a window.
    DictationDisplayState& state() override { return m_state; }
    void show() override { shown = true; }
    void hide() override { shown = false; }
    bool shown = false;

private:
    DictationDisplayState m_state;
};

// Both callbacks run inside enqueue(), so a delivery has ended before the coordinator's call
// returns. The real queue answers later.
class FakeInjector : public DictationInjecting {
public:
    bool isRunning(const DesktopWindow&) override { return running; }
    void activate(const DesktopWindow&) override {}
    bool canInject(const DesktopWindow&) override { return true; }
    bool isTrusted() override { return true; }
    void enqueue(DeliveryRequest request) override
    {
        // Recorded before the outcome is decided, so a refused text is listed as well. An empty
        // list means that the coordinator never queued anything.
        texts.push_back(request.text);
        // Delivered at once, in order, as the real queue does one after another.
        if (request.isStillWanted() && !failDeliveries)
            request.onDelivered();
        else
            request.onFailed();
    }
    // No delivery can still be outstanding after enqueue() has returned, so there is nothing to
    // wait for.
    void afterQueued(std::function<void()> then) override { then(); }

    bool running = true;
    bool failDeliveries = false;
    std::vector<QString> texts;
};

// The cue runner owns the sound, so the count lives in the fixture and is reached by reference,
// where the test can still read it.
class CountingSound : public DictationCueRunner::Sound {
public:
    explicit CountingSound(int& plays) : m_plays(plays) {}
    bool play() override { return ++m_plays, true; }
    bool stop() override { return true; }

private:
    int& m_plays;
};

// A transcription the test answers when it likes.
struct PendingTranscription {
    std::vector<float> samples;
    CancellationToken token;
    // Shared because a QPromise cannot be copied, while both the suspended transcription and this
    // queue entry need it.
    std::shared_ptr<QPromise<std::expected<QString, QString>>> promise;
    // May be called once per transcription. The waiting coroutine does not continue inside this
    // call but when the event loop next runs.
    void answer(std::expected<QString, QString> text) { promise->addResult(std::move(text)), promise->finish(); }
};

class DictationCoordinatorTest : public ::testing::Test {
protected:
    DictationCoordinatorTest()
    {
        cues.startSound = std::make_unique<CountingSound>(startCues);
        cues.stopSound = std::make_unique<CountingSound>(stopCues);
        // The tests start from an enabled toggle mode, where one press starts and the next one
        // stops. Those about holding the shortcut switch to pushToTalk themselves.
        settings.enabled = true;
        settings.mode = DictationMode::toggle;
        // Services not assigned below stay empty functions, and calling an empty std::function
        // throws. A test that needs an answer from one of them has to have it set before the
        // services are moved into the coordinator.
        DictationCoordinator::Services s;
        // Read anew at each call, so a test can change `settings` between two dictations without
        // building another coordinator.
        s.settings = [this] { return settings; };
        s.writeEnabled = [this](bool on) { settings.enabled = on; };
        s.binding = [this] { return binding; };
        s.isInstalled = [this](DictationModel) { return installed; };
        s.transcribe = [this](std::vector<float> samples, DictationModel, std::optional<QString>,
                              CancellationToken token) -> QCoro::Task<std::expected<QString, QString>> {
            // Checked in every test that transcribes. The fake does not watch its token, so even a
            // cancelled transcription counts as running until the test answers it.
            EXPECT_FALSE(transcriptionRunning) << "transcriptions overlap";
            transcriptionRunning = true;
            auto promise = std::make_shared<QPromise<std::expected<QString, QString>>>();
            promise->start();
            QFuture<std::expected<QString, QString>> future = promise->future();
            pending.push_back({std::move(samples), token, promise});
            std::expected<QString, QString> result = co_await future;
            transcriptionRunning = false;
            co_return result;
        };
        s.cancelAndRelease = [this]() -> QCoro::Task<void> {
            ++releases;
            co_return;
        };
        s.terminateModels = [] {};
        s.currentTarget = [] { return InjectionTarget::external(DesktopWindow{42, 7, QStringLiteral("editor")}); };
        s.copyText = [this](const QString& text) { copied.push_back(text); };
        // The duration is ignored: time passes only when the test calls tick(), which gives true.
        // Cancelling the token gives false instead.
        s.wait = [this](Duration, CancellationToken token) -> QCoro::Task<bool> {
            auto promise = std::make_shared<QPromise<bool>>();
            promise->start();
            QFuture<bool> future = promise->future();
            waits.push_back(promise);
            // The token may be cancelled after tick() has already answered, so the promise is
            // finished only if it is still open. The entry stays in `waits` either way.
            token.onCancel([promise] {
                if (!promise->future().isFinished())
                    promise->addResult(false), promise->finish();
            });
            co_return co_await future;
        };
        s.showMessage = [this](const QString& text) { messages.push_back(text); };
        s.openModelSettings = [this] { ++modelSettingsOpened; };
        // Keeps the answer callback instead of calling it, so a test can act while the question is
        // still open.
        s.confirmEnable = [this](std::function<void(bool)> answer) { confirmations.push_back(std::move(answer)); };
        s.duck = [this] { ++ducks; };
        s.restore = [this] { ++restores; };
        s.restoreNow = [this] { ++restores; };
        coordinator = std::make_unique<DictationCoordinator>(std::move(s), capture, panel, injector, cues);
    }

    void tick()
    {
        // Answers the oldest wait. A failed assertion leaves only this helper, not the test that
        // called it.
        ASSERT_FALSE(waits.empty());
        auto promise = waits.front();
        waits.pop_front();
        if (!promise->future().isFinished())
            promise->addResult(true), promise->finish();
        settle();
    }
    // For checks that something does not happen, where there is no condition to wait for. Expected
    // changes use waitUntil instead.
    static void settle() { kv::testing::spinFor(std::chrono::milliseconds(30)); }
    // Suits only the first transcription after `pending` was empty: answered entries stay in the
    // queue, so later ones are awaited by its size.
    bool waitForTranscription() { return kv::testing::waitUntil([this] { return !pending.empty(); }); }

    // Speech for `seconds`, then silence, so the stretch ends in a pause.
    static std::vector<float> speechThenSilence(double speech, double silence)
    {
        std::vector<float> samples;
        for (int i = 0; i < int(speech * 16000); ++i)
            samples.push_back(0.5f * float(std::sin(i * 0.05)));
        // Appends zeros at 16000 samples a second. For example, 2 s of speech and 1 s of silence
        // give 32000 + 16000 = 48000 samples, with the pause starting at index 32000.
        samples.resize(samples.size() + std::size_t(silence * 16000), 0.0f);
        return samples;
    }

    DictationSettingsValues settings;
    DictationCoordinator::Binding binding = DictationCoordinator::Binding::holdable;
    bool installed = true;
    FakeCapture capture;
    FakePanel panel;
    FakeInjector injector;
    DictationCueRunner cues;
    int startCues = 0, stopCues = 0, ducks = 0, restores = 0, releases = 0;
    bool transcriptionRunning = false;
    std::deque<PendingTranscription> pending;
    std::deque<std::shared_ptr<QPromise<bool>>> waits;
    std::vector<QString> messages, copied;
    int modelSettingsOpened = 0;
    std::vector<std::function<void(bool)>> confirmations;
    // Declared last so that it is destroyed first: it holds references to the capture, panel,
    // injector and cues above.
    std::unique_ptr<DictationCoordinator> coordinator;
};

TEST_F(DictationCoordinatorTest, ToggleRecordsTranscribesAndPastesIntoTheWindowItStartedIn)
{
    capture.samples = speechThenSilence(1, 0);
    coordinator->hotKeyPressed();
    EXPECT_EQ(coordinator->phase(), Phase::listening);
    EXPECT_TRUE(panel.shown);
    EXPECT_EQ(ducks, 0); // with sounds on, the output is lowered after the start cue
    coordinator->handleLevels(std::vector<float>(21, 0.3f));
    settle();
    EXPECT_EQ(startCues, 1);
    EXPECT_EQ(ducks, 1);
    // Level reports keep coming during a recording, but a dictation gets one start cue, so this
    // one must leave the count at 1.
    coordinator->handleLevels(std::vector<float>(21, 0.4f));
    settle();
    EXPECT_EQ(startCues, 1);

    coordinator->hotKeyPressed();
    EXPECT_EQ(coordinator->phase(), Phase::transcribing);
    EXPECT_EQ(panel.state().phase.value(), DictationDisplayState::Phase::transcribing);
    EXPECT_EQ(stopCues, 1);
    // A second press while transcribing changes nothing.
    coordinator->hotKeyPressed();
    ASSERT_TRUE(waitForTranscription());
    ASSERT_EQ(pending.size(), 1u);
    // Live insertion is off, so the one transcription gets the whole second of sound: 1 × 16000
    // samples.
    EXPECT_EQ(pending[0].samples.size(), 16000u);
    pending[0].answer(QStringLiteral("  hello world "));
    ASSERT_TRUE(kv::testing::waitUntil([this] { return coordinator->phase() == Phase::idle; }));
    EXPECT_EQ(injector.texts, (std::vector<QString>{QStringLiteral("hello world")}));
    EXPECT_FALSE(panel.shown);
    EXPECT_TRUE(messages.empty());
}

TEST_F(DictationCoordinatorTest, EveryEndOfADictationLeavesItIdleWithTheRightMessageAndClipboard)
{
    struct Case {
        const char* name;
        std::size_t samples;
        DictationDestination destination;
        std::optional<std::expected<QString, QString>> answer; // none: never transcribed
        bool failDelivery;
        bool targetGone;
        std::vector<QString> messages;
        std::vector<QString> copied;
        std::vector<QString> pasted;
    };
    // The first row has 1599 samples, one short of a tenth of a second, and must end without a
    // transcription. A refused delivery was tried, so its text is listed as pasted and is still
    // copied; with the target gone nothing is queued at all. A transcript of spaces ends without a
    // message.
    const Case cases[] = {
        {"too short", 1599, DictationDestination::paste, std::nullopt, false, false, {"No speech was recorded"}, {}, {}},
        {"worker failed", 16000, DictationDestination::paste, std::unexpected(QStringLiteral("The dictation model couldn't process the recording.")),
         false, false, {"The dictation model couldn't process the recording."}, {}, {}},
        {"copy only", 16000, DictationDestination::copy, QStringLiteral("hi there"), false, false, {}, {"hi there"}, {}},
        {"paste and copy", 16000, DictationDestination::both, QStringLiteral("hi there"), false, false, {}, {"hi there"}, {"hi there"}},
        {"refused delivery", 16000, DictationDestination::both, QStringLiteral("hi"), true, false,
         {"Couldn't paste dictation into this app"}, {"hi"}, {"hi"}},
        {"target quit", 16000, DictationDestination::paste, QStringLiteral("hi"), false, true, {"Couldn't paste dictation into this app"}, {}, {}},
        {"nothing heard", 16000, DictationDestination::paste, QStringLiteral("   "), false, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The coordinator is shared by all rows, so the results of the previous row have to go.
        // `pending` matters most, because the row answers entry 0.
        messages.clear(), copied.clear(), injector.texts.clear(), pending.clear();
        settings.destination = c.destination;
        injector.failDeliveries = c.failDelivery;
        injector.running = !c.targetGone;
        capture.samples.assign(c.samples, 0.1f);
        coordinator->hotKeyPressed();
        coordinator->hotKeyPressed();
        if (c.answer) {
            ASSERT_TRUE(waitForTranscription());
            pending[0].answer(*c.answer);
        }
        ASSERT_TRUE(kv::testing::waitUntil([this] { return coordinator->phase() == Phase::idle; }));
        // Idle may come before a late message or delivery, so the loop runs a little longer before
        // the lists are compared exactly.
        settle();
        EXPECT_EQ(messages, std::vector<QString>(c.messages.begin(), c.messages.end()));
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(injector.texts, c.pasted);
        EXPECT_FALSE(panel.shown);
    }
}

TEST_F(DictationCoordinatorTest, StoppingLetsALiveChunkFinishAndTranscribesOnlyWhatFollowsIt)
{
    settings.liveInsertion = true;
    capture.samples = speechThenSilence(2, 1);
    coordinator->hotKeyPressed();
    tick(); // the first 2-second tick: 3 s pending, ending in a pause
    ASSERT_TRUE(waitForTranscription());
    ASSERT_EQ(pending.size(), 1u);
    const CancellationToken liveToken = pending[0].token;

    // The user stops while the chunk is being transcribed: the chunk is not interrupted.
    capture.samples.resize(capture.samples.size() + 16000, 0.2f);
    coordinator->hotKeyPressed();
    settle();
    EXPECT_EQ(coordinator->phase(), Phase::transcribing);
    EXPECT_FALSE(liveToken.isCancelled());
    EXPECT_EQ(pending.size(), 1u) << "the final transcription waits for the live chunk";

    pending[0].answer(QStringLiteral("first part"));
    ASSERT_TRUE(kv::testing::waitUntil([this] { return pending.size() == 2; }));
    EXPECT_EQ(injector.texts, (std::vector<QString>{QStringLiteral("first part")}));
    // The final transcription gets the tail of the recording, so the difference is where the live
    // chunk ended. With 64000 samples in all, a tail of 24000 would mean a cut at 40000. The
    // bounds keep the cut inside the silence from 32000 to 48000, so no speech is lost or heard
    // twice.
    const std::size_t cut = capture.samples.size() - pending[1].samples.size();
    EXPECT_GT(cut, 32000u);
    EXPECT_LE(cut, 48000u);
    // The answer has no leading space, yet the inserted text below has one: the rest is joined to
    // the live text before it.
    pending[1].answer(QStringLiteral("second part"));
    ASSERT_TRUE(kv::testing::waitUntil([this] { return coordinator->phase() == Phase::idle; }));
    EXPECT_EQ(injector.texts, (std::vector<QString>{QStringLiteral("first part"), QStringLiteral(" second part")}));
}

TEST_F(DictationCoordinatorTest, HeldToTalkLivePiecesWaitForTheReleaseAndGoInBeforeTheRest)
{
    settings.mode = DictationMode::pushToTalk;
    settings.liveInsertion = true;
    capture.samples = speechThenSilence(2, 1);
    coordinator->hotKeyPressed();
    tick();
    ASSERT_TRUE(waitForTranscription());
    pending[0].answer(QStringLiteral("first part"));
    settle();
    EXPECT_TRUE(injector.texts.empty()) << "typed while the shortcut's grab takes every key";

    // A second piece repeats the end of the first: dropped.
    capture.samples.resize(capture.samples.size() + 16000, 0.2f);
    // Two seconds of silence bring the recording to 96000 samples and give the next tick a pause
    // to cut at.
    capture.samples.resize(capture.samples.size() + 32000, 0.0f);
    tick();
    ASSERT_TRUE(kv::testing::waitUntil([this] { return pending.size() == 2; }));
    pending[1].answer(QStringLiteral("part"));
    settle();
    EXPECT_TRUE(injector.texts.empty());

    capture.samples.resize(capture.samples.size() + 16000, 0.2f);
    coordinator->hotKeyReleased();
    ASSERT_TRUE(kv::testing::waitUntil([this] { return pending.size() == 3; }));
    // The third transcription is still unanswered at this point, so the held text went in before
    // it. The single entry also shows that the repeated "part" was left out.
    EXPECT_EQ(injector.texts, (std::vector<QString>{QStringLiteral("first part")}));
    pending[2].answer(QStringLiteral("second part"));
    ASSERT_TRUE(kv::testing::waitUntil([this] { return coordinator->phase() == Phase::idle; }));
    EXPECT_EQ(injector.texts, (std::vector<QString>{QStringLiteral("first part"), QStringLiteral(" second part")}));

    // Escape while held drops the waiting pieces.
    capture.samples = speechThenSilence(2, 1);
    // Without this, tick() would take the old, already ended wait from the front and the new loop
    // would never wake.
    waits.clear(); // the first recording's ended live loop
    coordinator->hotKeyPressed();
    tick();
    ASSERT_TRUE(kv::testing::waitUntil([this] { return pending.size() == 4; }));
    pending[3].answer(QStringLiteral("never typed"));
    settle();
    coordinator->cancel();
    settle();
    EXPECT_EQ(injector.texts.size(), 2u);
}

TEST_F(DictationCoordinatorTest, EscapeDuringTranscriptionEndsTheWorkerAndInsertsNothing)
{
    settings.enabled = true;
    capture.samples.assign(16000, 0.1f);
    coordinator->hotKeyPressed();
    coordinator->hotKeyPressed();
    ASSERT_TRUE(waitForTranscription());
    coordinator->cancel();
    EXPECT_EQ(coordinator->phase(), Phase::stopping);
    EXPECT_FALSE(panel.shown);
    EXPECT_TRUE(pending[0].token.isCancelled());
    // Presses while stopping change nothing.
    coordinator->hotKeyPressed();
    // The cancelled call is still suspended in the fake and needs an answer to end. Its text must
    // be ignored although it arrives as a success.
    pending[0].answer(QStringLiteral("too late"));
    ASSERT_TRUE(kv::testing::waitUntil([this] { return coordinator->phase() == Phase::idle; }));
    EXPECT_TRUE(injector.texts.empty());
    EXPECT_EQ(releases, 0); // dictation is still on: the worker may stay

    // Switching dictation off while idle lets the speech worker go.
    coordinator->setEnabled(false);
    ASSERT_TRUE(kv::testing::waitUntil([this] { return releases == 1; }));
    EXPECT_EQ(coordinator->phase(), Phase::idle);
}

TEST_F(DictationCoordinatorTest, StartsAreRefusedWithTheReason)
{
    settings.mode = DictationMode::pushToTalk;
    binding = DictationCoordinator::Binding::notHoldable;
    coordinator->hotKeyPressed();
    installed = false;
    binding = DictationCoordinator::Binding::holdable;
    EXPECT_EQ(modelSettingsOpened, 0);
    coordinator->hotKeyPressed();
    // The missing model is said, and the settings open where it is downloaded.
    EXPECT_EQ(modelSettingsOpened, 1);
    installed = true;
    capture.failure = QStringLiteral("No microphone is available");
    coordinator->hotKeyPressed();
    EXPECT_EQ(messages, (std::vector<QString>{"Hold to talk needs a key combination or a single modifier",
                                              "Download the dictation model in Settings first", "No microphone is available"}));
    // Only the missing model opens the settings; the microphone failure after it leaves the count
    // unchanged.
    EXPECT_EQ(modelSettingsOpened, 1);
    EXPECT_EQ(coordinator->phase(), Phase::idle);
    EXPECT_FALSE(panel.shown);
}

TEST_F(DictationCoordinatorTest, HoldToTalkTranscribesOnReleaseOnce)
{
    settings.mode = DictationMode::pushToTalk;
    capture.samples.assign(16000, 0.1f);
    coordinator->hotKeyPressed();
    coordinator->hotKeyReleased();
    coordinator->finish(); // Return in the panel after the release
    ASSERT_TRUE(waitForTranscription());
    // The wait above ends at the first transcription, so a second one needs this time to show up.
    settle();
    EXPECT_EQ(pending.size(), 1u);
}

TEST_F(DictationCoordinatorTest, EnablingAsksOnceAndOnlyAConfirmationTurnsItOn)
{
    settings.enabled = false;
    coordinator->setEnabled(true);
    coordinator->setEnabled(true);
    ASSERT_EQ(confirmations.size(), 1u);
    coordinator->setEnabled(false); // the setting is still off: nothing to do
    // The switch-off above did not withdraw the open question, so its confirmation still turns
    // dictation on, and does so within this call.
    confirmations[0](true);
    EXPECT_TRUE(settings.enabled);
    EXPECT_FALSE(coordinator->isEnabling());
}

} // namespace
} // namespace kv

namespace kv {
namespace {

TEST(DictationHoldToTalkProblem, NamesWhatStandsInTheWay)
{
    using B = DictationCoordinator::Binding;
    const QString conflict = QStringLiteral("Show Launcher");
    // With nothing bound there is no problem to report, even on an X server that cannot tell a
    // held key from repeated presses.
    EXPECT_EQ(dictationHoldToTalkProblem(B::none, std::nullopt, false), std::nullopt);
    EXPECT_EQ(dictationHoldToTalkProblem(B::holdable, std::nullopt, true), std::nullopt);
    EXPECT_EQ(dictationHoldToTalkProblem(B::notHoldable, std::nullopt, true),
              QStringLiteral("Record a single modifier or a key combination for hold to talk."));
    EXPECT_EQ(dictationHoldToTalkProblem(B::holdable, conflict, true),
              QStringLiteral("This shortcut is also used by Show Launcher. Record another shortcut."));
    const std::optional<QString> repeating = dictationHoldToTalkProblem(B::holdable, std::nullopt, false);
    ASSERT_TRUE(repeating.has_value());
    // Checks only that the message names the mode that works without holding, so the rest of the
    // sentence may change freely.
    EXPECT_TRUE(repeating->contains(QStringLiteral("Press to start or stop")));
}

} // namespace
} // namespace kv
