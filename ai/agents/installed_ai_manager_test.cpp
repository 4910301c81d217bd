/*
 * Tests the manager from two sides: one fixture launches real processes of a scripted fake agent,
 * the other drives in-memory process channels under a manual clock. In the first, a test sets a
 * scenario, starts a check or a Claude session, waits on the event loop for its callback and then
 * reads the status, the result or the fake's log of starts and inputs. In the second, the test
 * plays the agent itself, feeding output and exit codes run by run, which makes overlapping checks
 * repeatable. Both fixtures keep scheduler and launcher as members declared ahead of whatever uses
 * them, because the manager must be gone before they are. A separate test covers the removal of
 * leftover turn files when a manager is built.
 */
#include "ai/agents/installed_ai_manager.h"

#include "ai/agents/installed_cli_provider.h"
#include "ai/agents/testdata/fake_agent.h"
#include "ai/providers/ai_settings_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/memory/memory_process_channel.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>

namespace kv {
namespace {

using namespace std::chrono_literals;
using Phase = InstalledAIStatus::Phase;
using Case = InstalledAIStatus::Phase::Case;

// Keeps the listing order, so comparing with an expected list also checks the order in which the
// agent's models were stored.
QStringList ids(const std::vector<InstalledAIModel>& models)
{
    QStringList list;
    for (const InstalledAIModel& model : models)
        list.append(model.id);
    return list;
}

// The closing newline matters, because the protocol is read in complete lines. The one model
// becomes the id "sonnet", and the account object is what gives the status an account.
const QString claudeInitAnswer = QStringLiteral(
    "{\"type\":\"control_response\",\"response\":{\"subtype\":\"success\",\"request_id\":\"kestrova-models\","
    "\"response\":{\"models\":[{\"value\":\"sonnet\",\"displayName\":\"Sonnet 4.5\"}],"
    "\"account\":{\"email\":\"a@b.c\",\"subscriptionType\":\"max\"}}}}\n");
// Signed in, yet nothing to choose from: the account is present while the model list is empty, so
// a check can keep the one and still fail on the other.
const QString claudeNoModels = QStringLiteral(
    "{\"type\":\"control_response\",\"response\":{\"request_id\":\"kestrova-models\","
    "\"response\":{\"models\":[],\"account\":{\"email\":\"a@b.c\"}}}}\n");

// One scenario entry: when `agent` is started with these arguments, it plays `steps`. With
// `prefix` the arguments go under "argsPrefix" instead of "args".
QJsonObject run(const char* agent, QJsonArray args, QJsonArray steps, bool prefix = false)
{
    return QJsonObject{{"agent", agent}, {prefix ? "argsPrefix" : "args", args}, {"steps", steps}};
}
QJsonObject out(const QString& text)
{
    return QJsonObject{{"out", text}};
}
QJsonObject exitWith(int code)
{
    return QJsonObject{{"exit", code}};
}

// Checks against the fake agent, as real processes.
class FakeAgentManagerTest : public ::testing::Test {
protected:
    // The manager gets a copy of `openCodeModels` as it is now, so a test must set that member
    // before calling this. `locatable` and `launch` are read through `this` at each check, so they
    // can change while the manager lives. The manager refers back to the fixture and must not
    // outlive it.
    std::unique_ptr<InstalledAIManager> makeManager()
    {
        InstalledAIManager::Dependencies d;
        d.launcher = &launcher;
        d.scheduler = &scheduler;
        d.environment = currentEnvironment();
        // Goes into the copied environment and not into the test process's own, so the fake finds
        // its script through what the manager hands to the child. The path is fixed here, but the
        // scenario behind it can be replaced between checks.
        d.environment[QStringLiteral("KV_FAKE_AGENT_SCENARIO")] = fake.scenarioPath();
        d.homeFolder = folder.path();
        d.managedMCPFile = folder.filePath(QStringLiteral("managed-mcp.json"));
        d.locate = [this](InstalledAIKind kind, std::function<void(std::optional<QString>)> done) {
            done(locatable ? std::optional<QString>(fake.executable(installedAICommandName(kind))) : std::nullopt);
        };
        d.openCodeModels = openCodeModels;
        // The added quotation marks show that a title went through the cleaning function: "Trip
        // plan" must come back as "«Trip plan»".
        d.cleanTitle = [](const QString& raw) -> std::optional<QString> { return QStringLiteral("«%1»").arg(raw); };
        auto manager = std::make_unique<InstalledAIManager>(folder.filePath(QStringLiteral("support")), d);
        manager->setLaunchSettings([this](InstalledAIKind) { return launch; });
        return manager;
    }
    // Runs the event loop until the check reports its end. A timeout is recorded as a failure and
    // the current status is still returned, since a function with a return value cannot use
    // ASSERT.
    InstalledAIStatus check(InstalledAIManager& manager, InstalledAIKind kind)
    {
        bool done = false;
        manager.refresh(kind, [&] { done = true; });
        EXPECT_TRUE(testing::waitUntil([&] { return done; }, 60s));
        return manager.status(kind);
    }

    // The order counts: the launcher holds a reference to the scheduler, so it is declared after
    // it and destroyed before it.
    testing::FakeAgent fake;
    QTemporaryDir folder;
    QtScheduler scheduler{QCoreApplication::instance()};
    LinuxProcessChannelLauncher launcher{scheduler};
    InstalledAILaunch launch;
    // False makes the locator answer that no program was found, as on a machine without the agent.
    bool locatable = true;
    InstalledAIManager::OpenCodeModelLister openCodeModels;
};

// Each row scripts the commands one check runs and names the status they must lead to. A non-zero
// exit does not decide alone: Claude's signed-out answer comes with exit code 1 and still means
// that sign-in is required, while exit code 2 from `--version` means the command could not run.
TEST_F(FakeAgentManagerTest, ChecksEndInThePhaseEachAgentsAnswersMean)
{
    auto withVersion = [](const char* agent, const char* text) {
        return run(agent, {"--version"}, {out(QString::fromUtf8(text))});
    };
    const QJsonArray control = QJsonArray::fromStringList(ClaudeControlProtocol::controlSessionArguments(false));
    // Models and account are compared in failed rows too, because a check keeps what it learned
    // before failing. When Cursor prints "auto - Auto" and exits with 1, the phase is failed but
    // "auto" stays listed. Grok goes the other way: "grok-4" printed beside "Not signed in" gives
    // no models at all.
    const struct {
        const char* name;
        InstalledAIKind kind;
        QJsonArray runs;
        Phase phase;
        QStringList models;
        bool account;
    } cases[] = {
        {"claude ready", InstalledAIKind::claude,
         {withVersion("claude", "2.1.0 (Claude Code)\n"),
          run("claude", {"auth", "status", "--json"}, {out("{\"loggedIn\": true}\n")}),
          run("claude", control, {QJsonObject{{"readLine", true}}, out(claudeInitAnswer)})},
         Phase::ready(), {"sonnet"}, true},
        {"claude signed in without models", InstalledAIKind::claude,
         {withVersion("claude", "2.1.0\n"), run("claude", {"auth", "status", "--json"}, {out("{\"loggedIn\":true}")}),
          run("claude", control, {QJsonObject{{"readLine", true}}, out(claudeNoModels)})},
         Phase::failed("Claude listed no models. Update Claude Code, then Check Again."), {}, true},
        {"claude signed out", InstalledAIKind::claude,
         {withVersion("claude", "2.1.0\n"),
          run("claude", {"auth", "status", "--json"}, {out("{\"loggedIn\":false}\n"), exitWith(1)})},
         Phase::signInRequired(), {}, false},
        {"grok models while signed out", InstalledAIKind::grok,
         {withVersion("grok", "grok 0.1.9\n"), run("grok", {"models"}, {out("grok-4\nNot signed in\n")})},
         Phase::signInRequired(), {}, false},
        {"grok ready", InstalledAIKind::grok,
         {withVersion("grok", "grok 0.1.9\n"), run("grok", {"models"}, {out("* grok-4 (default)\n- grok-3\n")})},
         Phase::ready(), {"grok-4", "grok-3"}, false},
        {"cursor listing fails", InstalledAIKind::cursor,
         {withVersion("agent", "2025.09.01\n"),
          run("agent", {"status", "--format", "json"}, {out("{\"isAuthenticated\":true}\n")}),
          run("agent", {"--list-models"}, {out("auto - Auto\n"), exitWith(1)})},
         Phase::failed("Cursor returned no models."), {"auto"}, false},
        {"opencode 1", InstalledAIKind::openCode, {withVersion("opencode", "1.9.3\n")},
         Phase::failed("Kestrova needs OpenCode 2. Update OpenCode, then Check Again."), {}, false},
        {"opencode without a version", InstalledAIKind::openCode, {withVersion("opencode", "dev build\n")},
         Phase::failed("Kestrova needs OpenCode 2. Update OpenCode, then Check Again."), {}, false},
        {"version fails", InstalledAIKind::grok, {run("grok", {"--version"}, {exitWith(2)})},
         Phase::failed("The installed command could not run."), {}, false},
    };
    // One manager serves all the rows, so each result must fully replace the one before it. Claude
    // ends its first row with "sonnet" and an account, and its signed-out row must show neither.
    auto manager = makeManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.setScenario(c.runs);
        const InstalledAIStatus status = check(*manager, c.kind);
        EXPECT_EQ(status.phase, c.phase);
        EXPECT_EQ(ids(status.models), c.models);
        EXPECT_EQ(status.account.has_value(), c.account);
        // The path is known before any command runs, so it is expected even where the version
        // command fails.
        EXPECT_EQ(status.executable, fake.executable(installedAICommandName(c.kind)));
    }
}

// A version of 2.0.0 gets past the version gate, after which the phase depends on the lister's
// answer alone.
TEST_F(FakeAgentManagerTest, OpenCodeTwoAsksItsServerForModels)
{
    const struct {
        // Empty and absent differ. An empty list means the server answered but offers nothing,
        // which is read as a missing sign-in; no list means that asking failed, which is reported
        // as a failure.
        std::optional<std::vector<InstalledAIModel>> listed;
        Phase phase;
    } cases[] = {
        {std::vector<InstalledAIModel>{{"p/m", "M"}}, Phase::ready()},
        {std::vector<InstalledAIModel>{}, Phase::signInRequired()},
        {std::nullopt, Phase::failed("OpenCode could not list its models. Update OpenCode, then Check Again.")},
    };
    for (const auto& c : cases) {
        QString askedWith;
        // Set before the manager is made, because the manager copies the lister. It answers inside
        // the call, so the check must also cope with a result that arrives before the call
        // returns.
        openCodeModels = [&](const QString& executable, const QString&, const Environment&, auto, auto done) {
            askedWith = executable;
            done(c.listed);
        };
        fake.setScenario({run("opencode", {"--version"}, {out("2.0.0\n")})});
        auto manager = makeManager();
        EXPECT_EQ(check(*manager, InstalledAIKind::openCode).phase, c.phase);
        EXPECT_EQ(askedWith, fake.executable(QStringLiteral("opencode")));
    }
}

// Covers the two ways of having no program: a path the user typed that cannot be run, and an empty
// path for which the locator finds nothing.
TEST_F(FakeAgentManagerTest, CommandsThatCannotBeFoundRunNothing)
{
    fake.setScenario({});
    auto manager = makeManager();
    // The spaces are trimmed, as the message's plain "claude" shows. The locator could still find
    // the fake at this point, so the failure also proves that a bad path from the user is not
    // quietly replaced by a located program.
    launch.commandPath = QStringLiteral(" claude ");
    EXPECT_EQ(check(*manager, InstalledAIKind::claude).phase,
              Phase::failed("Nothing can be run at claude. Check the command path."));
    // With the path empty the check falls back to the locator, which now finds nothing. That gives
    // the not-installed phase and not a failure about a path.
    launch.commandPath.clear();
    locatable = false;
    EXPECT_EQ(check(*manager, InstalledAIKind::cursor).phase, Phase::notInstalled());
    EXPECT_TRUE(fake.log(QStringLiteral("start")).empty());
}

// A keyring that answers only when the test lets it, as a locked one waiting on its prompt.
class LateKeyring {
public:
    // The functions returned here capture `this`, so the keyring must outlive every store made
    // from it and whatever holds that store.
    InstalledAIEnvironmentStore store()
    {
        InstalledAIEnvironmentStore store;
        store.values = [this](InstalledAIKind kind) -> std::expected<std::map<QString, QString>, QString> {
            // Waiting on the condition gives up the mutex, so the test can still call `asked` and
            // `release` while a read is held. The request is counted before the wait, which lets
            // the test see that a read has begun though it has not answered.
            std::unique_lock lock(m_mutex);
            ++m_asked;
            m_changed.notify_all();
            // The limit ends a held read even if a failing test leaves without releasing it, so
            // the reading thread cannot block for good. It is longer than the test's own 60-second
            // waits, so it does not let a read through early.
            if (m_holding)
                m_changed.wait_for(lock, 120s, [this] { return !m_holding; });
            // Looked at after the wait, so what counts is the lock state at the moment the read
            // answers, not when it was asked.
            if (m_locked)
                return std::unexpected(QStringLiteral("The login keyring is locked."));
            // A kind with nothing saved gets an empty map, which is a successful answer without
            // variables and differs from the error above.
            return m_values[kind];
        };
        // Saving neither waits nor looks at the lock, so a test can change the stored variables
        // whatever state reading is in.
        store.save = [this](const std::map<QString, QString>& values, InstalledAIKind kind) -> std::expected<void, QString> {
            std::lock_guard lock(m_mutex);
            m_values[kind] = values;
            return {};
        };
        return store;
    }
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    void lock(bool locked)
    {
        std::lock_guard lock(m_mutex);
        m_locked = locked;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }
    int asked()
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    // Guards every field below: reads may come from another thread while the test changes the
    // state from the main one.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_locked = false;
    int m_asked = 0;
    std::map<InstalledAIKind, std::map<QString, QString>> m_values;
};

// Follows the variables through four stages: a read that hangs, values kept for the next check, a
// changed value, and a locked keyring that opens later. What the agent answers is of no interest;
// the test looks at when it starts and with which environment.
TEST_F(FakeAgentManagerTest, ALateKeyringHoldsNeitherTheMainThreadNorTheAgentsVariables)
{
    fake.setScenario({}, QJsonObject{{"steps", QJsonArray{exitWith(1)}}});
    LateKeyring keyring;
    MemoryUserDefaults defaults;
    AISettingsStore settings(defaults, keyring.store(), [] { return false; });
    ASSERT_TRUE(settings.setEnvironment({{"KV_AGENT_TOKEN", "t-1"}}, InstalledAIKind::claude));
    settings.setLaunchReadContext(QCoreApplication::instance());
    auto manager = makeManager();
    // The two hooks work as a pair. This one gets the values read and then calls `ready`; the
    // settings function below returns what is held at that moment, so it must be asked after
    // `ready` and not before.
    manager->setLaunchPreparation([&](InstalledAIKind kind, std::function<void()> ready) {
        settings.prepareLaunch(kind, std::move(ready));
    });
    manager->setLaunchSettings([&](InstalledAIKind kind) {
        auto [path, variables] = settings.launchEnvironment(kind);
        return InstalledAILaunch{path, variables};
    });

    // Must come before the refresh, or the read could finish before the test has looked at the
    // waiting state.
    keyring.hold();
    bool checked = false;
    manager->refresh(InstalledAIKind::claude, [&] { checked = true; });
    // The keyring is being asked; the main thread still answers, and nothing starts without the variables.
    ASSERT_TRUE(testing::waitUntil([&] { return keyring.asked() == 1; }, 60s));
    // A zero timer fires when the event loop turns, so its firing shows that the main thread is
    // not stuck inside the keyring read.
    bool answered = false;
    QTimer::singleShot(0, [&] { answered = true; });
    EXPECT_TRUE(testing::waitUntil([&] { return answered; }, 60s));
    EXPECT_EQ(manager->status(InstalledAIKind::claude).phase, Phase::checking());
    EXPECT_TRUE(fake.log(QStringLiteral("start")).empty());
    EXPECT_TRUE(settings.launchEnvironment(InstalledAIKind::claude).second.empty());

    keyring.release();
    ASSERT_TRUE(testing::waitUntil([&] { return checked; }, 60s));
    // The log keeps its entries in order of start, so the first one belongs to the check that had
    // to wait. It must already carry "t-1", which proves that no start slipped through without the
    // variables.
    const auto starts = fake.log(QStringLiteral("start"));
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.front().value("env").toObject().value("KV_AGENT_TOKEN").toString(), QStringLiteral("t-1"));

    // Held values serve the next check without asking again, until the variables change.
    checked = false;
    manager->refresh(InstalledAIKind::claude, [&] { checked = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return checked; }, 60s));
    // Still 1 after two checks: the second one used the values already held.
    EXPECT_EQ(keyring.asked(), 1);
    ASSERT_TRUE(settings.setEnvironment({{"KV_AGENT_TOKEN", "t-2"}}, InstalledAIKind::claude));
    // Read straight after the change with no check in between, so the new value must be in hand
    // without another round through a check.
    EXPECT_EQ(settings.launchEnvironment(InstalledAIKind::claude).second,
              (std::map<QString, QString>{{"KV_AGENT_TOKEN", "t-2"}}));

    // A locked keyring gives no variables, and is asked again at the next check once unlocked.
    keyring.lock(true);
    // Makes the held values out of date. Without this the next check would be served "t-2" from
    // memory and the locked keyring would go unnoticed.
    settings.bumpLaunchRevision(InstalledAIKind::claude);
    const int before = keyring.asked();
    checked = false;
    manager->refresh(InstalledAIKind::claude, [&] { checked = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return checked; }, 60s));
    // The check still ran to its end: a keyring that refuses costs the agent its variables but
    // does not block the check.
    EXPECT_TRUE(settings.launchEnvironment(InstalledAIKind::claude).second.empty());
    keyring.lock(false);
    checked = false;
    manager->refresh(InstalledAIKind::claude, [&] { checked = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return checked; }, 60s));
    // One request met the lock and one succeeded after it. A count of `before + 1` would mean that
    // the failed read had been kept as if it were an answer.
    EXPECT_EQ(keyring.asked(), before + 2);
    EXPECT_EQ(fake.log(QStringLiteral("start")).back().value("env").toObject().value("KV_AGENT_TOKEN").toString(),
              QStringLiteral("t-2"));
}

// Both ways out are tried, since each must kill the agent without help from the event loop, which
// may not run again while the program ends.
TEST_F(FakeAgentManagerTest, ChecksStillRunningAtTheProgramsEndTakeTheirAgentsWithThem)
{
    // An agent that ignores SIGTERM: only the kill at the end can stop it.
    fake.setScenario(QJsonArray{QJsonObject{
        {"args", QJsonArray{"--version"}}, {"ignoreTerm", true}, {"steps", QJsonArray{QJsonObject{{"hang", true}}}}}});
    for (const bool viaReset : {true, false}) {
        SCOPED_TRACE(viaReset ? "statuses reset at termination" : "manager destroyed");
        // The log would otherwise still hold the first round's start, and entry 0 would give the
        // pid of a process that is already dead.
        QFile::remove(fake.logPath());
        auto manager = makeManager();
        manager->refresh(InstalledAIKind::cursor);
        ASSERT_TRUE(testing::waitUntil([&] { return !fake.log(QStringLiteral("start")).empty(); }, 30s));
        const pid_t pid = pid_t(fake.log(QStringLiteral("start"))[0].value("pid").toInt());
        // A pid of 0 would make `kill` address the test's own process group and succeed, so the
        // check below would say nothing about the agent.
        ASSERT_GT(pid, 0);
        if (viaReset)
            manager->resetStatuses();
        else
            manager.reset();
        // Signal 0 delivers nothing and just tests whether the pid exists. A dead child that has
        // not been waited for still exists in that sense, so this needs the agent both killed and
        // reaped. There is no waiting here on purpose: the work must be complete when the call
        // above returns.
        EXPECT_NE(::kill(pid, 0), 0) << "the agent is gone at once, not after a grace nobody waits for";
    }
}

// The counterpart for title and usage sessions, which are not checks and which the manager has to
// keep track of separately.
TEST_F(FakeAgentManagerTest, ClaudeSessionsStillRunningAtTheProgramsEndGoWithIt)
{
    const QJsonArray control = QJsonArray::fromStringList(ClaudeControlProtocol::controlSessionArguments(false));
    for (const bool viaReset : {true, false}) {
        SCOPED_TRACE(viaReset ? "statuses reset at termination" : "manager destroyed");
        // The sessions run only for a usable Claude, so a normal check comes first; the stubborn
        // scenario replaces this one afterwards.
        fake.setScenario({run("claude", {"--version"}, {out("2.1.0\n")}),
                          run("claude", {"auth", "status", "--json"}, {out("{\"loggedIn\":true}\n")}),
                          run("claude", control, {QJsonObject{{"readLine", true}}, out(claudeInitAnswer)})});
        auto manager = makeManager();
        ASSERT_EQ(check(*manager, InstalledAIKind::claude).phase, Phase::ready());
        // A naming and a usage session whose Claude ignores SIGTERM and never answers.
        QJsonObject stubborn = run("claude", control, {QJsonObject{{"hang", true}}});
        stubborn.insert("ignoreTerm", true);
        // Drops the starts of the check, so that exactly two entries mean both sessions are
        // running.
        QFile::remove(fake.logPath());
        fake.setScenario({stubborn}, stubborn);
        // The chat's naming task holds its handle, and cancels it as the program goes.
        auto naming = std::make_shared<InstalledAIProbe::ProcessHandle>();
        manager->claudeSessionTitle(QStringLiteral("User: hi"), [](std::optional<QString>) {}, naming);
        manager->claudeUsageOutput([](std::optional<QString>) {});
        ASSERT_TRUE(testing::waitUntil([&] { return fake.log(QStringLiteral("start")).size() == 2; }, 30s));
        // The agent ignores SIGTERM, so it can still be running after this. Ending the program
        // must therefore also reach a session whose handle has already been cancelled.
        naming->cancel();
        std::vector<pid_t> pids;
        for (const QJsonObject& start : fake.log(QStringLiteral("start")))
            pids.push_back(pid_t(start.value("pid").toInt()));
        if (viaReset)
            manager->resetStatuses();
        else
            manager.reset();
        // Unlike the test for checks, this one allows some time for the processes to disappear,
        // but far less than an agent that hangs would need to end by itself.
        for (const pid_t pid : pids) {
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(testing::waitUntil([&] { return ::kill(pid, 0) != 0; }, 10s)) << "Claude outlived the program";
        }
    }
}

TEST_F(FakeAgentManagerTest, ClaudeNamesAConversationWhenItIsUsable)
{
    const QJsonArray control = QJsonArray::fromStringList(ClaudeControlProtocol::controlSessionArguments(false));
    auto manager = makeManager();
    // The outer optional tells whether the callback has run, the inner one what it delivered. This
    // keeps "no title" apart from "no answer yet".
    std::optional<std::optional<QString>> title;
    auto askTitle = [&] {
        title.reset();
        manager->claudeSessionTitle(QStringLiteral("User: plan a trip"), [&](std::optional<QString> t) { title = t; });
        EXPECT_TRUE(testing::waitUntil([&] { return title.has_value(); }, 60s));
    };
    fake.setScenario({});
    // No check has run, so the request must be answered with nothing and without starting a
    // process.
    askTitle();
    EXPECT_EQ(*title, std::nullopt) << "Claude is not usable yet";
    EXPECT_TRUE(fake.log(QStringLiteral("start")).empty());

    fake.setScenario({run("claude", {"--version"}, {out("2.1.0\n")}),
                      run("claude", {"auth", "status", "--json"}, {out("{\"loggedIn\":true}\n")}),
                      run("claude", control, {QJsonObject{{"readLine", true}}, out(claudeInitAnswer)})});
    ASSERT_EQ(check(*manager, InstalledAIKind::claude).phase, Phase::ready());
    // An answer counts only with a title and the exact request id. "kestrova-title-2" begins with
    // the right id, so a comparison by prefix or substring would wrongly accept its title "x".
    const struct {
        const char* answer;
        std::optional<QString> title;
    } cases[] = {
        {R"({"type":"control_response","response":{"request_id":"kestrova-title","response":{"title":"Trip plan"}}})",
         QStringLiteral("«Trip plan»")},
        {R"({"type":"control_response","response":{"request_id":"kestrova-title","response":{"name":"x"}}})",
         std::nullopt},
        {R"({"type":"control_response","response":{"request_id":"kestrova-title-2","response":{"title":"x"}}})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Claude stays while its input is open: the answer must end the wait.
        fake.setScenario({run("claude", control,
                              {QJsonObject{{"readLine", true}}, out(QString::fromUtf8(c.answer) + "\n"),
                               QJsonObject{{"hang", true}}})});
        askTitle();
        EXPECT_EQ(*title, c.title);
    }
    // The log gathers the inputs of all sessions so far, so the last entry belongs to the last
    // title request. It shows that the conversation reaches Claude through standard input.
    const auto inputs = fake.log(QStringLiteral("input"));
    ASSERT_FALSE(inputs.empty());
    EXPECT_TRUE(inputs.back().value("text").toString().contains("plan a trip"));
}

// The usage text is handed on as Claude printed it, without being interpreted, so the test looks
// for the raw answer line in it.
TEST_F(FakeAgentManagerTest, ClaudesUsageAnswerIsReadFromAControlSession)
{
    auto manager = makeManager();
    std::optional<std::optional<QString>> output;
    auto askUsage = [&] {
        output.reset();
        manager->claudeUsageOutput([&](std::optional<QString> got) { output = got; });
        EXPECT_TRUE(testing::waitUntil([&] { return output.has_value(); }, 60s));
    };
    askUsage();
    EXPECT_EQ(*output, std::nullopt) << "Claude is not usable yet";

    const QJsonArray control = QJsonArray::fromStringList(ClaudeControlProtocol::controlSessionArguments(false));
    fake.setScenario({run("claude", {"--version"}, {out("2.1.0\n")}),
                      run("claude", {"auth", "status", "--json"}, {out("{\"loggedIn\":true}\n")}),
                      run("claude", control, {QJsonObject{{"readLine", true}}, out(claudeInitAnswer)})});
    ASSERT_EQ(check(*manager, InstalledAIKind::claude).phase, Phase::ready());
    const QString answer =
        QStringLiteral(R"({"type":"control_response","response":{"request_id":"kestrova-usage","response":{}}})");
    // An unrelated line comes first, so a session that stopped at its first complete line would
    // miss the answer. The hang after the answer means that the session has to end because of the
    // answer, not because Claude exits.
    fake.setScenario({run("claude", control,
                          {QJsonObject{{"readLine", true}}, out(QStringLiteral("{\"type\":\"system\"}\n")),
                           out(answer + "\n"), QJsonObject{{"hang", true}}})});
    askUsage();
    ASSERT_TRUE(*output);
    // Tests for containment and not equality, because the output may also hold lines printed
    // before the answer.
    EXPECT_TRUE((*output)->contains(answer));
    const auto inputs = fake.log(QStringLiteral("input"));
    ASSERT_FALSE(inputs.empty());
    EXPECT_TRUE(inputs.back().value("text").toString().contains("kestrova-usage"));
}

// Checks on the scripted channel: the order of checks, their cancelling and the statuses.
class ScriptedManagerTest : public ::testing::Test {
protected:
    // No launch settings are given, so each kind has an empty command path and goes through the
    // locator. The paths it returns need not exist, since the scripted launcher starts nothing
    // real.
    ScriptedManagerTest()
    {
        InstalledAIManager::Dependencies d;
        d.launcher = &launcher;
        d.scheduler = &scheduler;
        d.homeFolder = folder.path();
        d.managedMCPFile = folder.filePath(QStringLiteral("managed-mcp.json"));
        d.locate = [](InstalledAIKind kind, std::function<void(std::optional<QString>)> done) {
            done(QStringLiteral("/opt/agents/") + installedAICommandName(kind));
        };
        d.now = QDateTime::currentDateTimeUtc();
        manager = std::make_unique<InstalledAIManager>(folder.filePath(QStringLiteral("support")), d);
    }
    // Runs work that is due now, in several passes because a callback may queue another. The clock
    // stands still, so no timeout can fire during this.
    void pump()
    {
        for (int i = 0; i < 6; ++i)
            scheduler.advance(Duration::zero());
    }
    // Runs start once the workspace is made off the main thread.
    bool startsReach(int count)
    {
        return testing::waitUntil([&] {
            scheduler.advance(Duration::zero());
            return launcher.startCount() >= count;
        }, 60s);
    }
    // Answers the newest run of the scripted agent, once a run not answered yet has started.
    void answer(const QByteArray& output, int status = 0)
    {
        ASSERT_TRUE(startsReach(answered + 1));
        answered = launcher.startCount();
        // Output, end of output and exit come in this order, so that the manager has the whole
        // text when it judges the exit code.
        ScriptedProcessChannel& channel = *launcher.channels().back();
        channel.emitOutput(output);
        channel.endOutput();
        channel.exit({false, status});
        pump();
    }
    // Brings grok to ready through its two runs.
    void makeGrokReady()
    {
        manager->refresh(InstalledAIKind::grok);
        answer("grok 1.0\n");
        ASSERT_TRUE(startsReach(answered + 1));
        EXPECT_EQ(launcher.channels().back()->spec().arguments, (std::vector<std::string>{"models"}));
        answer("- grok-4\n");
        ASSERT_EQ(manager->status(InstalledAIKind::grok).phase, Phase::ready());
    }

    // Members are destroyed in reverse order: the manager goes first, while the launcher,
    // scheduler and clock it depends on still exist.
    QTemporaryDir folder;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    ScriptedProcessChannelLauncher launcher{scheduler};
    // The launcher's start count at the last answer; a higher start count means that a run is
    // waiting for its reply.
    int answered = 0;
    std::unique_ptr<InstalledAIManager> manager;
};

// Covers the replacement of a running check: the old program is stopped, its waiting caller still
// hears back, and its outcome leaves the status alone.
TEST_F(ScriptedManagerTest, ASecondRefreshStopsTheFirstCheckWhoseResultIsNeverStored)
{
    // Lets a terminated run die of the signal at once, as a well-behaved agent would. Without it
    // the first run would stay open after being told to stop.
    launcher.onStart = [](ScriptedProcessChannel& channel) {
        channel.onTerminate = [&channel] { channel.exit({true, SIGTERM}); };
    };
    int firstDone = 0;
    manager->refresh(InstalledAIKind::grok, [&] { ++firstDone; });
    ASSERT_TRUE(startsReach(1));
    // The first run is left without a reply on purpose. Counting it as answered makes the next
    // `answer` wait for the second run.
    answered = 1;
    ScriptedProcessChannel* first = launcher.channels().back();
    manager->refresh(InstalledAIKind::grok);
    // Checked before any pumping, so the stop has to happen within the refresh call itself.
    EXPECT_EQ(first->terminateCount(), 1);
    first->endOutput();
    pump();
    EXPECT_EQ(firstDone, 1) << "whoever waited for the first check hears of its end";
    // The first run ended by a signal, which would read as a failure. The phase staying at
    // checking shows that this late result was dropped.
    EXPECT_EQ(manager->status(InstalledAIKind::grok).phase, Phase::checking());
    answer("grok 1.0\n");
    // The version alone does not make the agent ready; the model listing has to follow.
    EXPECT_EQ(manager->status(InstalledAIKind::grok).phase, Phase::checking());
    answer("- grok-4\n");
    const InstalledAIStatus status = manager->status(InstalledAIKind::grok);
    EXPECT_EQ(status.phase, Phase::ready());
    EXPECT_EQ(status.version, QStringLiteral("1.0"));
    EXPECT_EQ(status.executable, QStringLiteral("/opt/agents/grok"));
    EXPECT_EQ(manager->models(AIModelSource::agent(InstalledAIKind::grok)).size(), 1u);
    EXPECT_TRUE(manager->models(AIModelSource::api(QUuid::createUuid())).empty());
}

// Brings three kinds into different states first: grok ready, cursor running and claude idle. One
// call then has to treat each of them differently.
TEST_F(ScriptedManagerTest, RefreshAllChecksIdleKindsJoinsRunningOnesAndIdlesDisabledOnes)
{
    makeGrokReady();
    manager->refresh(InstalledAIKind::cursor);
    ASSERT_TRUE(startsReach(answered + 1));
    // Two starts from grok and one from cursor make 3 here, so after the call a count of 4 means
    // that just claude was started.
    const int started = launcher.startCount();
    bool done = false;
    manager->refreshAll({InstalledAIKind::claude, InstalledAIKind::grok, InstalledAIKind::cursor}, [&] { done = true; });
    ASSERT_TRUE(startsReach(started + 1));
    pump();
    EXPECT_EQ(launcher.startCount(), started + 1) << "only claude, which was idle, starts";
    EXPECT_EQ(manager->status(InstalledAIKind::grok).phase, Phase::ready());
    EXPECT_EQ(manager->status(InstalledAIKind::claude).phase, Phase::checking());
    // Claude started last and cursor just before it, so they are the last two channels. Both are
    // held by pointer because `answer` reaches the newest one alone.
    ScriptedProcessChannel* claude = launcher.channels().back();
    ScriptedProcessChannel* cursor = launcher.channels()[launcher.channels().size() - 2];
    claude->endOutput();
    claude->exit({false, 1});
    pump();
    // Claude's check has ended, but the callback has to wait for the joined one as well, although
    // this call did not start it.
    EXPECT_FALSE(done) << "the joined cursor check still runs";
    cursor->endOutput();
    cursor->exit({false, 1});
    pump();
    EXPECT_TRUE(done);
    EXPECT_EQ(manager->status(InstalledAIKind::cursor).phase, Phase::failed("The installed command could not run."));

    int changes = 0;
    QObject::connect(manager.get(), &InstalledAIManager::statusesChanged, [&] { ++changes; });
    // An empty set disables every kind, so finished results are cleared too, both grok's ready
    // status and the two failures.
    manager->refreshAll({});
    pump();
    for (const InstalledAIKind kind : allInstalledAIKinds)
        EXPECT_EQ(manager->status(kind), InstalledAIStatus{});
    // The signal comes once per kind that changed, not once per call, and a kind that was already
    // idle adds nothing.
    EXPECT_EQ(changes, 3) << "claude, grok and cursor changed; openCode and codex were idle";
    manager->resetStatuses();
    EXPECT_EQ(changes, 3) << "equal statuses notify nobody";
}

// A provider is refused for codex and for a signed-out agent, but given out while a check is still
// running.
TEST_F(ScriptedManagerTest, ProvidersFollowTheKindsStatus)
{
    // An empty string stands for success, so a provider made by mistake would also fail the
    // comparison with an error text.
    auto message = [&](InstalledAIKind kind) {
        auto made = manager->provider(kind, QStringLiteral("m"), std::nullopt, std::nullopt);
        return made ? QString() : made.error().message;
    };
    EXPECT_EQ(message(InstalledAIKind::codex), "Codex is handled by its app-server connection.");
    manager->refresh(InstalledAIKind::claude);
    answer("2.0.0\n");
    answer("{\"loggedIn\":false}\n", 1);
    EXPECT_EQ(message(InstalledAIKind::claude), "Sign in with `claude auth login` first.");

    // Asking during a check must work, but the program's path is not known yet. The provider
    // therefore carries no configured executable, while the effort and workspace are already
    // filled in.
    manager->refresh(InstalledAIKind::grok);
    auto checking = manager->provider(InstalledAIKind::grok, QStringLiteral("grok-4"), QStringLiteral("high"), {});
    ASSERT_TRUE(checking);
    auto* provider = dynamic_cast<InstalledCLIProvider*>(checking->get());
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->runner()->settings().configuredExecutable, std::nullopt);
    EXPECT_EQ(provider->runner()->settings().effort, QStringLiteral("high"));
    EXPECT_EQ(provider->runner()->settings().workspace, manager->workspace());
    answer("1.0\n");
    answer("- grok-4\n");
    // Asked again after the check, the provider carries the path that the check found.
    auto ready = manager->provider(InstalledAIKind::grok, QStringLiteral("grok-4"), std::nullopt, {});
    ASSERT_TRUE(ready);
    EXPECT_EQ(dynamic_cast<InstalledCLIProvider*>(ready->get())->runner()->settings().configuredExecutable,
              QStringLiteral("/opt/agents/grok"));
}

// Builds its own manager instead of using a fixture, because the files have to be in place before
// the constructor starts the clean-up.
TEST(InstalledAIManagerCleanUp, FilesOfEarlierTurnsGoAtStartAndEverythingElseStays)
{
    QTemporaryDir folder;
    const QString workspace = folder.filePath(QStringLiteral("InstalledAI/Workspace"));
    QDir().mkpath(workspace);
    const QDateTime creation = QDateTime::currentDateTimeUtc();
    // A file goes only if its name has the right beginning and ending and it is older than the
    // manager. "kestrova-mcp-1.txt" stays because of its ending, and "kestrova-prompt-2.txt"
    // because its time lies after the creation, as for a turn of the current run.
    const struct {
        const char* name;
        qint64 age; // seconds before the manager's creation; negative: after it
        bool stays;
    } files[] = {
        {"kestrova-mcp-1.json", 60, false},  {"kestrova-prompt-1.txt", 60, false},
        {"kestrova-prompt-2.txt", -60, true}, {"kestrova-image-1.png", 60, true},
        {"notes.txt", 60, true},              {"kestrova-mcp-1.txt", 60, true},
    };
    for (const auto& f : files) {
        QFile file(QDir(workspace).filePath(QLatin1String(f.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // An age of 60 sets the time one minute before the creation, and -60 one minute after it.
        // Qt needs the file open for this, and nothing is written afterwards that would move the
        // time again.
        file.setFileTime(creation.addSecs(-f.age), QFileDevice::FileModificationTime);
    }
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    ScriptedProcessChannelLauncher launcher{scheduler};
    InstalledAIManager::Dependencies d;
    d.launcher = &launcher;
    d.scheduler = &scheduler;
    // The same moment the file ages were counted from, so the comparison does not depend on how
    // long the set-up took.
    d.now = creation;
    InstalledAIManager manager(folder.path(), d);
    auto exists = [&](const char* name) { return QFile::exists(QDir(workspace).filePath(QLatin1String(name))); };
    // The clean-up does not finish inside the constructor, so the test waits for both removals
    // first. Before them every file still exists, and the check below would pass without proving
    // anything.
    EXPECT_TRUE(testing::waitUntil([&] { return !exists("kestrova-mcp-1.json") && !exists("kestrova-prompt-1.txt"); },
                                   10s));
    for (const auto& f : files) {
        if (f.stays) {
            EXPECT_TRUE(exists(f.name)) << f.name;
        }
    }
}

} // namespace
} // namespace kv
