#include "ai/providers/tool_loop.h"

#include "ai/providers/stream_recorder.h"
#include "testing/event_loop.h"

#include "ai/providers/ai_test_printers.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QTimer>
#include <QTranslator>

namespace kv {
namespace {

// Answers each round from a script and keeps every request it was asked.
class ScriptedProvider final : public AIProvider {
public:
    // Gives the events of one round; rounds count from 1.
    std::function<std::vector<AIStreamEvent>(int round)> script;
    std::vector<AIRequest> requests;

    std::shared_ptr<AIEventStream> stream(const AIRequest& request) override
    {
        // Stored before the script runs, because the number of requests is the round number: the
        // first call sees 1. Clearing the list starts the count again.
        requests.push_back(request);
        auto s = AIEventStream::create();
        for (AIStreamEvent& e : script(int(requests.size())))
            s->post(std::move(e));
        // Ends the stream even when the script has no finished event, so a round may consist of a
        // bare tool call.
        s->postEnd();
        return s;
    }
};

AIStreamEvent call(const QString& id, const QString& name = QStringLiteral("echo"))
{
    return AIStreamEvent::makeToolCallRequested(AIToolCall{id, name, QStringLiteral("{}"), std::nullopt});
}

// One user message. The history sizes the tests expect are counted from it.
AIRequest goRequest()
{
    AIRequest request;
    request.messages = {AIMessage{AIMessage::Role::user, QStringLiteral("go")}};
    return request;
}

StreamOutcome run(AIProvider& provider)
{
    return finishStream(provider.stream(goRequest()));
}

// The one tool on offer. Its last two texts, "Server" and "Echo tool", are what the toolCall
// events show.
const std::vector<AITool> tools = {AITool{"echo", "Echo", JSONValue::object({}), "Server", "Echo tool"}};

TEST(ToolLoop, RunsCallsInOrderAndFeedsResultsBack)
{
    auto base = std::make_shared<ScriptedProvider>();
    base->script = [](int round) -> std::vector<AIStreamEvent> {
        // The first round closes with its own finished event, yet the outcome below holds a single
        // one, at the very end: the loop keeps back the finish of a round that asked for tools.
        if (round == 1)
            return {AIStreamEvent::makeText("Let me look. "), AIStreamEvent::makeUsage(AIUsage{1, 2}), call("a"), call("b"),
                    AIStreamEvent::makeFinished()};
        return {AIStreamEvent::makeText("Done."), AIStreamEvent::makeFinished()};
    };
    std::vector<QString> invoked;
    AIToolLoopProvider loop(base, tools, [&](const AIToolCall& c, std::function<void(AIToolResult)> done) {
        invoked.push_back(c.id);
        // Answers later, as a real tool would.
        QTimer::singleShot(1, [done, id = c.id] { done(AIToolResult{id, "out-" + id, false}); });
    }, 5);
    const StreamOutcome outcome = run(loop);
    EXPECT_FALSE(outcome.error);
    // The order shows that calls do not overlap: b is announced after a has its result, although
    // both came in the same round and each answer takes a timer tick.
    EXPECT_EQ(outcome.events, QStringList({"text(Let me look. )", R"(usage({"inputTokens":1,"outputTokens":2}))",
                                           "toolCall(a,Server,Echo tool)", "toolResult(a,ok)", "toolCall(b,Server,Echo tool)",
                                           "toolResult(b,ok)", "text(Done.)", "finished"}));
    ASSERT_EQ(base->requests.size(), 2u);
    const auto& second = base->requests[1].messages;
    // The user's "go", one assistant message with the text and both calls, then one message for
    // each result: 1 + 1 + 2 = 4.
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[1].text, QStringLiteral("Let me look. "));
    EXPECT_EQ(second[1].toolCalls.size(), 2u);
    EXPECT_EQ(second[2].toolResult, (AIToolResult{"a", "out-a", false}));
    EXPECT_EQ(second[3].toolResult->callID, QStringLiteral("b"));
    // The tools are offered again in the second round, so the model may go on asking.
    EXPECT_EQ(base->requests[1].tools, tools);
}

// A name that was not offered is answered by the loop itself with an error result. The turn goes
// on, and the model reads the refusal in the next round.
TEST(ToolLoop, ToolsOutsideTheOfferedListNeverRun)
{
    auto base = std::make_shared<ScriptedProvider>();
    base->script = [](int round) -> std::vector<AIStreamEvent> {
        if (round == 1)
            return {call("x", "delete_everything")};
        return {AIStreamEvent::makeFinished()};
    };
    bool invoked = false;
    AIToolLoopProvider loop(base, tools, [&](const AIToolCall&, std::function<void(AIToolResult)> done) {
        invoked = true;
        done({});
    }, std::nullopt);
    const StreamOutcome outcome = run(loop);
    EXPECT_FALSE(invoked);
    // With no matching tool there is no server name to show, and the raw name takes the place of
    // the title.
    EXPECT_EQ(outcome.events, QStringList({"toolCall(x,,delete_everything)", "toolResult(x,error)", "finished"}));
    EXPECT_EQ(base->requests[1].messages.back().toolResult,
              (AIToolResult{"x", QStringLiteral("That tool isn't available in this chat."), true}));
}

// The round-limit sentence is one sentence of the catalogue with plural forms: a translator is
// asked for the form of the round count.
TEST(ToolLoop, TheRoundLimitIsOnePluralSentence)
{
    struct Declining : QTranslator {
        mutable std::vector<int> counts;
        // A QTranslator with no file loaded calls itself empty; this one has a text to give.
        bool isEmpty() const override { return false; }
        QString translate(const char*, const char* source, const char*, int n) const override
        {
            // A lookup without a count arrives with n below 0. An empty return leaves other texts
            // to their source wording.
            if (QByteArray(source) != "Stopped after %n rounds of tool calls." || n < 0)
                return {};
            counts.push_back(n);
            // The %n stays in the translation, since Qt puts the count in after the lookup: with 2
            // the user reads "после 2 раундов".
            return QStringLiteral("Остановлено после %n раундов вызовов инструментов.");
        }
    } declining;
    auto base = std::make_shared<ScriptedProvider>();
    // Asks for a tool in each round, so the turn can end by the limit alone.
    base->script = [](int) -> std::vector<AIStreamEvent> { return {call("c")}; };
    AIToolInvoke invoke = [](const AIToolCall& c, std::function<void(AIToolResult)> done) { done(AIToolResult{c.id, "ok", false}); };
    AIToolLoopProvider two(base, tools, invoke, 2);
    QCoreApplication::installTranslator(&declining);
    const StreamOutcome outcome = run(two);
    // Taken out before the assertions, because a failing ASSERT leaves the test at once.
    QCoreApplication::removeTranslator(&declining);
    ASSERT_TRUE(outcome.error);
    ASSERT_FALSE(declining.counts.empty());
    EXPECT_EQ(declining.counts.back(), 2);
    EXPECT_EQ(outcome.error->errorDescription(), QStringLiteral("Остановлено после 2 раундов вызовов инструментов."));
}

// The three ways a limit ends a turn: after the last allowed round, before the first request, and
// by the size of the history. Each comes out as an error and not as a finish.
TEST(ToolLoop, RoundAndHistoryLimits)
{
    auto base = std::make_shared<ScriptedProvider>();
    base->script = [](int) -> std::vector<AIStreamEvent> { return {call("c")}; };
    int calls = 0;
    AIToolInvoke invoke = [&](const AIToolCall& c, std::function<void(AIToolResult)> done) {
        ++calls;
        done(AIToolResult{c.id, "ok", false});
    };
    AIToolLoopProvider ten(base, tools, invoke, 10);
    StreamOutcome outcome = run(ten);
    // The tools of the tenth round still run, hence ten calls; what the limit prevents is the
    // eleventh request.
    EXPECT_EQ(base->requests.size(), 10u);
    EXPECT_EQ(calls, 10);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->errorDescription(), QStringLiteral("Stopped after 10 rounds of tool calls."));
    EXPECT_FALSE(outcome.events.contains("finished"));

    // The provider is shared by the three loops, so its count has to start over.
    base->requests.clear();
    AIToolLoopProvider zero(base, tools, invoke, 0);
    outcome = run(zero);
    EXPECT_TRUE(base->requests.empty());
    EXPECT_EQ(outcome.error->errorDescription(), QStringLiteral("Stopped after 0 rounds of tool calls."));

    // One round adds 600,000 characters, which fits in the limit of 1,048,576; a second brings
    // 1,200,000 and does not. There is no round limit here, so the size has to stop the turn.
    base->script = [](int) -> std::vector<AIStreamEvent> {
        return {AIStreamEvent::makeResponseOutput({JSONValue::string(QString(600'000, u'x'))}), call("c")};
    };
    AIToolLoopProvider big(base, tools, invoke, std::nullopt);
    outcome = run(big);
    EXPECT_EQ(outcome.error->errorDescription(), QStringLiteral("Stopped because this turn's tool history is too large."));
}

TEST(ToolLoop, OutputBudget)
{
    qint64 used = 0;
    const AIToolResult big{"c", QString(40'000, u'a'), false};
    // Each result of 40,000 is cut to 32,768, and four of them use up exactly 4 × 32,768 =
    // 131,072. The truncation mark is not charged, or the total would be higher.
    for (int i = 0; i < 4; ++i) {
        const AIToolResult kept = AIToolLoopProvider::budgeted(big, used);
        EXPECT_EQ(kept.content, QString(32'768, u'a') + QStringLiteral("\n…truncated."));
        EXPECT_FALSE(kept.isError);
    }
    EXPECT_EQ(used, 131'072);
    // With nothing left, the content is replaced by an error that tells the model why.
    EXPECT_EQ(AIToolLoopProvider::budgeted(big, used),
              (AIToolResult{"c", QStringLiteral("This turn's tool output budget is used up."), true}));

    used = 0;
    // A result of exactly the limit is kept whole and gets no mark.
    EXPECT_EQ(AIToolLoopProvider::budgeted(AIToolResult{"c", QString(32'768, u'a'), false}, used).content, QString(32'768, u'a'));
    used = 0;
    // The limit counts UTF-8 bytes: é takes two, so this text has 32,769. The cut falls between
    // them, and the half character left over decodes to U+FFFD.
    const QString multibyte = QString(32'767, u'a') + QStringLiteral("é");
    EXPECT_EQ(AIToolLoopProvider::budgeted(AIToolResult{"c", multibyte, false}, used).content,
              QString(32'767, u'a') + QChar(0xFFFD) + QStringLiteral("\n…truncated."));
}

TEST(ToolLoop, CancelWhileAToolRunsEndsQuietly)
{
    auto base = std::make_shared<ScriptedProvider>();
    base->script = [](int) -> std::vector<AIStreamEvent> { return {call("c")}; };
    std::function<void(AIToolResult)> pending;
    AIToolLoopProvider loop(base, tools, [&](const AIToolCall&, std::function<void(AIToolResult)> done) { pending = done; },
                            std::nullopt);
    auto stream = loop.stream(goRequest());
    auto outcome = recordStream(stream);
    // The cancel must find the tool already running, so wait until its callback has arrived.
    ASSERT_TRUE(testing::waitUntil([&] { return bool(pending); }));
    stream->cancel();
    // The tool does not know of the cancel and answers anyway; that answer must lead to no event
    // and no further round.
    pending(AIToolResult{"c", "late", false});
    testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(outcome->events, QStringList({"toolCall(c,Server,Echo tool)"}));
    // A cancelled stream reports neither a result nor an end.
    EXPECT_FALSE(outcome->ended);
    EXPECT_EQ(base->requests.size(), 1u);
}

TEST(ConsentQueue, AsksOneAtATimeInArrivalOrder)
{
    ConsentQueue queue;
    std::vector<std::function<void(bool)>> open;
    std::vector<int> asked;
    std::vector<std::pair<int, bool>> answers;
    bool secondCancelled = false;
    for (int i = 1; i <= 3; ++i) {
        queue.ask([&, i](std::function<void(bool)> answer) {
            asked.push_back(i);
            // Keeps the question open until the test calls the stored answer.
            open.push_back(answer);
        }, [&, i](bool allowed) { answers.emplace_back(i, allowed); },
                  i == 2 ? std::function<bool()>([&] { return secondCancelled; }) : std::function<bool()>());
    }
    EXPECT_EQ(asked, std::vector<int>{1});
    secondCancelled = true;
    // Answering the first question moves the queue on within this same call: 2 gave up and is
    // answered false without being asked, then 3 is asked.
    open[0](true);
    EXPECT_EQ(asked, (std::vector<int>{1, 3}));
    EXPECT_EQ(answers, (std::vector<std::pair<int, bool>>{{1, true}, {2, false}}));
    // The second open question belongs to asker 3, as 2 never got one.
    open[1](false);
    EXPECT_EQ(answers.back(), std::make_pair(3, false));
    EXPECT_FALSE(queue.isAsking());

    std::vector<AIToolServer> servers = {AIToolServer{"gh", QString(70, u't'), AIToolServer::URL{}}};
    // 70 characters become 64 and the ellipsis. An unknown handle serves as its own title.
    EXPECT_EQ(titleForHandle("gh", servers), QString(64, u't') + QChar(0x2026));
    EXPECT_EQ(titleForHandle("other", servers), QStringLiteral("other"));
}

// Behind the queue, calls wanted at once reach a prompt that shows one question at a time (and
// refuses a second, as the program's dialog does) one after another; a call taken back while it
// waits is refused without a question and the next one is asked.
TEST(ConsentQueue, AnAgentsConsentAsksOneQuestionAtATime)
{
    std::vector<QString> asked;
    std::function<void(bool)> shown;
    int takenBack = 0;
    AIToolConsent prompt = [&](const AIToolServerCall& call, std::function<void(bool)> done) -> std::function<void()> {
        if (shown) {
            done(false);
            return {};
        }
        asked.push_back(call.tool);
        shown = std::move(done);
        return [&] {
            ++takenBack;
            // Emptied before the answer is given, because the answer brings up the next question
            // at once, and that one must find the prompt free.
            std::exchange(shown, {})(false);
        };
    };
    const AIToolConsent consent = oneQuestionAtATime(prompt);
    std::vector<std::pair<QString, bool>> answers;
    std::vector<std::function<void()>> takeBack;
    for (const char* tool : {"a", "b", "c", "d"})
        takeBack.push_back(consent(AIToolServerCall{"gh", QString::fromLatin1(tool)},
                                   [&, tool](bool allowed) { answers.emplace_back(QString::fromLatin1(tool), allowed); }));
    EXPECT_EQ(asked, std::vector<QString>{"a"});
    EXPECT_TRUE(answers.empty());
    // Nothing is answered yet: b waits its turn, and its refusal comes when a is settled.
    takeBack[1]();
    std::exchange(shown, {})(true);
    EXPECT_EQ(asked, (std::vector<QString>{"a", "c"}));
    EXPECT_EQ(answers, (std::vector<std::pair<QString, bool>>{{"a", true}, {"b", false}}));
    // Taking back the question on screen answers it as refused; one already answered stays so.
    takeBack[2]();
    // The question on screen is now d's. Taking back a, long answered, must not close it, so the
    // count of questions taken back stays at 1.
    takeBack[0]();
    EXPECT_EQ(takenBack, 1);
    EXPECT_EQ(asked, (std::vector<QString>{"a", "c", "d"}));
    std::exchange(shown, {})(true);
    EXPECT_EQ(answers, (std::vector<std::pair<QString, bool>>{{"a", true}, {"b", false}, {"c", false}, {"d", true}}));
}

} // namespace
} // namespace kv
