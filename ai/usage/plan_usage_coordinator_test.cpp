/*
 * Drives a coordinator and a real PlanUsageMonitor on a manual clock, with fixture fields and a
 * fake ChatGPT client standing in for the rest of the program. A test changes fields, calls the
 * coordinator, lets scheduler.runDue() carry out the reads that became due, and then checks
 * counters and recorded calls. The host's functions look the fields up at each call, so a changed
 * setting counts from the next question on, but the coordinator hears of it only through start(),
 * providersChanged() or the fake's onChange. Reads answer within the call, while a dialog's answer
 * waits in pendingAnswer until the test gives it.
 */
#include "ai/usage/plan_usage_coordinator.h"

#include "testing/manual_clock.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Provider = PlanUsage::Provider;
using namespace std::chrono_literals;

// Builds a usage from id and percentage pairs. Each window is labelled "5-hour" whatever its id,
// which is where the label in the expected alert text comes from.
PlanUsage usage(std::vector<std::pair<const char*, double>> windows)
{
    PlanUsage result;
    for (const auto& [id, percent] : windows)
        result.windows.push_back({QString::fromLatin1(id), QStringLiteral("5-hour"), percent, std::nullopt, std::nullopt});
    return result;
}

// Answers reads and credit requests before the call returns, and keeps the two callbacks so that a
// test can play the client. Setting `trackable` tells nobody: the test has to call onChange()
// afterwards.
class FakeChatGPT final : public ChatGPTUsageSource {
public:
    bool isTrackable() const override { return trackable; }
    bool isStarting() const override { return false; }
    void readUsage(CancellationToken, std::function<void(PlanUsageReading)> done) override
    {
        ++reads;
        done(PlanUsageReading::of(usage({{"codex/primary", 10}})));
    }
    void consumeResetCredit(const PlanUsage::ResetCredit& credit,
                            std::function<void(std::expected<PlanUsage::ResetOutcome, QString>)> done) override
    {
        spent.push_back(credit.id);
        done(outcome);
    }
    void setOnUsage(std::function<void(const PlanUsage&, Duration)> callback) override { onUsage = std::move(callback); }
    void setOnChange(std::function<void()> callback) override { onChange = std::move(callback); }

    bool trackable = false;
    int reads = 0;
    std::vector<QString> spent;
    // By default spending a credit succeeds as a call but reports that none was left, so the
    // ordinary path through ResetCredits ends in a message of tone danger.
    std::expected<PlanUsage::ResetOutcome, QString> outcome = PlanUsage::ResetOutcome::noCredit;
    std::function<void(const PlanUsage&, Duration)> onUsage;
    std::function<void()> onChange;
};

class PlanUsageCoordinatorTest : public ::testing::Test {
protected:
    PlanUsageCoordinatorTest()
    {
        PlanUsageMonitor::Dependencies dependencies;
        dependencies.clock = &clock;
        dependencies.scheduler = &scheduler;
        // The same clock as the scheduler's, so a start instant taken from clock.elapsed() in a
        // test can be compared with the monitor's own.
        dependencies.continuousNow = [this] { return clock.elapsed(); };
        dependencies.observeSleep = nullptr;
        monitor = std::make_unique<PlanUsageMonitor>(dependencies);
        makeCoordinator();
    }

    // Also serves as a restart in the middle of a test: the monitor and storedPin survive, so the
    // new coordinator has to find its pin in the stored text. makeMenuBar stays empty, and
    // hasMenuBar() is still expected to turn true.
    void makeCoordinator()
    {
        // The old coordinator goes first, so that two are never attached to the one monitor and
        // the one fake client.
        coordinator.reset();
        PlanUsageCoordinator::Host host;
        host.aiEnabled = [this] { return aiEnabled; };
        host.usageMenuBarEnabled = [this] { return menuBarEnabled; };
        host.usageAlertsEnabled = [this] { return alertsEnabled; };
        host.codexEnabled = [] { return true; };
        host.claudeStatus = [this] { return claude; };
        host.readClaudeUsage = [this](CancellationToken, std::function<void(PlanUsageReading)> done) {
            ++claudeReads;
            done(PlanUsageReading::of(claudeUsage));
        };
        host.chatGPT = &chatGPT;
        host.storedPin = [this] { return storedPin; };
        host.storePin = [this](const std::optional<QString>& value) { storedPin = value; };
        host.showMessage = [this](const QString& text, kit::DialogTone tone) { messages.push_back({text, tone}); };
        // Holding the answer back lets a test change settings between the question and the reply.
        // A further request replaces the held answer.
        host.askDialog = [this](const kit::DialogRequest& request, std::function<void(std::optional<int>)> answer) {
            dialogs.push_back(request);
            pendingAnswer = std::move(answer);
        };
        host.showAISettings = [this](const QString& section) { sections.push_back(section); };
        coordinator = std::make_unique<PlanUsageCoordinator>(*monitor, host);
    }

    // Sets the phase, the executable and one model, all of which tracking Claude needs.
    // TrackableProviders takes them away one at a time and calls this again to restore them.
    void readyClaude()
    {
        claude.phase = InstalledAIStatus::Phase::ready();
        claude.executable = QStringLiteral("/usr/bin/claude");
        claude.models = {InstalledAIModel {}};
    }

    testing::ManualClock clock;
    testing::ManualScheduler scheduler {clock};
    std::unique_ptr<PlanUsageMonitor> monitor;
    FakeChatGPT chatGPT;
    // Declared after the monitor and chatGPT, so it is destroyed before both: it holds a reference
    // to the one and a pointer to the other.
    std::unique_ptr<PlanUsageCoordinator> coordinator;
    bool aiEnabled = true;
    bool menuBarEnabled = false;
    bool alertsEnabled = true;
    InstalledAIStatus claude;
    PlanUsage claudeUsage = usage({{"five_hour", 70}, {"seven_day", 20}});
    int claudeReads = 0;
    std::optional<QString> storedPin;
    std::vector<std::pair<QString, kit::DialogTone>> messages;
    std::vector<kit::DialogRequest> dialogs;
    std::function<void(std::optional<int>)> pendingAnswer;
    std::vector<QString> sections;
};

TEST_F(PlanUsageCoordinatorTest, SettingsTurnTheItemOnAndOff)
{
    readyClaude();
    coordinator->start();
    EXPECT_FALSE(coordinator->hasMenuBar()) << "the usage item is off";
    menuBarEnabled = true;
    coordinator->start();
    // The repeated call must change nothing: one read follows, and the generation is still 1 at
    // the end of the test.
    coordinator->start();
    EXPECT_TRUE(coordinator->hasMenuBar());
    EXPECT_TRUE(monitor->isRunning());
    scheduler.runDue();
    EXPECT_EQ(claudeReads, 1) << "turning on refreshes the tracked providers at once";
    ASSERT_TRUE(monitor->entries().contains(Provider::claude));

    // The usage item's own setting stays on, which shows that switching AI off is enough to remove
    // the item, stop the monitor and empty its entries.
    aiEnabled = false;
    coordinator->start();
    EXPECT_FALSE(coordinator->hasMenuBar());
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_TRUE(monitor->entries().empty());
    EXPECT_EQ(coordinator->trackingGeneration(), 1);
}

TEST_F(PlanUsageCoordinatorTest, TrackableProviders)
{
    EXPECT_TRUE(coordinator->trackableProviders().empty());
    readyClaude();
    claude.models.clear();
    EXPECT_TRUE(coordinator->trackableProviders().empty()) << "ready without models";
    readyClaude();
    claude.executable.reset();
    EXPECT_TRUE(coordinator->trackableProviders().empty()) << "ready without an executable";
    readyClaude();
    chatGPT.trackable = true;
    EXPECT_EQ(coordinator->trackableProviders(), (std::vector<Provider> {Provider::claude, Provider::chatGPT}));

    // An equal list does not refresh; a changed one refreshes, not forced.
    menuBarEnabled = true;
    coordinator->start();
    scheduler.runDue();
    EXPECT_EQ(claudeReads, 1);
    EXPECT_EQ(chatGPT.reads, 1);
    // 40 s is past the 30 s within which a read counts as fresh. The missing read below is
    // therefore due to the unchanged list, and the later one needs no forcing.
    scheduler.advance(40s);
    coordinator->providersChanged();
    scheduler.runDue();
    EXPECT_EQ(claudeReads, 1);
    chatGPT.trackable = false;
    chatGPT.onChange();
    scheduler.runDue();
    EXPECT_EQ(claudeReads, 2);
    EXPECT_FALSE(monitor->entries().contains(Provider::chatGPT));

    // Pushed ChatGPT usage reaches the monitor only while ChatGPT is tracked.
    chatGPT.trackable = true;
    chatGPT.onChange();
    scheduler.runDue();
    // The push gives the current clock time as its start, and its 55 is expected in place of the
    // 10 that the fake's own reads return.
    chatGPT.onUsage(usage({{"codex/primary", 55}}), clock.elapsed());
    EXPECT_EQ(monitor->entries().at(Provider::chatGPT).usage, usage({{"codex/primary", 55}}));
}

TEST_F(PlanUsageCoordinatorTest, AlertsRepliesAndPins)
{
    readyClaude();
    menuBarEnabled = true;
    coordinator->start();
    scheduler.runDue();
    EXPECT_TRUE(messages.empty()) << "a first usage gives no alert";

    // Only five_hour moves, from 70 to 85. With seven_day left at 20, exactly one alert is
    // expected.
    claudeUsage = usage({{"five_hour", 85}, {"seven_day", 20}});
    scheduler.advance(10s);
    coordinator->replyFinished(AIModelSelection {AIModelSelection::Case::claude, QStringLiteral("sonnet")});
    scheduler.runDue();
    EXPECT_EQ(claudeReads, 1) << "within 30 s of the last read";
    // 10 s and 20 s make 30 s since the last read, and the limit itself is already enough for a
    // new one. The replies from other models come at this same moment, so their lack of a read
    // cannot be put down to freshness.
    scheduler.advance(20s);
    coordinator->replyFinished(AIModelSelection {AIModelSelection::Case::codex, QStringLiteral("gpt")});
    coordinator->replyFinished(std::nullopt);
    scheduler.runDue();
    EXPECT_EQ(claudeReads, 1) << "other models never read";
    coordinator->replyFinished(AIModelSelection {AIModelSelection::Case::claude, QStringLiteral("sonnet")});
    scheduler.runDue();
    EXPECT_EQ(claudeReads, 2);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, QStringLiteral("Claude 5-hour limit at 85%"));
    EXPECT_EQ(messages[0].second, kit::DialogTone::neutral);

    alertsEnabled = false;
    claudeUsage = usage({{"five_hour", 99}, {"seven_day", 20}});
    // Forced, because no time has passed since the last read.
    monitor->refresh(true);
    scheduler.runDue();
    EXPECT_EQ(messages.size(), 1u) << "alerts switched off";

    // No pin is set yet, so the choice is automatic: five_hour at 99 rather than seven_day at 20.
    EXPECT_EQ(coordinator->target()->window.id, QStringLiteral("five_hour"));
    int pinNotices = 0;
    QObject::connect(coordinator.get(), &PlanUsageCoordinator::pinChanged, [&] { ++pinNotices; });
    coordinator->setPin(PlanUsagePin::window(Provider::claude, QStringLiteral("seven_day")));
    EXPECT_EQ(storedPin, QStringLiteral("claude:seven_day"));
    EXPECT_EQ(coordinator->target()->window.id, QStringLiteral("seven_day"));
    // Setting an equal pin again must not send a second notice.
    coordinator->setPin(PlanUsagePin::window(Provider::claude, QStringLiteral("seven_day")));
    EXPECT_EQ(pinNotices, 1);
    // The signal connection ends with the old coordinator, so pinNotices has to be checked before
    // this.
    makeCoordinator();
    EXPECT_EQ(coordinator->pin(), PlanUsagePin::window(Provider::claude, QStringLiteral("seven_day")));
    coordinator->setPin(PlanUsagePin::automatic());
    EXPECT_EQ(storedPin, std::nullopt);

    coordinator->showProviders();
    coordinator->showSettings();
    EXPECT_EQ(sections, (std::vector<QString> {QStringLiteral("Providers"), QStringLiteral("Usage")}));
}

TEST_F(PlanUsageCoordinatorTest, ResetCredits)
{
    chatGPT.trackable = true;
    menuBarEnabled = true;
    coordinator->start();
    scheduler.runDue();
    // The count of 3 appears in the dialog's text, while the id is what reaches
    // consumeResetCredit.
    const PlanUsage::ResetCredit credit {QStringLiteral("c1"), 3};

    coordinator->requestReset(credit);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, QStringLiteral("Reset ChatGPT limits?"));
    EXPECT_EQ(*dialogs[0].message,
              QStringLiteral("Uses one of your 3 free resets. Your 5-hour and weekly limits start over."));
    EXPECT_EQ(dialogs[0].cancelIndex, 1);
    pendingAnswer(1);
    // Emptied so that the next answer can only come from a new dialog; calling an empty
    // std::function would throw.
    pendingAnswer = {};
    coordinator->requestReset(credit);
    pendingAnswer(std::nullopt);
    EXPECT_TRUE(chatGPT.spent.empty()) << "cancelled, or another dialog was up";

    // Turned off and on while the dialog was up: a new generation, nothing spent.
    coordinator->requestReset(credit);
    menuBarEnabled = false;
    coordinator->start();
    menuBarEnabled = true;
    coordinator->start();
    // Index 0 confirms, yet the answer belongs to the tracking that ended with the switch-off, so
    // it must neither spend the credit nor show a message.
    pendingAnswer(0);
    EXPECT_TRUE(chatGPT.spent.empty());
    EXPECT_TRUE(messages.empty());

    // Reads left over from the restart are run off first, so that the one extra read counted below
    // comes from the spent credit.
    scheduler.advance(60s);
    scheduler.runDue();
    const int readsBefore = chatGPT.reads;
    coordinator->requestReset(credit);
    pendingAnswer(0);
    EXPECT_EQ(chatGPT.spent, (std::vector<QString> {QStringLiteral("c1")}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, QStringLiteral("No resets available"));
    EXPECT_EQ(messages[0].second, kit::DialogTone::danger);
    scheduler.runDue();
    EXPECT_EQ(chatGPT.reads, readsBefore + 1) << "ChatGPT is read again, forced";

    // The client's error text must not reach the user, who gets a fixed sentence instead.
    chatGPT.outcome = std::unexpected(QStringLiteral("broken pipe"));
    coordinator->requestReset(credit);
    pendingAnswer(0);
    EXPECT_EQ(messages.back().first, QStringLiteral("Couldn't reset ChatGPT limits"));
}

} // namespace
} // namespace kv
