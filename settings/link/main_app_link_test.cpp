/*
 * Tests the settings side of the link against a peer on real pipes that records what arrives. Both
 * ends live on the test thread, so a message is seen only once the event loop has run: tests wait
 * for a count to be reached, or make a round trip with settle. Timeouts run on a manual clock and
 * pass only when a test advances it. The cases cover the close handshake, the order of defaults
 * and actions, the pairing of calls with replies, and status notifications.
 */
#include "settings/link/main_app_link.h"

#include "settings/link/extension_github_install.h"

#include "platform/memory/memory_user_defaults.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kv {
namespace {

using MainSideLink = link::ProcessLink<ToSettings, ToMainApp, MainAppSideCodec>;

// Stores or counts what the link asks of its host. Changing `recording` does not tell the link
// anything; a test must also notify recordingObservers.
struct RecordingHost final : MainAppLinkHost {
    std::vector<SettingsRequest> shown;
    bool recording = false;
    ObserverList<> recordingObservers;
    int statusApplied = 0;
    int reloads = 0;
    int terminations = 0;
    void showSettings(const SettingsRequest& request) override { shown.push_back(request); }
    bool isRecordingShortcut() const override { return recording; }
    Subscription observeRecordingShortcut(std::function<void()> onChange) override { return recordingObservers.add(std::move(onChange)); }
    void applyStatus(const MainAppStatus&) override { ++statusApplied; }
    void reloadFromDefaults() override { ++reloads; }
    void terminate() override { ++terminations; }
};

// The settings side under test, and a main-application end on real pipes that records what
// arrives.
struct LinkedPair {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryUserDefaults defaults;
    RecordingHost host;
    std::unique_ptr<MainSideLink> main;
    // Declared after the scheduler, defaults and host it keeps using, so it is destroyed before
    // them.
    std::unique_ptr<MainAppLink> settings;
    std::vector<ToMainApp> received;

    LinkedPair()
    {
        // Two one-way pipes make the two-way link: each side takes the read end of one and the
        // write end of the other.
        auto [toSettingsRead, toSettingsWrite] = makePipe();
        auto [toMainRead, toMainWrite] = makePipe();
        main = std::make_unique<MainSideLink>(toMainRead, toSettingsWrite);
        main->onReceive = [this](ToMainApp m) { received.push_back(std::move(m)); };
        main->startReading();
        // No shared domains are passed, so the tests that expect the recording flag as the first
        // message see it at the front of `received`.
        settings = std::make_unique<MainAppLink>(std::make_unique<SettingsSideLink>(toSettingsRead, toMainWrite), host,
                                                 defaults, scheduler, std::map<SharedDomain, SharedStateDomain>{});
        settings->start();
    }

    template <typename M>
    int count() const
    {
        // Counts over all messages since the pair was made; nothing is removed. The number given
        // to waitFor is therefore a total, not how many more to wait for.
        return static_cast<int>(std::count_if(received.begin(), received.end(), [](const ToMainApp& m) { return std::holds_alternative<M>(m); }));
    }
    template <typename M>
    bool waitFor(int n) { return testing::waitUntil([&] { return count<M>() >= n; }); }
    // Round trip through the peer so every earlier message has been handled.
    void settle()
    {
        // Works because the link keeps messages in order: by the time the Activate is back, what
        // `main` sent before the Show has been received. It cannot be used once closing has begun,
        // when a Show gets no Activate, and it adds one entry to host.shown.
        const int before = count<wire_msg::Activate>();
        main->send(wire_msg::Show{QUuid::createUuid(), {}});
        ASSERT_TRUE(waitFor<wire_msg::Activate>(before + 1));
    }
};

TEST(MainAppLink, ShowIsAnsweredWithActivateUntilClosing)
{
    LinkedPair pair;
    ASSERT_TRUE(pair.waitFor<wire_msg::RecordingShortcut>(1));
    // start sends the flag unasked, so the first message is there before any change was notified.
    EXPECT_FALSE(std::get<wire_msg::RecordingShortcut>(pair.received.front()).recording);
    pair.host.recording = true;
    pair.host.recordingObservers.notify();
    ASSERT_TRUE(pair.waitFor<wire_msg::RecordingShortcut>(2));
    EXPECT_TRUE(std::get<wire_msg::RecordingShortcut>(pair.received.back()).recording);

    const QUuid id = QUuid::createUuid();
    pair.main->send(wire_msg::Show{id, SettingsRequest{QStringLiteral("about"), {}, {}}});
    ASSERT_TRUE(pair.waitFor<wire_msg::Activate>(1));
    EXPECT_EQ(std::get<wire_msg::Activate>(pair.received.back()).id, id);
    ASSERT_EQ(pair.host.shown.size(), 1u);
    EXPECT_EQ(pair.host.shown[0].tab, QStringLiteral("about"));

    pair.settings->beginClose();
    // The second call finds the state no longer open and sends nothing, which the Closing count of
    // 1 below confirms.
    pair.settings->beginClose();
    pair.settings->perform(SettingsAction::make(SettingsActionKind::checkForUpdates));
    pair.main->send(wire_msg::Show{QUuid::createUuid(), {}});
    pair.settings->openURL(QUrl(QStringLiteral("kestrova://x"))); // still goes out while closing
    ASSERT_TRUE(pair.waitFor<wire_msg::OpenURL>(1));
    // That something does not arrive cannot be waited for, so the loop runs for a while to give a
    // wrong Activate or Perform the time to show up.
    testing::spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(pair.count<wire_msg::Closing>(), 1);
    EXPECT_EQ(pair.count<wire_msg::Activate>(), 1);
    EXPECT_EQ(pair.count<wire_msg::Perform>(), 0);
    EXPECT_EQ(pair.host.shown.size(), 1u);
}

// A value written here just before an action (a quick action's deletion) reaches the main
// application ahead of the action, not after the mirror's own delay.
TEST(MainAppLink, DefaultsWrittenBeforeAnActionArriveBeforeIt)
{
    LinkedPair pair;
    ASSERT_TRUE(pair.waitFor<wire_msg::RecordingShortcut>(1));
    // The manual clock is never advanced in this test, so the mirror's own delay cannot pass; only
    // the flush inside perform can send this edit.
    pair.defaults.setValue(QStringLiteral("quickActionModel"), DefaultsValue::string(QStringLiteral("edited")));
    const QJsonObject payload{{QStringLiteral("_0"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()}};
    pair.settings->perform(SettingsAction::make(SettingsActionKind::deleteCustomQuickAction, payload));
    ASSERT_TRUE(pair.waitFor<wire_msg::Perform>(1));
    std::optional<std::size_t> edit, action;
    for (std::size_t i = 0; i < pair.received.size(); ++i) {
        // `!edit` keeps the index of the first defaults edit. Both indexes count within the same
        // list, so comparing them compares the order of arrival.
        if (const auto* changed = std::get_if<wire_msg::Changed>(&pair.received[i]);
            changed && std::holds_alternative<SharedDefaultsEdit>(changed->change) && !edit)
            edit = i;
        if (std::holds_alternative<wire_msg::Perform>(pair.received[i]))
            action = i;
    }
    // Checked before the comparison, because an edit that never arrived would leave nothing to
    // dereference.
    ASSERT_TRUE(edit) << "the edit waited for the mirror's delay";
    EXPECT_LT(*edit, *action);
    EXPECT_TRUE(std::get<SharedDefaultsEdit>(std::get<wire_msg::Changed>(pair.received[*edit]).change).after.contains("edited"));
}

TEST(MainAppLink, EveryCloseWaiterIsToldWhenTheHandshakeEnds)
{
    {
        LinkedPair pair;
        int first = 0, second = 0;
        EXPECT_TRUE(pair.settings->requestClose([&] { ++first; }));
        EXPECT_TRUE(pair.settings->requestClose([&] { ++second; }));
        pair.main->send(wire_msg::ReadyToClose{});
        ASSERT_TRUE(testing::waitUntil([&] { return first == 1; }));
        // No second wait is needed: finishClose runs the waiters in one loop, so both have run by
        // the time control is back here.
        EXPECT_EQ(second, 1);
        EXPECT_EQ(pair.settings->closeState(), MainAppLink::CloseState::ready);
        EXPECT_FALSE(pair.settings->endedWithoutMainApp());
        pair.main->send(wire_msg::ReadyToClose{}); // outside a handshake: nothing
        testing::spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(first, 1);
    }
    {
        // No answer: the wait ends after one second.
        LinkedPair pair;
        int done = 0;
        ASSERT_TRUE(pair.settings->requestClose([&] { ++done; }));
        // Stops at 999 ms, where the wait must still hold; the next millisecond reaches the limit
        // of 1000 and ends it.
        pair.scheduler.advance(kSettingsCloseTimeout - std::chrono::milliseconds(1));
        EXPECT_EQ(done, 0);
        pair.scheduler.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(done, 1);
        // What was sent may never have been taken: the process keeps what it can itself.
        EXPECT_TRUE(pair.settings->endedWithoutMainApp());
    }
    {
        // The link closing while waiting ends the wait at once and does not terminate by itself.
        LinkedPair pair;
        int done = 0;
        ASSERT_TRUE(pair.settings->requestClose([&] { ++done; }));
        // Destroying the peer closes its pipe ends, which the settings side sees as the link
        // closing. Because the state is `waiting`, linkClosed finishes the handshake instead of
        // asking the host to terminate.
        pair.main.reset();
        ASSERT_TRUE(testing::waitUntil([&] { return done == 1; }));
        EXPECT_EQ(pair.host.terminations, 0);
        // With the link gone there is nothing to wait for: the answer is false and the completion
        // is dropped without being run.
        EXPECT_FALSE(pair.settings->requestClose([] {}));
        EXPECT_TRUE(pair.settings->endedWithoutMainApp());
    }
    {
        // The main application going away on its own.
        LinkedPair pair;
        EXPECT_FALSE(pair.settings->endedWithoutMainApp());
        pair.main.reset();
        // The same loss of the peer as above, but with the state still open, so this time the host
        // is asked to terminate.
        ASSERT_TRUE(testing::waitUntil([&] { return pair.host.terminations == 1; }));
        EXPECT_TRUE(pair.settings->endedWithoutMainApp());
    }
}

TEST(MainAppLink, CallsPairWithTheirRepliesAndFailWhenTheLinkGoes)
{
    LinkedPair pair;
    std::map<QString, SettingsCallResult> results;
    // Sends a call under a name and files its outcome under that name, so the checks below can
    // tell which caller got which reply.
    auto call = [&](const QString& name) {
        return pair.settings->request(SettingsCall{SettingsCall::Kind::backup, wire::caseObject(QStringLiteral("prepare"), {{QStringLiteral("_0"), name}})},
                                      [&results, name](SettingsCallResult r) { results.emplace(name, std::move(r)); });
    };
    const QUuid a = call(QStringLiteral("a")), b = call(QStringLiteral("b")), c = call(QStringLiteral("c"));
    const QUuid d = call(QStringLiteral("d")), e = call(QStringLiteral("e"));
    EXPECT_NE(a, b);
    // All five calls must have reached the peer before it answers any of them.
    ASSERT_TRUE(pair.waitFor<wire_msg::Call>(5));

    // Answered in the order b, a, c, not the order of sending, so only the identifier can pair
    // them. One reply of each sort is used: a result, a failure and a cancellation.
    pair.main->send(wire_msg::Reply{b, SettingsReply{SettingsReply::Kind::backupMessage, {}, QStringLiteral("done b")}});
    pair.main->send(wire_msg::Reply{a, SettingsReply{SettingsReply::Kind::failure, {}, QStringLiteral("No space")}});
    pair.main->send(wire_msg::Reply{c, SettingsReply{SettingsReply::Kind::cancelled, {}, {}}});
    pair.settle();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results.at(QStringLiteral("b"))->text, QStringLiteral("done b"));
    EXPECT_EQ(results.at(QStringLiteral("a")).error().description(), QStringLiteral("No space"));
    EXPECT_TRUE(results.at(QStringLiteral("c")).error().cancelled);

    // Cancelling tells the peer and the caller at once; a late reply finds nothing.
    pair.settings->cancelCall(d);
    // No waiting here: cancelCall runs the handler before it returns.
    EXPECT_TRUE(results.at(QStringLiteral("d")).error().cancelled);
    ASSERT_TRUE(pair.waitFor<wire_msg::CancelCall>(1));
    pair.main->send(wire_msg::Reply{d, SettingsReply{SettingsReply::Kind::backupMessage, {}, QStringLiteral("late")}});
    pair.settle();
    EXPECT_TRUE(results.at(QStringLiteral("d")).error().cancelled);

    // The main application goes away: the waiting call fails and the process ends.
    pair.main.reset();
    ASSERT_TRUE(testing::waitUntil([&] { return results.count(QStringLiteral("e")) == 1; }));
    EXPECT_EQ(results.at(QStringLiteral("e")).error().description(), lostConnectionMessage());
    // linkClosed fails the waiting calls first and then terminates in the same run, so the count
    // is already 1 when the result of e is seen.
    EXPECT_EQ(pair.host.terminations, 1);
    // A call made without a link is refused inside request, so its result is there on the next
    // line.
    call(QStringLiteral("f"));
    EXPECT_EQ(results.at(QStringLiteral("f")).error().description(), QStringLiteral("Lost the connection to Kestrova."));
    (void)e;
}

TEST(MainAppLink, TypedCallsCheckTheKindOfTheirReply)
{
    LinkedPair pair;
    std::optional<std::expected<QString, SettingsCallError>> backup, wrongBackup;
    std::optional<std::expected<QJsonValue, SettingsCallError>> preview;
    // Three layers: the outer optional tells whether the callback ran, the expected whether the
    // call succeeded, and the inner optional whether a server status came with it.
    std::optional<std::expected<std::optional<QJsonValue>, SettingsCallError>> mcp;
    std::vector<QJsonObject> extensions;
    std::vector<QJsonValue> progress;
    const QJsonObject exportCall = wire::caseObject(QStringLiteral("export"), {{QStringLiteral("_0"), QStringLiteral("file:///tmp/b.zip")}, {QStringLiteral("_1"), QJsonArray()}});
    const QUuid backupId = pair.settings->callBackup(exportCall, [&](auto r) { backup = r; });
    // The same call as the one before, but answered below with a reply of the mcp kind, to show
    // that the kind is checked and not just the identifier.
    const QUuid wrongId = pair.settings->callBackup(exportCall, [&](auto r) { wrongBackup = r; });
    const QUuid previewId = pair.settings->prepareBackup(QUrl(QStringLiteral("file:///tmp/b.zip")), [&](auto r) { preview = r; });
    const QUuid mcpId = pair.settings->callMCP(wire::caseObject(QStringLiteral("remove"), {{QStringLiteral("_0"), wire::encodeUUID(QUuid::createUuid())}}), [&](auto r) { mcp = r; });
    const QJsonObject refresh = wire::caseObject(QStringLiteral("refresh"));
    const QUuid installId = pair.settings->callExtensions(refresh, [&](QJsonObject r) { extensions.push_back(r); }, [&](const QJsonValue& e) { progress.push_back(e); });
    const QUuid failedId = pair.settings->callExtensions(refresh, [&](QJsonObject r) { extensions.push_back(r); });
    const QUuid cancelledId = pair.settings->callExtensions(refresh, [&](QJsonObject r) { extensions.push_back(r); });
    ASSERT_TRUE(pair.waitFor<wire_msg::Call>(7));

    // What went out: the call families around the operations, the prepare call built here.
    std::vector<wire_msg::Call> sent;
    for (const auto& m : pair.received)
        if (auto* c = std::get_if<wire_msg::Call>(&m))
            sent.push_back(*c);
    // Calls arrive in the order they were made, so index 2 is the prepareBackup call. The expected
    // text has its slashes escaped as \/.
    EXPECT_EQ(wire::write(encodeSettingsCall(sent[2].call)).value_or(""), R"({"backup":{"_0":{"prepare":{"_0":"file:\/\/\/tmp\/b.zip"}}}})");

    const QJsonObject preview0{{QStringLiteral("id"), wire::encodeUUID(previewId)}, {QStringLiteral("manifest"), QJsonObject()},
                               {QStringLiteral("customCommands"), 2}, {QStringLiteral("globalShortcuts"), 0}};
    const QJsonObject result{{QStringLiteral("failures"), QJsonArray{QStringLiteral("weather: no network")}}, {QStringLiteral("installedTitle"), QStringLiteral("Weather")}};
    pair.main->send(wire_msg::Reply{backupId, SettingsReply{SettingsReply::Kind::backupMessage, {}, QStringLiteral("Exported 3 items.")}});
    pair.main->send(wire_msg::Reply{wrongId, SettingsReply{SettingsReply::Kind::mcp, {}, {}}});
    pair.main->send(wire_msg::Reply{previewId, SettingsReply{SettingsReply::Kind::backupPreview, preview0, {}}});
    // A reply without a value is a valid answer to this call, while the same reply to wrongId is
    // unreadable.
    pair.main->send(wire_msg::Reply{mcpId, SettingsReply{SettingsReply::Kind::mcp, {}, {}}});
    // Sent before the reply to the same call, because the reply removes the entry and later
    // progress would find no handler.
    pair.main->send(wire_msg::ExtensionProgress{installId, wire::caseObject(QStringLiteral("imported"), {{QStringLiteral("_0"), 1}})});
    pair.main->send(wire_msg::Reply{installId, SettingsReply{SettingsReply::Kind::extensions, result, {}}});
    pair.main->send(wire_msg::Reply{failedId, SettingsReply{SettingsReply::Kind::failure, {}, QStringLiteral("The folder is no extension.")}});
    pair.main->send(wire_msg::Reply{cancelledId, SettingsReply{SettingsReply::Kind::cancelled, {}, {}}});
    pair.settle();

    // The outer optionals are checked first, since the lines below dereference them.
    ASSERT_TRUE(backup && wrongBackup && preview && mcp);
    EXPECT_EQ(**backup, QStringLiteral("Exported 3 items."));
    EXPECT_EQ(wrongBackup->error().description(), SettingsCallError::unreadableAnswer().description());
    EXPECT_EQ((*preview)->toObject().value(QStringLiteral("customCommands")).toInt(), 2);
    EXPECT_FALSE(**mcp); // removed: no status
    EXPECT_EQ(progress.size(), 1u);
    // The three results stand in the order of the replies above: installed, failed, cancelled.
    ASSERT_EQ(extensions.size(), 3u);
    EXPECT_EQ(extensions[0], result);
    EXPECT_EQ(extensions[1], (QJsonObject{{QStringLiteral("failures"), QJsonArray()}, {QStringLiteral("error"), QStringLiteral("The folder is no extension.")}}));
    EXPECT_EQ(extensions[2], (QJsonObject{{QStringLiteral("failures"), QJsonArray()}})); // cancelled: no error
}

TEST(MainAppLink, EqualStatusNotifiesOnce)
{
    LinkedPair pair;
    int notified = 0;
    auto watch = pair.settings->observeStatus([&] { ++notified; });
    MainAppStatus status;
    // Makes this status differ from the default one the link starts with; an equal first status
    // would not notify at all.
    status.launcherRankingIsEmpty = false;
    pair.main->send(wire_msg::Status{status});
    pair.main->send(wire_msg::Status{status});
    pair.settle();
    // The first message changes the stored status and notifies, the second equals it and does not.
    // settle makes sure both were handled before the count is read.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(pair.settings->status(), status);
}

} // namespace
} // namespace kv
