/*
 * Drives SettingsProcessController from both ends: a recording host stands in for the main
 * application, and a scripted launcher hands out child links on which the test plays the settings
 * process. Messages cross those links while the test waits in real time, whereas delays run on a
 * manual clock that moves only when the test advances it. Most tests follow one path: show a tab,
 * wait for the child to receive it, confirm with Activate, then end the link and look at what was
 * restarted, reported or resent. One test starts a real child process and kills it with a signal
 * instead.
 */
#include "settings/link/settings_process_controller.h"

#include "platform/process.h"

#include "platform/linux/file_user_defaults.h"
#include "platform/memory/memory_user_defaults.h"
#include "settings/link/recording_action_effects.h"
#include "settings/link/scripted_settings_process.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <gtest/gtest.h>

#include <csignal>

namespace kv {
namespace {

using ScriptedLauncher = testing::ScriptedSettingsLauncher;

// Host that writes down what the controller asks of it and decides nothing itself. Questions and
// calls stay open until a test answers them, so a test picks the moment and the order of the
// answers.
struct RecordingControllerHost final : SettingsControllerHost {
    std::vector<QString> messages;
    // Holds the answer callbacks unanswered. The number of entries is the number of times the
    // question was asked.
    std::vector<std::function<void(bool)>> relaunchQuestions;
    int relaunches = 0;
    std::vector<QUrl> routed;
    // Empty until the controller first reports a recording state, which keeps "never told" apart
    // from "told false".
    std::optional<bool> recordingInSettings;
    testing::RecordingActionEffects effects;
    std::vector<qint64> activated;
    MainAppStatus status;
    ObserverList<> statusObservers;
    // State of a feature that starts after the settings process: watched once it exists.
    bool lateStateExists = false;
    ObserverList<> lateStateObservers;
    // Completion callbacks keyed by operation name, so a test can finish a call by name. Two calls
    // with the same operation name would share one slot, and the later callback would replace the
    // earlier.
    std::map<QString, std::function<void(SettingsReply)>> runningCalls;
    int cancelledCalls = 0;
    int processesGone = 0;

    void showMessage(const QString& text, bool) override { messages.push_back(text); }
    void askToRelaunch(std::function<void(bool)> answer) override { relaunchQuestions.push_back(std::move(answer)); }
    void relaunch() override { ++relaunches; }
    void route(const QUrl& url) override { routed.push_back(url); }
    void setRecordingInSettings(bool recording) override { recordingInSettings = recording; }
    void reloadFromDefaults() override {}
    std::map<SharedDomain, SharedStateDomain> sharedDomains() override { return {}; }
    SettingsActionEffects& actionEffects() override { return effects; }
    // Starts nothing: the completion is stored and the returned function is the cancel handle.
    // Cancelling only counts, so the stored completion can still be called afterwards, as it can
    // when work finishes in spite of a cancel.
    std::function<void()> runCall(const QUuid&, const SettingsCall& call, std::function<void(const QJsonValue&)>,
                                  std::function<void(SettingsReply)> done) override
    {
        runningCalls[call.operationName()] = std::move(done);
        return [this] { ++cancelledCalls; };
    }
    void settingsProcessGone() override { ++processesGone; }
    void activateProcess(qint64 pid) override { activated.push_back(pid); }
    MainAppStatus makeStatus() override { return status; }
    // Which lists are watched is settled at the moment of the call. A subscription taken while
    // lateStateExists is false never hears lateStateObservers, even after the flag turns true; the
    // controller has to subscribe again to hear them.
    Subscription observeStatus(std::function<void()> onChange) override
    {
        if (!lateStateExists)
            return statusObservers.add(std::move(onChange));
        // Two observers need the same callback, so it is moved into shared storage that both
        // lambdas keep alive.
        auto shared = std::make_shared<std::function<void()>>(std::move(onChange));
        auto watches = std::make_shared<std::vector<Subscription>>();
        watches->push_back(statusObservers.add([shared] { (*shared)(); }));
        watches->push_back(lateStateObservers.add([shared] { (*shared)(); }));
        // The caller gets one Subscription that stands for both: ending it clears the vector and
        // with it the two inner subscriptions.
        return Subscription([watches] { watches->clear(); });
    }
};

// Everything a controller needs, built in declaration order. The controller takes references to
// the members above it, so it has to stay last: it is then built after them and destroyed before
// them.
struct ControllerFixture {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryUserDefaults defaults;
    RecordingControllerHost host;
    ScriptedLauncher launcher;
    SettingsProcessController controller{host, launcher, defaults, scheduler};

    // Waits in real time for link traffic to arrive. It does not move the manual clock, so
    // anything scheduled with a delay also needs scheduler.advance().
    template <typename Done>
    bool until(Done done) { return testing::waitUntil(done); }
};

// A request with only the tab set; target and handoff stay empty.
SettingsRequest tab(const char* name)
{
    return SettingsRequest{QString::fromLatin1(name), {}, {}};
}

TEST(SettingsProcessController, ShowingTwiceKeepsTheNewerRequestPending)
{
    ControllerFixture f;
    f.controller.show(tab("general"));
    f.controller.show(tab("extensions"));
    // The second show went to the process already started for the first instead of launching
    // another.
    ASSERT_EQ(f.launcher.children.size(), 1u);
    auto& child = f.launcher.last();
    // Both requests travel to the child, but a single status does: the second show alone does not
    // repeat the snapshot.
    ASSERT_TRUE(f.until([&] { return child.all<wire_msg::Show>().size() == 2 && child.all<wire_msg::Status>().size() == 1; }));
    const auto shows = child.all<wire_msg::Show>();
    EXPECT_EQ(shows[0].request.tab, QStringLiteral("general"));
    EXPECT_NE(shows[0].id, shows[1].id);
    EXPECT_EQ(f.controller.pendingShowId(), shows[1].id);

    // Confirms the older request. That is enough for hasShown(), yet the newer request has to stay
    // pending because its own identifier has not come back.
    child.link->send(wire_msg::Activate{shows[0].id});
    ASSERT_TRUE(f.until([&] { return f.controller.hasShown(); }));
    EXPECT_EQ(f.controller.pendingShowId(), shows[1].id);
    child.link->send(wire_msg::Activate{shows[1].id});
    ASSERT_TRUE(f.until([&] { return !f.controller.pendingShowId(); }));
    // Each confirmation activates the child's process id, the outdated one included, hence two
    // entries.
    EXPECT_EQ(f.host.activated, (std::vector<qint64>{4242, 4242}));

}

// What a feature that starts after the settings window opened reports is watched from the
// next refresh on, and from the next time the window is shown.
TEST(SettingsProcessController, StateThatStartsLaterIsWatchedFromTheNextRefreshOrShow)
{
    const auto reportedCount = [](const wire_msg::Status& s) { return s.status.extensions.catalogRevision; };
    // The same late state is picked up by two routes, each with a fresh fixture so that no
    // subscription carries over.
    for (const bool byShow : {false, true}) {
        SCOPED_TRACE(byShow ? "by a show" : "by a refresh");
        ControllerFixture f;
        f.controller.show(tab("general"));
        auto& child = f.launcher.last();
        ASSERT_TRUE(f.until([&] { return child.all<wire_msg::Status>().size() == 1; }));

        // Set only after the first show has subscribed, so at this point the controller is
        // watching statusObservers alone.
        f.host.lateStateExists = true;
        if (byShow) {
            f.controller.show(tab("extensions"));
        } else {
            // The value has to change as well as be notified: a snapshot equal to the last one
            // sent is held back, and the wait below would then never see a second status.
            f.host.status.launcherRankingIsEmpty = false;
            f.host.statusObservers.notify();
            f.scheduler.advance(SettingsProcessController::kStatusRefreshDelay);
            ASSERT_TRUE(f.until([&] { return child.all<wire_msg::Status>().size() == 2; }));
        }
        // Counted here because the routes differ: the refresh route has already received two
        // snapshots, the show route just the first.
        const std::size_t before = child.all<wire_msg::Status>().size();
        f.host.status.extensions.catalogRevision = 7;
        // Notifies the late list only. A status can follow only if the controller has renewed its
        // subscription since the flag was set.
        f.host.lateStateObservers.notify();
        f.scheduler.advance(SettingsProcessController::kStatusRefreshDelay);
        ASSERT_TRUE(f.until([&] { return child.all<wire_msg::Status>().size() == before + 1; }));
        EXPECT_EQ(reportedCount(child.all<wire_msg::Status>().back()), 7);
    }
}

TEST(SettingsProcessController, StatusGoesOutOncePerBurstAndOnlyWhenItDiffers)
{
    ControllerFixture f;
    f.controller.show(tab("general"));
    auto& child = f.launcher.last();
    ASSERT_TRUE(f.until([&] { return child.all<wire_msg::Status>().size() == 1; })); // the first one always

    // Ten changes within 50 ms: one snapshot, 100 ms after the first.
    for (int i = 0; i < 10; ++i) {
        // The value alternates and ends at i = 9, which is odd, so false is what the one snapshot
        // must carry.
        f.host.status.launcherRankingIsEmpty = i % 2 == 0;
        f.host.statusObservers.notify();
        // Ten steps of 5 ms bring the clock to 50 ms after the first change. If each change
        // restarted the wait, the snapshot would not be due at 100 ms.
        f.scheduler.advance(std::chrono::milliseconds(5));
    }
    // 50 + 49 = 99 ms since the first change, one short of the delay; the single millisecond
    // further down completes it.
    f.scheduler.advance(std::chrono::milliseconds(49));
    // A message that must not arrive cannot be waited for, so the event loop gets a little real
    // time in which a wrongly sent one would show up.
    testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(child.all<wire_msg::Status>().size(), 1u);
    f.scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(f.until([&] { return child.all<wire_msg::Status>().size() == 2; }));
    EXPECT_FALSE(child.all<wire_msg::Status>()[1].status.launcherRankingIsEmpty);

    // Toggled and toggled back within the wait: equal to the last one sent, nothing goes out.
    f.host.status.launcherRankingIsEmpty = true;
    // The notification starts the wait, but the snapshot is compared when the wait ends. By then
    // the value is false again, as in the last status sent.
    f.host.statusObservers.notify();
    f.host.status.launcherRankingIsEmpty = false;
    f.scheduler.advance(SettingsProcessController::kStatusRefreshDelay);

    // An inspection is the controller's own state: it goes out at once with its action.
    f.host.effects.takeover = QJsonObject{{QStringLiteral("keyboards"), QJsonArray{QStringLiteral("Built-in")}}};
    child.link->send(wire_msg::Perform{SettingsAction::make(SettingsActionKind::restartHyperKey)});
    // The clock is not advanced here, so this status cannot have come from the delayed refresh.
    // The count of 3 also proves that the toggle above sent nothing, since its snapshot would have
    // taken this place without a takeover.
    ASSERT_TRUE(f.until([&] { return child.all<wire_msg::Status>().size() == 3; }));
    const auto inspected = child.all<wire_msg::Status>()[2].status.hyperKey;
    EXPECT_EQ(inspected.takeover, f.host.effects.takeover);
    EXPECT_TRUE(inspected.diagnostics);
    testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(child.all<wire_msg::Status>().size(), 3u);

    // A refresh that wakes after the link was lost does nothing; the next process gets a
    // complete first snapshot without the old inspection.
    f.host.statusObservers.notify();
    // Sets up a restart: the confirmation makes hasShown() true, and the show after it leaves a
    // request pending. The refresh notified just above is still waiting on the clock when the link
    // goes.
    child.link->send(wire_msg::Activate{child.all<wire_msg::Show>()[0].id});
    ASSERT_TRUE(f.until([&] { return f.controller.hasShown(); }));
    f.controller.show(tab("about"));
    child.link.reset();
    ASSERT_TRUE(f.until([&] { return f.launcher.children.size() == 2; }));
    EXPECT_EQ(f.host.processesGone, 1);
    // The inspection belongs to the process that asked for it and is dropped with the link, so the
    // next process must not find it in its first snapshot.
    EXPECT_FALSE(f.controller.hyperKeyInspection().takeover);
    auto& next = f.launcher.last();
    ASSERT_TRUE(f.until([&] { return next.all<wire_msg::Status>().size() == 1; }));
    EXPECT_FALSE(next.all<wire_msg::Status>()[0].status.hyperKey.takeover);
    // Moves past the moment at which the old refresh was due. Neither the lost child nor the new
    // one may receive a status from it.
    f.scheduler.advance(SettingsProcessController::kStatusRefreshDelay);
    testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(next.all<wire_msg::Status>().size(), 1u);
    EXPECT_EQ(child.all<wire_msg::Status>().size(), 3u);
}

// No Activate is sent in this test, so hasShown() is not what brings the second process. The
// request that arrived during closing does.
TEST(SettingsProcessController, ShowWhileClosingStartsANewProcessWithIt)
{
    ControllerFixture f;
    f.controller.show(tab("general"));
    auto* first = &f.launcher.last();
    // Closing is answered with ReadyToClose, and from then on the controller counts as closing
    // although the link is still up.
    first->link->send(wire_msg::Closing{});
    ASSERT_TRUE(f.until([&] { return !first->all<wire_msg::ReadyToClose>().empty(); }));
    EXPECT_TRUE(f.controller.isClosing());
    // Opened by its shortcut with letters typed at once: they are for the window the next process
    // shows, not for the one going away.
    const std::size_t typedBefore = first->all<wire_msg::TypedAhead>().size();
    // The flag goes with text that follows through sendTypedAhead(). Both the request and the text
    // have to be kept until a new process exists.
    f.controller.show(tab("about"), true);
    f.controller.sendTypedAhead(QStringLiteral("abc"));
    testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(first->all<wire_msg::Show>().size(), 1u);
    EXPECT_EQ(first->all<wire_msg::TypedAhead>().size(), typedBefore);

    first->link.reset(); // the process quits
    ASSERT_TRUE(f.until([&] { return f.launcher.children.size() == 2; }));
    auto& second = f.launcher.last();
    // Waits only until some typed text is there; the exact count is asserted afterwards, so an
    // extra empty message is reported as a failure of its own and not as a timeout.
    ASSERT_TRUE(f.until([&] { return second.all<wire_msg::Show>().size() == 1 && !second.all<wire_msg::TypedAhead>().empty(); }));
    EXPECT_EQ(second.all<wire_msg::Show>()[0].request.tab, QStringLiteral("about"));
    ASSERT_EQ(second.all<wire_msg::TypedAhead>().size(), 1u) << "an empty text went first and let the window's keys go";
    EXPECT_EQ(second.all<wire_msg::TypedAhead>()[0].text, QStringLiteral("abc"));
    // An announced close is an expected end, so no lost-connection message appears even though the
    // process went away with a request waiting.
    EXPECT_TRUE(f.host.messages.empty());
    EXPECT_EQ(f.launcher.reaped, 1);
    // Two launches and one ended process leave the generation at 1.
    EXPECT_EQ(f.controller.generation(), 1);
}

// The settings process reads the preferences file as it starts; a change made in the main
// application just before, still waiting for its delayed save, must already be in it.
TEST(SettingsProcessController, TheSettingsProcessStartsFromTheLatestPreferences)
{
    // Uses a real file in a temporary home, because the point is what a second reader finds on
    // disk.
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    const QString path = FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova"));
    FileUserDefaults defaults(path, scheduler);
    RecordingControllerHost host;
    ScriptedLauncher launcher;
    std::vector<std::optional<DefaultsValue>> seenByChild;
    // Plays the child's start: a new read-only FileUserDefaults on the same path sees what has
    // been written to the file, not what the other object still holds in memory.
    launcher.onLaunch = [&] {
        FileUserDefaults child(path, scheduler, FileUserDefaults::Access::readOnly);
        seenByChild.push_back(child.value(QStringLiteral("appearance")));
    };
    SettingsProcessController controller{host, launcher, defaults, scheduler};

    defaults.setValue(QStringLiteral("appearance"), DefaultsValue::string(QStringLiteral("dark")));
    // Guards the test itself. Without a pending write the value would already be on disk, and the
    // check below would pass whatever the controller did.
    ASSERT_TRUE(defaults.hasPendingWrite()); // its save waits on the clock, which stands still
    // The scheduler is never advanced in this test, so only a save forced before the launch can
    // put "dark" into the file.
    controller.show(tab("general"));
    ASSERT_EQ(seenByChild.size(), 1u);
    EXPECT_EQ(seenByChild[0], DefaultsValue::string(QStringLiteral("dark")));

    // And again for the process started after a loss.
    launcher.last().link->send(wire_msg::Activate{*controller.pendingShowId()});
    ASSERT_TRUE(testing::waitUntil([&] { return controller.hasShown(); }));
    defaults.setValue(QStringLiteral("appearance"), DefaultsValue::string(QStringLiteral("light")));
    // Leaves a request pending in the running process, which makes the coming loss start another
    // one. The new value "light" is still unsaved at that point.
    controller.show(tab("about"));
    launcher.last().link.reset();
    ASSERT_TRUE(testing::waitUntil([&] { return seenByChild.size() == 2; }));
    EXPECT_EQ(seenByChild[1], DefaultsValue::string(QStringLiteral("light")));
}

// Three ways of losing the link, each with its own fixture. Together they give the rule: a restart
// needs a window that was shown and a request still waiting, and an announced close is not
// reported.
TEST(SettingsProcessController, LosingTheProcessRestartsOnlyWhatItHadShown)
{
    {
        // Crash before any show was confirmed: no restart, one message, shortcuts resume.
        ControllerFixture f;
        f.controller.show(tab("general"));
        f.launcher.last().link->send(wire_msg::RecordingShortcut{true});
        // Waits until the host has heard true, so that the false checked after the loss is a real
        // change. Left at true, the main application's shortcuts would stay suspended.
        ASSERT_TRUE(f.until([&] { return f.host.recordingInSettings == true; }));
        // Dropping the child's end of the link is how the scripted tests end a process.
        f.launcher.last().link.reset();
        ASSERT_TRUE(f.until([&] { return !f.controller.hasLink(); }));
        EXPECT_EQ(f.launcher.children.size(), 1u);
        EXPECT_EQ(f.host.messages, (std::vector<QString>{lostConnectionMessage()}));
        EXPECT_EQ(f.host.recordingInSettings, false);
    }
    {
        // Clean exit after closing the window: silent.
        ControllerFixture f;
        f.controller.show(tab("general"));
        auto& child = f.launcher.last();
        ASSERT_TRUE(f.until([&] { return !child.all<wire_msg::Show>().empty(); }));
        // The confirmation clears the only pending request before Closing arrives, so nothing is
        // left that would call for a new process.
        child.link->send(wire_msg::Activate{child.all<wire_msg::Show>()[0].id});
        child.link->send(wire_msg::Closing{});
        ASSERT_TRUE(f.until([&] { return f.controller.isClosing(); }));
        child.link.reset();
        ASSERT_TRUE(f.until([&] { return !f.controller.hasLink(); }));
        EXPECT_TRUE(f.host.messages.empty());
        EXPECT_EQ(f.launcher.children.size(), 1u);
    }
    {
        // Shown, then gone with a request still waiting: started again with it.
        ControllerFixture f;
        f.controller.show(tab("general"));
        auto& child = f.launcher.last();
        ASSERT_TRUE(f.until([&] { return !child.all<wire_msg::Show>().empty(); }));
        child.link->send(wire_msg::Activate{child.all<wire_msg::Show>()[0].id});
        ASSERT_TRUE(f.until([&] { return f.controller.hasShown(); }));
        // Never confirmed by the first process, so it is the request the second one must open
        // with, not the original "general".
        f.controller.show(tab("clipboard"));
        child.link.reset();
        ASSERT_TRUE(f.until([&] { return f.launcher.children.size() == 2; }));
        ASSERT_TRUE(f.until([&] { return !f.launcher.last().all<wire_msg::Show>().empty(); }));
        EXPECT_EQ(f.launcher.last().all<wire_msg::Show>()[0].request.tab, QStringLiteral("clipboard"));
    }
}

// A real settings process (a stand-in that only shows), ended by a signal as a crash ends it.
struct CrashingSettingsLauncher final : SettingsProcessLauncher {
    // Kept so a test can reach the process id. Ownership is shared with the reap function, so a
    // child outlives whichever of the two lets go first.
    std::vector<std::shared_ptr<ChildProcess>> children;
    std::expected<LaunchedSettingsProcess, SettingsLaunchError> launch() override
    {
        ProcessSpec spec;
        spec.executable = SETTINGS_CRASH_FIXTURE;
        spec.standardInput = ProcessSpec::Stream::pipe;
        spec.standardOutput = ProcessSpec::Stream::pipe;
        // Standard input and output carry the link; errors go straight to the test's own error
        // stream, where they cannot mix with messages.
        spec.standardError = ProcessSpec::Stream::inherit;
        auto spawned = ChildProcess::spawn(spec);
        if (!spawned)
            return std::unexpected(SettingsLaunchError::failed);
        std::shared_ptr<ChildProcess> child = std::move(*spawned);
        children.push_back(child);
        LaunchedSettingsProcess launched;
        // Both descriptors are taken from the child object and handed to the link, the reading end
        // first and the writing end second.
        const int toChild = child->takeStandardInputFd();
        launched.link = std::make_unique<MainSideLink>(child->takeStandardOutputFd(), toChild);
        launched.pid = child->pid();
        // Collects the exit status so that the ended child does not remain a zombie. The wait is
        // limited to ten seconds, and the captured pointer keeps the child object alive until
        // then.
        launched.reap = [child] { child->waitFor(std::chrono::seconds(10)); };
        return launched;
    }
};

TEST(SettingsProcessController, ASettingsProcessKilledBySignalIsReportedAndSettingsOpenAgain)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryUserDefaults defaults;
    RecordingControllerHost host;
    CrashingSettingsLauncher launcher;
    SettingsProcessController controller{host, launcher, defaults, scheduler};

    // One signal that a crash raises and one that a process cannot catch; both must end in the
    // same message and leave the controller usable.
    for (int signal : {SIGSEGV, SIGKILL}) {
        SCOPED_TRACE(signal);
        // The message list is compared as a whole below, so the first round's entry has to go.
        host.messages.clear();
        controller.show(tab("cloudSync"));
        // Has to come before the kill: a loss before the first confirmation is reported with the
        // lost-connection message. The long limit leaves room for a real process to start.
        ASSERT_TRUE(testing::waitUntil([&] { return controller.hasShown(); }, std::chrono::seconds(30)));
        ASSERT_EQ(::kill(launcher.children.back()->pid(), signal), 0);
        ASSERT_TRUE(testing::waitUntil([&] { return !controller.hasLink(); }, std::chrono::seconds(30)));
        EXPECT_EQ(host.messages, (std::vector<QString>{SettingsProcessController::settingsClosedUnexpectedlyMessage()}));
    }
    // Each show after a crash started a new process.
    EXPECT_EQ(launcher.children.size(), 2u);
    controller.show(tab("general"));
    EXPECT_TRUE(testing::waitUntil([&] { return controller.hasShown(); }, std::chrono::seconds(30)));
    EXPECT_EQ(launcher.children.size(), 3u);
}

TEST(SettingsProcessController, ReplacedOrUncheckableProgramFile)
{
    ControllerFixture f;
    // Makes the scripted launch fail with this error for every show until it is changed.
    f.launcher.failWith = SettingsLaunchError::replaced;
    f.controller.show(tab("general"));
    f.controller.show(tab("general")); // the question is already waiting: not asked twice
    ASSERT_EQ(f.host.relaunchQuestions.size(), 1u);
    // Declining closes the question without relaunching, which is why the next show may ask again.
    f.host.relaunchQuestions[0](false); // "Later"
    EXPECT_EQ(f.host.relaunches, 0);
    f.controller.show(tab("general"));
    ASSERT_EQ(f.host.relaunchQuestions.size(), 2u);
    f.host.relaunchQuestions[1](true);
    EXPECT_EQ(f.host.relaunches, 1);
    EXPECT_FALSE(f.controller.hasLink());

    f.launcher.failWith = SettingsLaunchError::identityUnknown;
    f.controller.show(tab("general"));
    // Still two: an identity that cannot be checked leads to a message and not to the relaunch
    // question.
    EXPECT_EQ(f.host.relaunchQuestions.size(), 2u);
    ASSERT_EQ(f.host.messages.size(), 1u);
    // Only the beginning is fixed for this error; the plain failure below must give exactly this
    // text and nothing more.
    EXPECT_TRUE(f.host.messages[0].startsWith(QStringLiteral("Couldn't open Settings")));

    f.launcher.failWith = SettingsLaunchError::failed;
    f.controller.show(tab("general"));
    EXPECT_EQ(f.host.messages.back(), QStringLiteral("Couldn't open Settings"));

    // This test process never recorded its identity: the real launcher says so plainly.
    ExecutableSettingsProcessLauncher real;
    auto launched = real.launch();
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), SettingsLaunchError::identityUnknown);
}

TEST(SettingsProcessController, RoutesMessagesAndAnswersCalls)
{
    ControllerFixture f;
    f.controller.show(tab("general"));
    auto& child = f.launcher.last();
    // The prepare identifier is used for two calls below on purpose, to see how a repeated
    // identifier is treated.
    const QUuid prepare = QUuid::createUuid(), remove = QUuid::createUuid();
    child.link->send(wire_msg::OpenURL{QUrl(QStringLiteral("kestrova://extensions"))});
    child.link->send(wire_msg::Perform{SettingsAction::make(SettingsActionKind::checkForUpdates)});
    child.link->send(wire_msg::Call{prepare, SettingsCall{SettingsCall::Kind::backup, wire::caseObject(QStringLiteral("prepare"), {{QStringLiteral("_0"), QStringLiteral("file:///b.zip")}})}});
    child.link->send(wire_msg::Call{prepare, SettingsCall{SettingsCall::Kind::backup, wire::caseObject(QStringLiteral("export"), {{QStringLiteral("_0"), QStringLiteral("file:///c.zip")}, {QStringLiteral("_1"), QJsonArray()}})}});
    child.link->send(wire_msg::Call{remove, SettingsCall{SettingsCall::Kind::mcp, wire::caseObject(QStringLiteral("remove"), {{QStringLiteral("_0"), wire::encodeUUID(remove)}})}});
    // Messages on a link arrive in order and "remove" was sent last. Once it is running, the ones
    // before it have been handled, so the checks below need no further waiting.
    ASSERT_TRUE(f.until([&] { return f.controller.runningCalls() == 2; }));
    EXPECT_EQ(f.host.runningCalls.count(QStringLiteral("export")), 0u); // same identifier while running: ignored
    EXPECT_EQ(f.host.routed.size(), 1u);
    EXPECT_EQ(f.host.effects.calls, QStringList{QStringLiteral("checkForUpdates()")});

    // Finished before the older call, so that the order of the replies can be told from the order
    // of the calls.
    f.host.runningCalls[QStringLiteral("remove")](SettingsReply{SettingsReply::Kind::mcp, {}, {}});
    child.link->send(wire_msg::CancelCall{prepare});
    ASSERT_TRUE(f.until([&] { return f.host.cancelledCalls == 1; }));
    // The work completes with a preview after it was cancelled. The child must still receive
    // exactly one reply for this identifier, and its kind must be cancelled.
    f.host.runningCalls[QStringLiteral("prepare")](SettingsReply{SettingsReply::Kind::backupPreview, QJsonObject(), {}});
    ASSERT_TRUE(f.until([&] { return child.all<wire_msg::Reply>().size() == 2; }));
    const auto replies = child.all<wire_msg::Reply>();
    // Replies go out as calls finish: "remove" was requested last but is answered first.
    EXPECT_EQ(replies[0].id, remove);
    EXPECT_EQ(replies[1].id, prepare);
    EXPECT_EQ(replies[1].reply.kind, SettingsReply::Kind::cancelled);
    EXPECT_EQ(f.controller.runningCalls(), 0u);
    // Cancelling the call that staged a backup discards what it staged.
    EXPECT_EQ(f.host.effects.calls.last(), QStringLiteral("discardStagedBackup(") + prepare.toString(QUuid::WithoutBraces) + QStringLiteral(")"));
}

} // namespace
} // namespace kv
