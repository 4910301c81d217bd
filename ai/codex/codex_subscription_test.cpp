/*
 * Runs the subscription manager, its turns and the usage display against a fake agent, a script
 * started as a real process over the real channel. Tests shape the agent through environment
 * variables, which must be set before the manager is made, then send requests through a provider
 * and wait on the event loop. Results are read from two sides: the events and errors a chat
 * receives, and the log of methods the agent received, which shows whether threads were reused or
 * turns interrupted. The first tests need no process and check model entries, titles and the texts
 * built for a turn.
 */
#include "ai/codex/chatgpt_subscription_manager.h"
#include "ai/codex/codex_installed_provider.h"

#include "ai/usage/plan_usage_coordinator.h"
#include "ai/usage/plan_usage_section.h"
#include "ai/usage/plan_usage_tray.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;
using Phase = ChatGPTSubscription::Phase;

TEST(ChatGPTSubscriptionModel, ReadsModelEntries)
{
    auto entry = [](const char* json) { return JSONValue::fromQJsonDocument(QJsonDocument::fromJson(json)); };
    // The effort list mixes good and bad entries: a description that is not text is dropped while
    // its effort stays, and entries without an effort name or that are not objects are skipped.
    // Four entries thus give two efforts.
    const auto model = ChatGPTSubscription::Model::fromEntry(entry(
        R"({"model":"m","displayName":"M","isDefault":true,"defaultReasoningEffort":"high",
            "supportedReasoningEfforts":[{"reasoningEffort":"low","description":3},{"x":1},7,{"reasoningEffort":"high","description":"deep"}]})"));
    ASSERT_TRUE(model);
    EXPECT_EQ(*model, (ChatGPTSubscription::Model {"m", "M", {{"low", std::nullopt}, {"high", QStringLiteral("deep")}},
                                                  QStringLiteral("high"), true}));
    // The model id is required; a display name cannot stand in for it.
    EXPECT_EQ(ChatGPTSubscription::Model::fromEntry(entry(R"({"displayName":"M"})")), std::nullopt);
    // The other way round works: without a display name the id is shown. The number 1 is not
    // accepted as true for isDefault.
    const auto bare = ChatGPTSubscription::Model::fromEntry(entry(R"({"model":"id","isDefault":1})"));
    EXPECT_EQ(bare->name, "id");
    EXPECT_FALSE(bare->isDefault);

    // The default here is an effort the model does not offer, so neither the wish nor the default
    // can be used and the first offered effort is taken.
    ChatGPTSubscription::Model efforts {"m", "M", {{"low", {}}, {"high", {}}}, QStringLiteral("medium"), false};
    EXPECT_EQ(efforts.resolvedEffort(QStringLiteral("medium")), "low");
    EXPECT_EQ(efforts.resolvedEffort(std::nullopt), "low");
    efforts.defaultEffort = QStringLiteral("high");
    // Now the default is offered, so a wish for the unknown "max" falls back to it instead of to
    // the first in the list.
    EXPECT_EQ(efforts.resolvedEffort(QStringLiteral("max")), "high");
    EXPECT_EQ(efforts.resolvedEffort(QStringLiteral("low")), "low");
    // A model without efforts gives none, whatever was asked for.
    EXPECT_EQ((ChatGPTSubscription::Model {"m", "M", {}, {}, false}).resolvedEffort(QStringLiteral("low")), std::nullopt);
}

TEST(ChatGPTSubscriptionModel, Titles)
{
    // Plans are matched by exact spelling, so "Plus" and "PRO" get the general title although
    // "plus" and "pro" are known. The title for "edu_pro" comes from its own entry and not from
    // the "pro" in it.
    const std::pair<const char*, const char*> plans[] = {
        {"plus", "Plus"}, {"Plus", "Account"}, {"PRO", "Account"}, {"pro", "Pro 20x"}, {"prolite", "Pro 5x"},
        {"edu_pro", "Edu"}, {"ent26", "Enterprise"}, {"api_key", "API key"}, {"unknown", "Account"},
    };
    for (const auto& [plan, title] : plans)
        EXPECT_EQ(ChatGPTSubscription::planTitle(plan), title) << plan;
    // "xhigh" has a title of its own; another spelling such as "xHigh" merely gets its first
    // letter raised. The empty text must pass through without a first letter to raise.
    const std::pair<const char*, const char*> efforts[] = {
        {"xhigh", "Extra high"}, {"xHigh", "XHigh"}, {"ultra", "Ultra"}, {"", ""}, {"low", "Low"}, {"minimal", "Minimal"},
    };
    for (const auto& [effort, title] : efforts)
        EXPECT_EQ(ChatGPTSubscription::reasoningEffortTitle(effort), title) << effort;
    // A cancelled call has no wording of its own and gets the general connection message, while a
    // timeout keeps a separate one.
    EXPECT_EQ(ChatGPTSubscription::providerError(CodexClientError::cancelled()).message, "The Codex connection failed.");
    EXPECT_EQ(ChatGPTSubscription::providerError(CodexClientError::timedOut()).message, "Codex did not respond in time.");
}

AIMessage message(AIMessage::Role role, QString text)
{
    AIMessage m;
    m.role = role;
    m.text = std::move(text);
    return m;
}

TEST(CodexTurnTexts, InstructionsAndHistory)
{
    // The instructions have blanks around them and the first system message is nothing but blanks:
    // the former must arrive trimmed, the latter must leave no empty paragraph.
    AIRequest request;
    request.instructions = QStringLiteral("  Be brief. ");
    request.messages = {message(AIMessage::Role::system, " \n "), message(AIMessage::Role::system, "Use French."),
                        message(AIMessage::Role::user, "hi")};
    const QStringList plain = CodexTurnRunner::developerInstructions(request, false).split("\n\n");
    // Three fixed paragraphs, then the request's instructions, then the one system message with
    // text. The user's "hi" is not an instruction and adds nothing.
    ASSERT_EQ(plain.size(), 5);
    EXPECT_TRUE(plain[1].startsWith("Never invoke tools"));
    EXPECT_EQ(plain[2], "Do not use web search.");
    EXPECT_EQ(plain[3], "Be brief.");
    EXPECT_EQ(plain[4], "Use French.");
    request.webSearch = true;
    // Tools and web search are both allowed now, so one sentence must name the two together.
    EXPECT_TRUE(CodexTurnRunner::developerInstructions(request, true)
                    .contains("The only tools you may use are the MCP tools supplied with this request and web search."));

    // A message with an image but no text must survive the filter that drops blank messages.
    AIMessage withImage = message(AIMessage::Role::user, "");
    withImage.images = {{QByteArray("png"), QStringLiteral("image/png")}};
    const auto items = CodexTurnRunner::historyItems({message(AIMessage::Role::system, "s"), message(AIMessage::Role::user, "  "),
                                                      message(AIMessage::Role::assistant, "a"), withImage});
    // The system message goes into the instructions and the blank user message is dropped, which
    // leaves the assistant's text and the image.
    ASSERT_EQ(items.size(), 2u);
    const auto& assistant = items[0].toObject();
    EXPECT_EQ(assistant.at("role").toString(), "assistant");
    // What the assistant said is marked as output, unlike the user's own input.
    EXPECT_EQ(assistant.at("content").toArray()[0].toObject().at("type").toString(), "output_text");
    const auto& image = items[1].toObject().at("content").toArray();
    // The empty text of this message adds no part, so the image is the first and only one.
    ASSERT_EQ(image.size(), 1u);
    EXPECT_EQ(image[0].toObject().at("image_url").toString(), "data:image/png;base64,cG5n");
}

// The manager and its turns against the fake agent on the real channel.
class CodexSubscriptionTest : public ::testing::Test {
protected:
    // Puts an executable named codex in a temporary folder. Its exec replaces the shell by the
    // Python process, so the process id the manager sees is that of the fake agent itself.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        codex = folder.filePath("bin/codex");
        QDir().mkpath(folder.filePath("bin"));
        QFile script(codex);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec python3 " KV_FAKE_CODEX_SCRIPT " \"$@\"\n");
        // Closed before use so that the buffered text is in the file when it is started.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Starts from the real environment, because the script needs a PATH on which to find
        // python3.
        environment = currentEnvironment();
        environment["FAKE_CODEX_LOG"] = folder.filePath("log");
    }

    // The environment is copied into the context here, so a variable set afterwards reaches only a
    // manager made later. The default clock stands still at five seconds: no idle time builds up,
    // and a usage report can be compared exactly.
    std::unique_ptr<ChatGPTSubscriptionManager> makeManager(std::function<Duration()> continuousNow = [] { return Duration(5s); })
    {
        CodexAppServerClient::Context context;
        context.launcher = &launcher;
        context.scheduler = &scheduler;
        context.environment = environment;
        context.homeFolder = folder.path();
        // Answers at once, and reads the flag when asked rather than when the manager is made.
        context.locate = [this](InstalledAIKind, std::function<void(std::optional<QString>)> done) {
            done(locatable ? std::optional(codex) : std::nullopt);
        };
        auto manager = std::make_unique<ChatGPTSubscriptionManager>(folder.filePath("support"), context, std::move(continuousNow));
        // Keeps the start times alone; how many there are tells how often usage was reported.
        manager->setOnUsage([this](const PlanUsage&, Duration startedAt) { usageReports.push_back(startedAt); });
        return manager;
    }

    // "finished" records the event of a complete answer, "ended" the close of the stream, with or
    // without an error. A reply that breaks off has the second without the first.
    struct Outcome {
        QString text;
        std::optional<AIProviderError> error;
        bool ended = false;
        bool finished = false;
    };
    std::shared_ptr<Outcome> stream(AIProvider& provider, const AIRequest& request)
    {
        // Shared with both handlers, so they can still write to it after this function has
        // returned.
        auto outcome = std::make_shared<Outcome>();
        auto s = provider.stream(request);
        s->setHandlers(
            [outcome](const AIStreamEvent& event) {
                if (event.kind == AIStreamEvent::Kind::text)
                    outcome->text += event.text;
                if (event.kind == AIStreamEvent::Kind::finished)
                    outcome->finished = true;
            },
            [outcome](const std::optional<AIProviderError>& error) {
                outcome->error = error;
                outcome->ended = true;
            });
        // Kept until the fixture goes, so that a dropped handle does not decide how a stream ends,
        // and a test can cancel the latest one through the back of the list.
        streams.push_back(s);
        return outcome;
    }
    std::shared_ptr<Outcome> reply(AIProvider& provider, const AIRequest& request)
    {
        auto outcome = stream(provider, request);
        // A timeout fails the test but still returns the outcome, with "ended" false, so the
        // caller's checks run on what did arrive.
        EXPECT_TRUE(waitUntil([&] { return outcome->ended; }, 30s));
        return outcome;
    }

    // Reads the agent's side from its log: one JSON object per line, of which those with a
    // received message that names a method count. The client's answers have no method and are left
    // out, as is the empty text after the last newline. A log that does not exist yet gives an
    // empty list.
    std::vector<QString> methods() const
    {
        QFile file(folder.filePath("log"));
        std::vector<QString> result;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (auto m = QJsonDocument::fromJson(line).object().value("received").toObject().value("method"); m.isString())
                    result.push_back(m.toString());
        return result;
    }
    // Reads the log anew at each call, so it can be polled while the agent is still writing.
    long count(const char* method) const
    {
        const auto all = methods();
        return std::count(all.begin(), all.end(), QString::fromLatin1(method));
    }

    QTemporaryDir folder;
    QString codex;
    Environment environment;
    bool locatable = true;
    std::vector<Duration> usageReports;
    std::vector<std::shared_ptr<AIEventStream>> streams;
    // Declared before the launcher, which is built with it; members are destroyed in reverse
    // order, so the scheduler outlives its user.
    QtScheduler scheduler;
    LinuxProcessChannelLauncher launcher {scheduler};
};

// Follows one check from start to usage. Usage is what is waited for, because by the time it has
// arrived the phase, the account and the models must be set as well.
TEST_F(CodexSubscriptionTest, ACheckReadsTheAccountModelsAndUsage)
{
    auto manager = makeManager();
    manager->start();
    // The phase changes within the call to start, before any answer from the agent.
    EXPECT_EQ(manager->phase().kind, Phase::Kind::starting);
    ASSERT_TRUE(waitUntil([&] { return manager->usage().has_value(); }, 30s));
    EXPECT_EQ(manager->phase().kind, Phase::Kind::connected);
    ASSERT_TRUE(manager->isConnected());
    EXPECT_EQ(manager->access()->account.email, "user@example.com");
    EXPECT_EQ(manager->access()->account.plan, "plus");
    ASSERT_EQ(manager->models().size(), 1u);
    EXPECT_EQ(manager->models()[0].id, "gpt-fake");
    EXPECT_EQ(manager->executable(), codex);
    EXPECT_TRUE(manager->isTrackable());
    // One check makes one report, stamped with the reading of the clock that stands at five
    // seconds.
    EXPECT_EQ(usageReports, std::vector<Duration> {Duration(5s)});

    // Stopping takes effect at once and drops the account, but keeps the path found, which a stop
    // does not make wrong.
    manager->stop();
    EXPECT_EQ(manager->phase().kind, Phase::Kind::idle);
    EXPECT_FALSE(manager->access());
    EXPECT_EQ(manager->executable(), codex) << "kept across a stop";
}

TEST_F(CodexSubscriptionTest, SignInStatesAndAMissingAgent)
{
    // What an account answer means: no account while a sign-in is required is signed out, and the
    // text "false" does not count as the boolean. A real false means Codex runs on another
    // provider. An account object with nothing in it still counts as connected.
    const struct {
        const char* account;
        Phase::Kind phase;
        bool provider;
    } cases[] = {
        {R"({"account":null,"requiresOpenaiAuth":true})", Phase::Kind::signedOut, false},
        {R"({"account":null,"requiresOpenaiAuth":"false"})", Phase::Kind::signedOut, false},
        {R"({"account":null,"requiresOpenaiAuth":false})", Phase::Kind::connected, true},
        {R"({"account":{}})", Phase::Kind::connected, false},
    };
    for (const auto& c : cases) {
        // Set before makeManager, which copies the environment.
        environment["FAKE_CODEX_ACCOUNT"] = c.account;
        auto manager = makeManager();
        manager->start();
        ASSERT_TRUE(waitUntil([&] { return manager->phase().kind == c.phase; }, 30s)) << c.account;
        // Without a sign-in there is nothing to keep the process for, so it is no longer running.
        if (c.phase == Phase::Kind::signedOut)
            EXPECT_FALSE(manager->client()->isRunning()) << c.account;
        else
            EXPECT_EQ(manager->access()->kind == ChatGPTSubscription::Access::Kind::provider, c.provider) << c.account;
        if (c.phase == Phase::Kind::connected && !c.provider) {
            // The empty account names no plan, and the fallback name stands in.
            EXPECT_EQ(manager->access()->account.plan, "unknown");
        }
    }

    // Makes the lookup find nothing, so there is no program to start; the phase then carries a
    // message that tells the user what to install.
    locatable = false;
    auto missing = makeManager();
    missing->start();
    ASSERT_TRUE(waitUntil([&] { return missing->phase().kind == Phase::Kind::unavailable; }, 30s));
    EXPECT_EQ(missing->phase().message, "Install the Codex CLI to use your Codex account.");
}

// Counts the requests at the agent to tell a continued thread from a new one. The counts run on
// through the test, so each expected number includes those before it.
TEST_F(CodexSubscriptionTest, RepliesStreamAndAChatKeepsItsThread)
{
    auto manager = makeManager(); // never started: the first turn brings the agent up
    CodexInstalledProvider provider(manager->turns(), "gpt-fake", std::nullopt, std::nullopt);
    AIRequest request;
    request.conversationID = QUuid::createUuid();
    request.messages = {message(AIMessage::Role::user, "hello")};
    auto first = reply(provider, request);
    EXPECT_EQ(first->error, std::nullopt);
    EXPECT_EQ(first->text, "Hello from Codex");
    EXPECT_TRUE(first->finished);
    EXPECT_EQ(manager->phase().kind, Phase::Kind::connected);

    // The history must grow as in a real chat, by the answer received and then the next question.
    request.messages.push_back(message(AIMessage::Role::assistant, "Hello from Codex"));
    request.messages.push_back(message(AIMessage::Role::user, "again"));
    EXPECT_EQ(reply(provider, request)->error, std::nullopt);
    EXPECT_EQ(count("thread/start"), 1) << "the chat's thread is reused";
    // The thread already holds the earlier messages, so sending them again would make Codex read
    // them twice.
    EXPECT_EQ(count("thread/inject_items"), 0);
    EXPECT_EQ(count("turn/start"), 2);

    // Without a conversation id no kept thread can be found. The two earlier messages go to the
    // new thread in a single injection, before the turn starts.
    request.conversationID.reset(); // a new thread, with the earlier messages injected
    EXPECT_EQ(reply(provider, request)->error, std::nullopt);
    EXPECT_EQ(count("thread/start"), 2);
    EXPECT_EQ(count("thread/inject_items"), 1);

    // A chat deleted and its id used again: its thread was forgotten, so a new one starts.
    AIRequest chat;
    chat.conversationID = QUuid::createUuid();
    chat.messages = {message(AIMessage::Role::user, "hello")};
    // Adds the answer and the next question, so that the history stays a plain continuation and
    // the thread is given up for no reason but the call under test.
    const auto next = [&](const char* text) {
        chat.messages.push_back(message(AIMessage::Role::assistant, "Hello from Codex"));
        chat.messages.push_back(message(AIMessage::Role::user, text));
    };
    EXPECT_EQ(reply(provider, chat)->error, std::nullopt);
    next("again");
    EXPECT_EQ(reply(provider, chat)->error, std::nullopt);
    // The chat's first reply raised the count from 2 to 3; the second left it there.
    EXPECT_EQ(count("thread/start"), 3) << "kept until forgotten";
    manager->turns()->forgetConversation(*chat.conversationID);
    // Forgetting an unknown id must leave the other threads alone and not fail.
    manager->turns()->forgetConversation(QUuid::createUuid()); // none kept: nothing happens
    next("once more");
    EXPECT_EQ(reply(provider, chat)->error, std::nullopt);
    EXPECT_EQ(count("thread/start"), 4);

    // This model is not in the agent's list, so the reply ends with advice to choose another.
    CodexInstalledProvider gone(manager->turns(), "gpt-retired", std::nullopt, std::nullopt);
    EXPECT_EQ(reply(gone, request)->error,
              AIProviderError::unavailable("gpt-retired is no longer available. Choose another model in Settings."));
    // A blank question is turned down with a message for the user instead of being sent.
    AIRequest empty;
    empty.messages = {message(AIMessage::Role::user, "   ")};
    EXPECT_EQ(reply(provider, empty)->error, AIProviderError::unavailable("There is no user message to send."));
}

// A reply stopped in a reused thread leaves its question there: asking again with the history
// the chat still shows must not go to that thread, where Codex would read the question twice.
TEST_F(CodexSubscriptionTest, AStoppedReplyGivesUpItsThread)
{
    auto manager = makeManager();
    CodexInstalledProvider provider(manager->turns(), "gpt-fake", std::nullopt, std::nullopt);
    AIRequest request;
    request.conversationID = QUuid::createUuid();
    request.messages = {message(AIMessage::Role::user, "hello")};
    EXPECT_EQ(reply(provider, request)->error, std::nullopt);
    request.messages.push_back(message(AIMessage::Role::assistant, "Hello from Codex"));
    // The word "hold" makes the fake agent answer "held" and then leave the turn open, so there is
    // a running turn to stop.
    request.messages.push_back(message(AIMessage::Role::user, "hold"));

    auto held = stream(provider, request);
    // Waiting for the text makes sure the turn is under way in the kept thread before it is
    // cancelled.
    ASSERT_TRUE(waitUntil([&] { return held->text == "held"; }, 30s));
    streams.back()->cancel();
    // The interrupt is awaited so that the stopped turn is over at the agent before the next
    // request is made.
    ASSERT_TRUE(waitUntil([&] { return count("turn/interrupt") == 1; }, 30s));
    EXPECT_EQ(count("thread/start"), 1) << "the stopped reply ran in the chat's thread";

    // The stopped question is replaced, not followed: the chat now shows the first question, its
    // answer and "again".
    request.messages.back() = message(AIMessage::Role::user, "again");
    EXPECT_EQ(reply(provider, request)->error, std::nullopt);
    EXPECT_EQ(count("thread/start"), 2);
    EXPECT_EQ(count("thread/inject_items"), 1) << "the history the chat shows goes to the new thread";

    // A completed reply still keeps its thread for the next one.
    request.messages.push_back(message(AIMessage::Role::assistant, "Hello from Codex"));
    // The new thread has taken the old one's place for this chat, so the count stays at 2 after
    // another question.
    request.messages.push_back(message(AIMessage::Role::user, "more"));
    EXPECT_EQ(reply(provider, request)->error, std::nullopt);
    EXPECT_EQ(count("thread/start"), 2);
}

// What a turn's notifications become in the chat, event by event, and how the turn ends.
TEST_F(CodexSubscriptionTest, TurnNotificationsBecomeChatEvents)
{
    // Each case plays a list of notifications and gives the events, the final error and the number
    // of interrupts they must lead to. A new summary index puts a blank line between reasoning
    // parts, and an empty delta makes no event. A tool result counts as an error unless its status
    // is "completed". Without a session the limit is one round, so the second call is still shown,
    // then the reply ends and the turn, which is still running, is interrupted. Errors from Codex
    // itself need no interrupt.
    const struct {
        const char* name;
        const char* script;
        QStringList events;
        std::optional<AIProviderError> end;
        long interrupts;
    } cases[] = {
        {"reasoning parts are set apart",
         R"([{"method":"item/started","params":{"item":{"type":"reasoning"}}},
             {"method":"item/reasoning/summaryTextDelta","params":{"itemId":"r","summaryIndex":0,"delta":"a"}},
             {"method":"item/reasoning/summaryTextDelta","params":{"itemId":"r","summaryIndex":1,"delta":"b"}},
             {"method":"item/reasoning/summaryTextDelta","params":{"itemId":"r","summaryIndex":1,"delta":"c"}},
             {"method":"item/agentMessage/delta","params":{"delta":""}},
             {"method":"item/agentMessage/delta","params":{"delta":"ok"}},
             {"method":"turn/completed","params":{"turn":{"status":"completed"}}}])",
         {"thinking", "reasoning:a", "reasoning:\n\n", "reasoning:b", "reasoning:c", "text:ok", "finished"}, std::nullopt, 0},
        {"searches and tool results",
         R"([{"method":"item/started","params":{"item":{"type":"webSearch","query":"q"}}},
             {"method":"item/completed","params":{"item":{"type":"webSearch"}}},
             {"method":"item/completed","params":{"item":{"type":"mcpToolCall","id":"t1","status":"failed"}}},
             {"method":"item/completed","params":{"item":{"type":"mcpToolCall","id":"t2"}}},
             {"method":"item/completed","params":{"item":{"type":"mcpToolCall","id":"t3","status":"completed"}}},
             {"method":"turn/completed","params":{"turn":{"status":"completed"}}}])",
         {"searching:q", "searched:", "result:t1:error", "result:t2:error", "result:t3:ok", "finished"}, std::nullopt, 0},
        {"a second tool call without a session passes the limit",
         R"([{"method":"item/started","params":{"item":{"type":"mcpToolCall","id":"c1","server":"kestrova-","tool":"a"}}},
             {"method":"item/started","params":{"item":{"type":"mcpToolCall","id":"c2","server":"other","tool":"b"}}},
             {"method":"item/agentMessage/delta","params":{"delta":"never shown"}}])",
         {"call:c1:kestrova-:a", "call:c2:other:b"}, AIProviderError::responseFailed("Stopped after 1 rounds of tool calls."), 1},
        {"an error that will be retried changes nothing",
         R"([{"method":"error","params":{"willRetry":true,"error":{"message":"later"}}},
             {"method":"item/agentMessage/delta","params":{"delta":"x"}},
             {"method":"error","params":{"willRetry":false}}])",
         {"text:x"}, AIProviderError::responseFailed("Codex returned an error."), 0},
        {"a failed turn passes its message on",
         R"([{"method":"turn/completed","params":{"turn":{"status":"failed","error":{"message":"boom"}}}}])", {},
         AIProviderError::responseFailed("boom"), 0},
        {"a blank message is no message",
         R"([{"method":"error","params":{"error":{"message":"  "}}}])", {},
         AIProviderError::responseFailed("Codex returned an error."), 0},
        {"a failed turn with an empty message",
         R"([{"method":"turn/completed","params":{"turn":{"status":"failed","error":{"message":""}}}}])", {},
         AIProviderError::responseFailed("Codex could not finish the response."), 0},
        {"any other status is an interruption",
         R"([{"method":"turn/completed","params":{"turn":{"status":"interrupted"}}}])", {},
         AIProviderError::responseFailed("The response was interrupted."), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the interrupts counted below belong to this case.
        QFile::remove(folder.filePath("log"));
        environment["FAKE_CODEX_TURN_SCRIPT"] = c.script;
        // A new manager for each case, because the script reaches the agent through the
        // environment copied here.
        auto manager = makeManager();
        CodexInstalledProvider provider(manager->turns(), "gpt-fake", std::nullopt, std::nullopt);
        AIRequest request;
        request.messages = {message(AIMessage::Role::user, "go")};
        QStringList events;
        bool ended = false;
        std::optional<AIProviderError> end;
        auto s = provider.stream(request);
        s->setHandlers(
            [&](const AIStreamEvent& e) {
                using K = AIStreamEvent::Kind;
                // Writes each event with its fields as one text, so a single comparison covers
                // order and content. Kinds without a case show up as "other" and fail the
                // comparison instead of passing unseen.
                switch (e.kind) {
                case K::text: events << "text:" + e.text; break;
                case K::reasoning: events << "reasoning:" + e.text; break;
                case K::thinking: events << "thinking"; break;
                case K::searching: events << "searching:" + e.query.value_or(""); break;
                case K::searched: events << "searched:" + e.query.value_or(""); break;
                case K::toolCall: events << "call:" + e.id + ":" + e.origin + ":" + e.title; break;
                case K::toolResult: events << "result:" + e.id + (e.isError ? ":error" : ":ok"); break;
                case K::finished: events << "finished"; break;
                default: events << "other"; break;
                }
            },
            [&](const std::optional<AIProviderError>& error) {
                end = error;
                ended = true;
            });
        // Must be an assertion: the handlers refer to this loop's variables, and the lists are
        // complete only after the end.
        ASSERT_TRUE(waitUntil([&] { return ended; }, 30s));
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(end, c.end);
        // The agent writes its log in another process, so an expected interrupt may show up a
        // little after the reply has ended.
        EXPECT_TRUE(waitUntil([&] { return count("turn/interrupt") == c.interrupts; }, 10s));
    }
}

// A chat that stops listening: nothing to interrupt while the thread starts; exactly one
// "turn/interrupt" once a turn's id is known, however it becomes known.
TEST_F(CodexSubscriptionTest, AChatThatStopsListeningInterruptsItsTurnOnce)
{
    // Delays the turn, which leaves time to cancel between the request for it and its completion.
    environment["FAKE_CODEX_TURN_DELAY"] = "1";
    auto manager = makeManager();
    CodexInstalledProvider provider(manager->turns(), "gpt-fake", std::nullopt, std::nullopt);
    AIRequest request;
    request.messages = {message(AIMessage::Role::user, "hi")};
    auto s = provider.stream(request);
    s->setHandlers([](const AIStreamEvent&) {}, [](const std::optional<AIProviderError>&) {});
    // From here on the agent has been asked for a turn, so cancelling can no longer just drop the
    // stream; the turn has to be interrupted.
    ASSERT_TRUE(waitUntil([&] { return count("turn/start") == 1; }, 30s));
    s->cancel();
    // To the chat the turn is over at once, although the interrupt may still have to wait for the
    // turn's id.
    EXPECT_FALSE(manager->turns()->hasRunningTurns());
    EXPECT_TRUE(waitUntil([&] { return count("turn/interrupt") == 1; }, 15s));

    // The next stream's "thread/start" goes out at once (the agent runs); it stops listening then.
    auto early = provider.stream(request);
    early->setHandlers([](const AIStreamEvent&) {}, [](const std::optional<AIProviderError>&) {});
    // Cancelled without letting the event loop run in between, so no answer to "thread/start" can
    // have been handled yet.
    early->cancel();
    // A whole reply after both: the fake has read everything sent before it.
    EXPECT_EQ(reply(provider, request)->error, std::nullopt);
    // One for the cancelled turn, one for the stream given up early and one for the whole reply.
    EXPECT_EQ(count("thread/start"), 3);
    // The first stream and the last reply.
    EXPECT_EQ(count("turn/start"), 2) << "the stream that stopped during thread/start started no turn";
    EXPECT_EQ(count("turn/interrupt"), 1) << "the turn/started after the reply asked for no second interrupt";
}

// An agent that dies under a turn ends the reply as interrupted, never as a finished answer and
// never left waiting; the owner hears once that the turn ended, and the next reply brings the
// agent up again.
TEST_F(CodexSubscriptionTest, AnAgentThatDiesEndsItsTurnAndTheNextReplyStartsItAgain)
{
    // The agent dies at one of two points: before there is a turn, when no text can have arrived,
    // or within a turn, when the half answer already shown must be kept.
    const struct {
        const char* where;
        const char* text;
    } cases[] = {{"thread/start", ""}, {"turn/start", "Half an"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        QFile::remove(folder.filePath("log"));
        // Removed along with the log so that the second case begins without a trace of the first
        // crash.
        QFile::remove(folder.filePath("log.crashed"));
        environment["FAKE_CODEX_CRASH"] = c.where;
        auto manager = makeManager();
        int turnsEnded = 0;
        // Counts the calls and passes them on. The manager's own handler is captured before it is
        // replaced, and must still be called or the manager would not hear that a turn has ended.
        manager->turns()->onTurnEnded = [&turnsEnded, owner = manager->turns()->onTurnEnded] {
            ++turnsEnded;
            owner();
        };
        CodexInstalledProvider provider(manager->turns(), "gpt-fake", std::nullopt, std::nullopt);
        AIRequest request;
        request.conversationID = QUuid::createUuid();
        request.messages = {message(AIMessage::Role::user, "hi")};
        const auto lost = reply(provider, request);
        EXPECT_EQ(lost->error, AIProviderError::responseFailed("The Codex connection was interrupted."));
        EXPECT_FALSE(lost->finished);
        EXPECT_EQ(lost->text, c.text);
        EXPECT_EQ(turnsEnded, 1);
        // The phase is compared with its message, so the reason shown to the user is checked too.
        EXPECT_EQ(manager->phase(), (Phase {Phase::Kind::failed, "codex: lost its session"}));
        EXPECT_FALSE(manager->access());
        EXPECT_FALSE(manager->client()->isRunning());

        // The same request is sent again without a new start of the manager; the turn itself must
        // bring up another agent.
        const auto again = reply(provider, request);
        EXPECT_EQ(again->error, std::nullopt);
        EXPECT_EQ(again->text, "Hello from Codex");
        EXPECT_EQ(manager->phase().kind, Phase::Kind::connected);
        // One for the lost turn and one for this one: the crash was not reported twice.
        EXPECT_EQ(turnsEnded, 2);
    }
}

// A chat whose reply needs other tool servers restarts the agent: a reply already running in
// the old one ends with the reason instead of waiting for a thread that is gone, and no chat
// keeps a thread of the old agent.
TEST_F(CodexSubscriptionTest, ARestartForAnotherChatsToolsEndsTheRunningReply)
{
    auto manager = makeManager();
    CodexInstalledProvider plain(manager->turns(), "gpt-fake", std::nullopt, std::nullopt);
    // This chat has finished its reply and merely keeps a thread, while the next one is in the
    // middle of an answer. The restart has to deal with both.
    AIRequest kept;
    kept.conversationID = QUuid::createUuid();
    kept.messages = {message(AIMessage::Role::user, "hello")};
    EXPECT_EQ(reply(plain, kept)->error, std::nullopt);
    ASSERT_EQ(manager->turns()->conversations().size(), 1u);

    AIRequest holding;
    holding.conversationID = QUuid::createUuid();
    holding.messages = {message(AIMessage::Role::user, "hold")};
    const auto running = stream(plain, holding);
    // Makes sure the second chat's turn is running in the first agent before its process id is
    // noted.
    ASSERT_TRUE(waitUntil([&] { return running->text == "held"; }, 30s));
    const pid_t first = manager->client()->processID();

    // Offers one server the running agent was not started with. Servers are fixed on the command
    // line, so a change needs a new process.
    AIToolServerSession session;
    session.servers = [](std::function<void(std::vector<AIToolServer>)> done) {
        done({{"docs", "Docs", AIToolServer::URL {"https://d", "", ""}}});
    };
    CodexInstalledProvider withTools(manager->turns(), "gpt-fake", std::nullopt, session);
    AIRequest other;
    // This chat has no conversation id, so it leaves no thread behind that would spoil the check
    // for an empty list below.
    other.messages = {message(AIMessage::Role::user, "hello")};
    const auto answered = reply(withTools, other);
    EXPECT_EQ(answered->error, std::nullopt);
    EXPECT_EQ(answered->text, "Hello from Codex");
    EXPECT_NE(manager->client()->processID(), first);
    // Checked without waiting: the old agent's reply must have been ended before the new agent
    // could answer the other chat.
    ASSERT_TRUE(running->ended);
    EXPECT_EQ(running->error, AIProviderError::responseFailed("Codex restarted to change the tools another chat can use."));
    EXPECT_TRUE(manager->turns()->conversations().empty()) << "the kept chat's thread went with the old agent";
}

// Covers two ways of treating the long-lived agent: reading usage leaves it running, while losing
// one of the servers it was started with lets it go.
TEST_F(CodexSubscriptionTest, UsageIsReadOnAShortLivedAgentAndGoneServersReleaseTheAgent)
{
    auto manager = makeManager();
    std::optional<PlanUsageReading> reading;
    manager->readUsage({}, [&](PlanUsageReading r) { reading = r; });
    // The answer comes within the call, since without an account there is nothing to ask an agent
    // about.
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->kind, PlanUsageReading::Kind::unavailable) << "no account read yet";

    manager->start();
    ASSERT_TRUE(waitUntil([&] { return manager->usage().has_value(); }, 30s));
    const pid_t main = manager->client()->processID();
    // Emptied so that the wait below ends with the new reading and not with the old one.
    reading.reset();
    manager->readUsage({}, [&](PlanUsageReading r) { reading = r; });
    ASSERT_TRUE(waitUntil([&] { return reading.has_value(); }, 30s));
    EXPECT_EQ(reading->kind, PlanUsageReading::Kind::usage);
    // An unchanged process id shows that the reading did not restart this agent.
    EXPECT_EQ(manager->client()->processID(), main) << "the long-lived agent is left alone";

    // A turn with a server starts the agent with it; a change that keeps it keeps the agent.
    AIToolServerSession session;
    session.servers = [](std::function<void(std::vector<AIToolServer>)> done) {
        done({{"docs", "Docs", AIToolServer::URL {"https://d", "", ""}}});
    };
    CodexInstalledProvider provider(manager->turns(), "gpt-fake", std::nullopt, session);
    AIRequest request;
    request.messages = {message(AIMessage::Role::user, "hi")};
    // The first reply with this session restarts the agent, because the one started by the check
    // had no servers.
    EXPECT_EQ(reply(provider, request)->error, std::nullopt);
    ASSERT_EQ(manager->client()->toolServers().size(), 1u);
    // The list names the servers still offered. "docs" is among them, and a server the agent was
    // not started with is no reason to stop it.
    manager->toolServersChanged({"docs", "more"});
    EXPECT_TRUE(manager->client()->isRunning());
    // Now "docs" is missing, so the agent must not go on holding a server that is no longer
    // offered.
    manager->toolServersChanged({"more"});
    EXPECT_FALSE(manager->client()->isRunning());
    EXPECT_EQ(manager->phase().kind, Phase::Kind::connected) << "the next turn starts it again";
}

// The agent is let go ten minutes after its last use as the continuous clock counts them, a
// suspend included: idle through a sleep, it goes within moments of waking.
TEST_F(CodexSubscriptionTest, AnAgentIdleThroughASleepIsLetGoSoonAfterWaking)
{
    // The test moves this clock by hand, and the manager reads the same value through the shared
    // pointer. Hardly any real time passes, just as a timer would not count a sleep.
    auto elapsed = std::make_shared<Duration>(5s);
    auto manager = makeManager([elapsed] { return *elapsed; });
    manager->start();
    // The check must be complete first, so that the agent is idle when the clock jumps.
    ASSERT_TRUE(waitUntil([&] { return manager->usage().has_value(); }, 30s));
    ASSERT_TRUE(manager->client()->isRunning());
    *elapsed += 9min; // asleep most of the idle time
    // Gives the manager six real seconds in which it could let go too early.
    EXPECT_FALSE(waitUntil([&] { return !manager->client()->isRunning(); }, 6s)) << "nine minutes are not ten";
    *elapsed += 2min;
    // Nine and two make eleven minutes, past the limit of ten. The wait is real time for the
    // manager to look at the clock again.
    EXPECT_TRUE(waitUntil([&] { return !manager->client()->isRunning(); }, 30s));
    EXPECT_EQ(manager->phase().kind, Phase::Kind::connected) << "the next turn starts it again";
}

TEST_F(CodexSubscriptionTest, ToolCallsAreAskedOfTheUserAndStoppingEndsTheTurn)
{
    // In this mode the fake agent asks before its tool call and then replies with the action it
    // was given, so the answer can be read from the text.
    environment["FAKE_CODEX_MODE"] = "elicit";
    auto manager = makeManager();
    std::vector<AIToolServerCall> asked;
    // Read by reference at each question, so the same provider can be refused first and allowed
    // afterwards.
    bool allow = false;
    AIToolServerSession session;
    session.servers = [](std::function<void(std::vector<AIToolServer>)> done) {
        done({{"everything", "Everything", AIToolServer::Command {"/bin/true", {}, {}}}});
    };
    // The function returned takes back an open question. This one is answered on the spot, so
    // there is nothing to take back and an empty function is returned.
    session.consent = [&](const AIToolServerCall& call, std::function<void(bool)> done) -> std::function<void()> {
        asked.push_back(call);
        done(allow);
        return {};
    };
    // Leaves room for tool calls, so the round limit does not end these turns before the answer
    // comes.
    session.rounds = 10;
    CodexInstalledProvider provider(manager->turns(), "gpt-fake", QStringLiteral("low"), session);
    AIRequest request;
    request.messages = {message(AIMessage::Role::user, "echo")};
    EXPECT_EQ(reply(provider, request)->text, "action:decline");
    allow = true;
    EXPECT_EQ(reply(provider, request)->text, "action:accept");
    // The user is asked about the server by its handle, without the prefix Codex knows it by. The
    // consent given for one reply did not answer for another: both were asked.
    EXPECT_EQ(asked, (std::vector<AIToolServerCall> {{"everything", "echo"}, {"everything", "echo"}}));

    // A question still before the user goes when its turn ends: the reply stopped in the chat,
    // or Codex stopped.
    std::vector<std::function<void(bool)>> open;
    int withdrawn = 0;
    // Keeps the answer function instead of calling it, which leaves the question open, and counts
    // how often it is taken back.
    session.consent = [&](const AIToolServerCall&, std::function<void(bool)> done) -> std::function<void()> {
        open.push_back(std::move(done));
        return [&withdrawn] { ++withdrawn; };
    };
    // A new provider is needed to carry the changed session.
    CodexInstalledProvider stopped(manager->turns(), "gpt-fake", std::nullopt, session);
    auto cancelled = stream(stopped, request);
    ASSERT_TRUE(waitUntil([&] { return open.size() == 1; }, 30s));
    streams.back()->cancel();
    EXPECT_TRUE(waitUntil([&] { return withdrawn == 1; }, 10s)) << "the question went with the stopped reply";
    // An answer that comes after the question was taken back must have no effect; the provider
    // below starts from a clean state.
    open.front()(true);

    CodexInstalledProvider waiting(manager->turns(), "gpt-fake", std::nullopt, session);
    auto outcome = stream(waiting, request);
    // The list still holds the first question, so the second makes it two.
    ASSERT_TRUE(waitUntil([&] { return open.size() == 2 && manager->turns()->hasRunningTurns(); }, 30s));
    // Noted before the stop, after which the client may have no process to name.
    const pid_t pid = manager->client()->processID();
    manager->stop();
    ASSERT_TRUE(waitUntil([&] { return outcome->ended; }, 10s));
    EXPECT_EQ(outcome->error, AIProviderError::responseFailed("The Codex connection was interrupted."));
    EXPECT_EQ(withdrawn, 2) << "and with the app server";
    // Signal 0 sends nothing and just tests whether the process exists, so a result other than
    // zero means that it is gone.
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0; }, 10s));
}

// The subscription manager, the monitor, the coordinator and the tray item together, as the
// program wires them: a ChatGPT sign-in makes the plan tracked, and its usage reaches the
// item's tooltip and the popup without anything else asking for it.
TEST_F(CodexSubscriptionTest, ChatGPTUsageReachesTheTrayItemAndItsPopup)
{
    // Uses the real continuous clock, since the monitor also works with real time here and start
    // times from a clock that stands still would not fit.
    auto manager = makeManager(continuousClockNow);
    PlanUsageMonitor::Dependencies dependencies;
    dependencies.clock = &SystemClock::instance();
    dependencies.scheduler = &scheduler;
    dependencies.observeSleep = nullptr;
    PlanUsageMonitor monitor(dependencies);
    // The host offers ChatGPT alone: Claude has a default status and no usage, and alerts are off,
    // so whatever the tray shows must come from the manager.
    PlanUsageCoordinator::Host host;
    host.aiEnabled = [] { return true; };
    host.usageMenuBarEnabled = [] { return true; };
    host.usageAlertsEnabled = [] { return false; };
    host.claudeStatus = [] { return InstalledAIStatus {}; };
    host.readClaudeUsage = [](CancellationToken, std::function<void(PlanUsageReading)> done) {
        done(PlanUsageReading::unavailable());
    };
    host.chatGPT = manager.get();
    // The coordinator owns the item; this pointer is for looking at it and holds as long as the
    // coordinator keeps the item.
    PlanUsageTray* tray = nullptr;
    host.makeMenuBar = [&tray](PlanUsageCoordinator& coordinator) {
        auto item = std::make_unique<PlanUsageTray>(coordinator);
        tray = item.get();
        return item;
    };
    // Declared after the manager, the monitor and the host it uses, so it is destroyed before
    // them.
    PlanUsageCoordinator coordinator(monitor, host);
    coordinator.start();
    ASSERT_TRUE(tray);
    EXPECT_TRUE(coordinator.trackableProviders().empty()) << "nothing signed in yet";
    EXPECT_EQ(tray->statusItem()->toolTip(), QStringLiteral("AI Usage"));

    manager->start();
    // The entry may exist before its usage has arrived, so both are waited for.
    ASSERT_TRUE(waitUntil([&] { return monitor.entries().contains(PlanUsage::Provider::chatGPT)
                                       && monitor.entries().at(PlanUsage::Provider::chatGPT).usage; }, 30s));
    EXPECT_EQ(coordinator.trackableProviders(), std::vector<PlanUsage::Provider> {PlanUsage::Provider::chatGPT});
    const PlanUsage usage = *monitor.entries().at(PlanUsage::Provider::chatGPT).usage;
    // The account's "plus" has become the title by the time it reaches the monitor.
    EXPECT_EQ(usage.plan, QStringLiteral("Plus"));
    ASSERT_EQ(usage.windows.size(), 1u);
    EXPECT_EQ(usage.windows[0].usedPercent, 25);
    // The tooltip is made from the one window of the reading, with its 25 percent.
    EXPECT_EQ(tray->statusItem()->toolTip(), QStringLiteral("ChatGPT 5-hour: 25% used"));

    tray->showPopup();
    ASSERT_TRUE(tray->popup());
    // One section, for the one tracked provider; Claude gets none.
    EXPECT_EQ(tray->popup()->findChildren<PlanUsageSection*>().size(), 1u);
    tray->popup()->hide();

    // Signing out (here: the agent stopping) stops tracking and empties the item.
    manager->stop();
    // Checked straight after the stop: the coordinator learns of it within the call.
    EXPECT_TRUE(coordinator.trackableProviders().empty());
}

} // namespace
} // namespace kv
