#include "ai/providers/local_model_server.h"

#include "ai/providers/model_discovery.h"
#include "ai/providers/provider_errors.h"

#include "ai/providers/ai_test_printers.h"
#include "ai/providers/stream_recorder.h"
#include "testing/event_loop.h"
#include "testing/fake_provider.h"

#include <gmock/gmock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kv {
namespace {

using testing::FakeProvider;
using testing::FakeResponse;

const QByteArray kModels = R"({"object":"list","data":[{"id":"llama3.2:3b","object":"model"},{"id":"other"}]})";

// The model list for every request of it: Qt Network can send a GET again on a second connection
// when the server closes straight after an answer without a length, and a repeat must not take
// the answer scripted for the request after it.
FakeResponse modelListAnswer()
{
    FakeResponse answer = FakeResponse::json(200, kModels);
    answer.path = QStringLiteral("/v1/models");
    answer.repeat = true;
    return answer;
}

// A port nothing listens on: one a server had a moment ago.
quint16 closedPort()
{
    FakeProvider probe;
    EXPECT_TRUE(probe.listen());
    const quint16 port = probe.port();
    probe.close();
    return port;
}

struct Local {
    explicit Local(QList<QUrl> addresses)
        : server([] { return std::make_shared<HttpClient>(); }, std::move(addresses))
    {
    }
    OnDeviceModel::Availability probed()
    {
        server.probe();
        EXPECT_TRUE(testing::waitUntil([&] { return !server.isProbing(); }, std::chrono::seconds(20)));
        return server.availability();
    }
    LocalModelServer server;
};

AIRequest conversation()
{
    AIRequest request;
    request.instructions = QStringLiteral("Be brief.");
    request.maxOutputTokens = 32000;
    request.messages = {AIMessage{AIMessage::Role::user, "first"}, AIMessage{AIMessage::Role::assistant, "reply"},
                        AIMessage{AIMessage::Role::user, " again "}};
    return request;
}

TEST(LocalModelServer, TellsWhetherAServerRunsAndTakesTheFirstThatListsAModel)
{
    FakeProvider empty;
    ASSERT_TRUE(empty.listen());
    empty.enqueue(FakeResponse::json(200, R"({"data":[]})"));
    FakeProvider ready;
    ASSERT_TRUE(ready.listen());
    ready.enqueue(modelListAnswer());
    const QUrl none(QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort()));

    Local nothing({none, QUrl(QStringLiteral("http://192.0.2.1:11434/v1"))});
    EXPECT_EQ(nothing.probed(), OnDeviceModel::Availability::notEnabled);
    AppleIntelligenceProvider refusing(nothing.server);
    const StreamOutcome refused = finishStream(refusing.stream(conversation()));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind, AIProviderError::Kind::unavailable);
    EXPECT_THAT(refused.error->errorDescription().toStdString(),
                ::testing::StartsWith("No local model server is running on this computer."));

    // A server that answers with no model is there but not ready; another program that answers
    // on the port is no model server.
    Local notReady({none, QUrl(empty.url("/v1"))});
    EXPECT_EQ(notReady.probed(), OnDeviceModel::Availability::unavailable);
    FakeProvider web;
    ASSERT_TRUE(web.listen());
    web.enqueue(FakeResponse::json(404, "<html>Not Found</html>"));
    Local other({QUrl(web.url("/v1"))});
    EXPECT_EQ(other.probed(), OnDeviceModel::Availability::notEnabled);

    Local found({none, QUrl(empty.url("/v1")), QUrl(ready.url("/v1"))});
    empty.enqueue(FakeResponse::json(200, R"({"data":[]})"));
    int changes = 0;
    QObject::connect(&found.server, &LocalModelServer::availabilityChanged, [&] { ++changes; });
    EXPECT_EQ(found.probed(), OnDeviceModel::Availability::available);
    EXPECT_EQ(found.server.model(), QStringLiteral("llama3.2:3b"));
    EXPECT_EQ(found.server.address(), QUrl(ready.url("/v1")));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ready.requests().front().path, QStringLiteral("/v1/models"));
}

// A program on a model server's port that answers the model list with more than any list
// (here a list padded past the limit, with or without its length declared) is no model server:
// the look ends there, rather than holding the answer for as long as it keeps coming.
TEST(LocalModelServer, AModelListPastItsLimitIsNoModelServer)
{
    QByteArray padded = R"({"data":[{"id":"llama3.2:3b"}],"padding":")";
    padded += QByteArray(kMaxModelListBytes + 1024, 'x');
    padded += R"("})";
    for (const bool declared : {false, true}) {
        SCOPED_TRACE(declared ? "length declared" : "no length");
        FakeProvider huge;
        ASSERT_TRUE(huge.listen());
        FakeResponse answer = FakeResponse::json(200, padded);
        if (declared)
            answer.headers.append({"Content-Length", QByteArray::number(padded.size())});
        huge.enqueue(answer);
        Local local({QUrl(huge.url("/v1"))});
        EXPECT_EQ(local.probed(), OnDeviceModel::Availability::notEnabled);
        EXPECT_EQ(local.server.model(), std::nullopt);
    }
}

TEST(LocalModelServer, StreamsTheAnswerOfTheConversationThroughTheOnDeviceProvider)
{
    FakeProvider ready;
    ASSERT_TRUE(ready.listen());
    ready.enqueue(modelListAnswer());
    ready.enqueue(FakeResponse::stream("data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n"
                                       "data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\n"
                                       "data: {\"choices\":[{\"delta\":{\"content\":\"lo\"}}]}\n\n"
                                       "data: [DONE]\n\n"));
    Local local({QUrl(ready.url("/v1"))});
    ASSERT_EQ(local.probed(), OnDeviceModel::Availability::available);
    AppleIntelligenceProvider provider(local.server);
    const StreamOutcome outcome = finishStream(provider.stream(conversation()));
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.events, QStringList({"text(Hel)", "text(lo)", "finished"}));

    ASSERT_GE(ready.requests().size(), 2u);
    const testing::RecordedRequest& sent = ready.requests().back();
    EXPECT_EQ(sent.path, QStringLiteral("/v1/chat/completions"));
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("llama3.2:3b"));
    EXPECT_TRUE(body.value("stream").toBool());
    EXPECT_EQ(body.value("max_tokens").toInt(), 1024);
    QStringList roles;
    for (const QJsonValue& m : body.value("messages").toArray())
        roles << m["role"].toString() + ":" + m["content"].toString();
    EXPECT_EQ(roles, QStringList({"system:Be brief.", "user:first", "assistant:reply", "user:again"}));
}

TEST(LocalModelServer, FailuresReadAsSentencesAndAServerThatStoppedIsLookedForAgain)
{
    struct Case {
        FakeResponse answer;
        const char* sentence;
        qsizetype answerLimit = kMaxProviderAnswerBytes;
    };
    std::vector<Case> cases = {
        {FakeResponse::json(429, R"({"error":{"message":"too many"}})"), "The local model is busy. Try again shortly."},
        {FakeResponse::json(400, R"({"error":{"message":"the request exceeds the available context size"}})"),
         "This conversation is longer than the on-device model can hold. Start a new chat."},
        {FakeResponse::json(500, R"({"error":"boom"})"), "The local model could not complete the response."},
        {FakeResponse::stream("data: {\"error\":{\"message\":\"model crashed\"}}\n\n"),
         "The local model could not complete the response."},
    };
    // A server that sends one event without end is cut off rather than held in memory.
    FakeResponse endless = FakeResponse::stream("data: {\"choices\":[{\"delta\":{\"content\":\"");
    for (qsizetype sent = 0; sent <= 9 * 1024 * 1024; sent += 64 * 1024)
        endless.chunks.push_back({QByteArray(64 * 1024 - 1, 'x') + '\n'});
    endless.ending = FakeResponse::Ending::hang;
    cases.push_back({endless, "The local model could not complete the response."});
    // Sound events that keep coming are cut off at the answer's total, with what came kept.
    FakeResponse endlessEvents = FakeResponse::stream("");
    for (int i = 0; i < 64; ++i)
        endlessEvents.chunks.push_back({"data: {\"choices\":[{\"delta\":{\"content\":\"" + QByteArray(16 * 1024, 'y') + "\"}}]}\n\n"});
    endlessEvents.ending = FakeResponse::Ending::hang;
    const QByteArray tooLarge = providerAnswerTooLargeMessage().toUtf8();
    cases.push_back({endlessEvents, tooLarge.constData(), 256 * 1024});
    for (const Case& c : cases) {
        FakeProvider ready;
        ASSERT_TRUE(ready.listen());
        ready.enqueue(modelListAnswer());
        ready.enqueue(c.answer);
        Local local({QUrl(ready.url("/v1"))});
        local.server.setMaxAnswerBytes(c.answerLimit);
        ASSERT_EQ(local.probed(), OnDeviceModel::Availability::available);
        AppleIntelligenceProvider provider(local.server);
        const StreamOutcome outcome = finishStream(provider.stream(conversation()), std::chrono::seconds(60));
        ASSERT_TRUE(outcome.error) << c.sentence;
        EXPECT_EQ(outcome.error->errorDescription(), QString::fromUtf8(c.sentence));
        if (c.answerLimit < kMaxProviderAnswerBytes) {
            EXPECT_FALSE(outcome.events.isEmpty()) << "what came before the limit is kept";
        }
    }

    // The server quits after it was found: the request says so and the model stops being offered.
    auto ready = std::make_unique<FakeProvider>();
    ASSERT_TRUE(ready->listen());
    ready->enqueue(modelListAnswer());
    Local local({QUrl(ready->url("/v1"))});
    ASSERT_EQ(local.probed(), OnDeviceModel::Availability::available);
    ready.reset();
    AppleIntelligenceProvider provider(local.server);
    const StreamOutcome outcome = finishStream(provider.stream(conversation()));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, AIProviderError::Kind::unavailable);
    EXPECT_TRUE(testing::waitUntil([&] { return local.server.availability() == OnDeviceModel::Availability::notEnabled; },
                                   std::chrono::seconds(20)));
}

} // namespace
} // namespace kv
