/*
 * Exercises model discovery in two ways: the address, header, parsing and lookup functions are
 * called directly on small inputs, while the service fetches over HTTP from a FakeProvider that
 * the test itself starts. A fetch test queues its answers first, starts the fetch, then waits
 * until the callback has filled a local optional. That callback holds the local by reference, so
 * the wait has to come before the local goes out of scope. Whole models are compared through the
 * defaulted equality of Model, so an unexpected value in any field fails the check.
 */
#include "ai/providers/model_discovery.h"

#include "ai/providers/http_ai_provider.h"
#include "testing/event_loop.h"
#include "testing/fake_provider.h"

#include "ai/providers/ai_test_printers.h"

#include <gmock/gmock.h>

#include <QUrlQuery>

namespace kv {
namespace {

using namespace AIModelDiscovery;
using testing::FakeResponse;

// An endpoint address is cut back to its base before the list path is added, so a base ending in
// /v1/chat/completions, /v1/responses or /v1/messages still leads to /v1/models. In the native
// Gemini form the openai segment goes too, and a pageSize already in the query is replaced while
// other items stay: pageSize=50&x=1 becomes x=1&pageSize=1000.
TEST(ModelDiscovery, ModelListAddresses)
{
    struct Case {
        AIProviderKind kind;
        const char* base;
        const char* expected;
    };
    const Case cases[] = {
        {AIProviderKind::openAI, "https://api.openai.com/v1/", "https://api.openai.com/v1/models"},
        {AIProviderKind::openAICompatible, "http://localhost:1234/", "http://localhost:1234/models"},
        {AIProviderKind::openAICompatible, "http://localhost:1234", "http://localhost:1234/models"},
        {AIProviderKind::openAICompatible, "https://x.test/v1/chat/completions", "https://x.test/v1/models"},
        {AIProviderKind::openAI, "https://x.test/v1/responses", "https://x.test/v1/models"},
        {AIProviderKind::anthropic, "https://api.anthropic.com/v1/messages", "https://api.anthropic.com/v1/models?limit=1000"},
        {AIProviderKind::openRouter, "https://openrouter.ai/api/v1", "https://openrouter.ai/api/v1/models/user"},
        {AIProviderKind::gemini, "https://generativelanguage.googleapis.com/v1beta/openai/",
         "https://generativelanguage.googleapis.com/v1beta/models?pageSize=1000"},
        {AIProviderKind::gemini, "https://generativelanguage.googleapis.com/v1beta/openai?pageSize=50&x=1",
         "https://generativelanguage.googleapis.com/v1beta/models?x=1&pageSize=1000"},
        {AIProviderKind::gemini, "https://proxy.test/v1beta/openai", "https://proxy.test/v1beta/openai/models"},
    };
    for (const Case& c : cases) {
        const QUrl base(QString::fromUtf8(c.base));
        // The native flag is worked out from the base, not listed in the table. The last two rows
        // share kind and path and differ in host, which alone decides between the native address
        // and the plain one with /models appended.
        EXPECT_EQ(modelsURL(c.kind, base, isNativeGemini(c.kind, base))->toString(), QString::fromUtf8(c.expected)) << c.base;
    }
}

TEST(ModelDiscovery, RequestHeaders)
{
    // With an empty key the key header is left out altogether, not sent empty, while the version
    // header is still there.
    auto anthropic = query(AIProviderKind::anthropic, QUrl("https://api.anthropic.com"), QString(), "Kestrova", {});
    EXPECT_FALSE(anthropic->request.hasRawHeader("x-api-key"));
    EXPECT_EQ(anthropic->request.rawHeader("anthropic-version"), "2023-06-01");
    auto gemini = query(AIProviderKind::gemini, QUrl("https://generativelanguage.googleapis.com/v1beta/openai"), "k", "K", {});
    EXPECT_EQ(gemini->request.rawHeader("x-goog-api-key"), "k");
    EXPECT_EQ(gemini->responseShape, Query::ResponseShape::gemini);
    // A custom header wins over the one built from the key: the value is "Token t", not "Bearer
    // k".
    auto custom = query(AIProviderKind::openAI, QUrl("https://x.test/v1"), "k", "K", {{"Authorization", "Token t"}});
    EXPECT_EQ(custom->request.rawHeader("Authorization"), "Token t");
    auto router = query(AIProviderKind::openRouter, QUrl("https://openrouter.ai/api/v1"), "k", "Kestrova", {});
    EXPECT_EQ(router->request.rawHeader("X-OpenRouter-Title"), "Kestrova");
    EXPECT_EQ(router->request.rawHeader("Authorization"), "Bearer k");
    // A stored key with a line break would write a header line of its own: it is not sent.
    auto broken = query(AIProviderKind::openAI, QUrl("https://x.test/v1"), "k\r\nX-Injected: 1", "K", {});
    // Has to stop the test on failure, because reading error() from an expected that holds a value
    // is undefined.
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), DiscoveryError::rejectedKey);
}

TEST(ModelDiscovery, ParsingIsLenientPerFieldAndStrictPerShape)
{
    // Five entries give three models. " a " is trimmed to "a", the second "a" is dropped as a
    // duplicate so the name Alpha stays, and the blank identifier is dropped without failing the
    // list.
    auto models = parseModels(R"({"data":[
        {"id":" a ","name":"Alpha","architecture":{"input_modalities":["text","image"]},
         "reasoning":{"default_effort":"low"},"max_tokens":8192},
        {"id":"a","name":"Dup"},
        {"id":"b","name":3,"capabilities":{"effort":{"high":{"supported":true},"low":{"supported":true},"odd":{"supported":true},"max":{"supported":false},"minimal":5}}},
        {"id":"c","reasoning":{},"capabilities":{"effort":{"high":{"supported":true}}}},
        {"id":"   "}]})",
                              Query::ResponseShape::openAI);
    ASSERT_TRUE(models);
    ASSERT_EQ(models->size(), 3u);
    EXPECT_EQ((*models)[0], (Model{"a", "Alpha", QStringList{"text", "image"}, AIReasoningOptions{{}, QStringLiteral("low")}, 8192}));
    // A name that is not a string falls back to the identifier. Of the five efforts only low and
    // high remain: odd is dropped though marked supported, max is marked false, and minimal is not
    // an object. They come out as low, high although the input has high first.
    EXPECT_EQ((*models)[1], (Model{"b", "b", std::nullopt, AIReasoningOptions{{"low", "high"}, std::nullopt}, std::nullopt}));
    // An empty reasoning object still counts as an answer: it gives options without efforts, and
    // the high effort under capabilities is not consulted.
    EXPECT_EQ((*models)[2].reasoningOptions, (AIReasoningOptions{{}, std::nullopt}));
    // Unlike a blank identifier, a missing one fails the parse, so the result is nothing and not
    // an empty list.
    EXPECT_FALSE(parseModels(R"({"data":[{"name":"no id"}]})", Query::ResponseShape::openAI));

    // The models/ prefix is removed from the identifier, and the embedding model is left out
    // because generateContent is not among its methods. An entry with no method list at all, as in
    // the last check, fails the parse.
    auto gemini = parseModels(R"({"models":[
        {"name":"models/gemini-2.5","displayName":"Gemini","supportedGenerationMethods":["generateContent"]},
        {"name":"models/embed","supportedGenerationMethods":["embedContent"]}]})",
                              Query::ResponseShape::gemini);
    ASSERT_TRUE(gemini);
    EXPECT_EQ(*gemini, (std::vector<Model>{Model{"gemini-2.5", "Gemini", {}, {}, {}}}));
    EXPECT_FALSE(parseModels(R"({"models":[{"name":"models/x"}]})", Query::ResponseShape::gemini));
}

TEST(ModelDiscovery, LookupAndSuggestionOrder)
{
    // Each model matches "q" in a different way, and the list is deliberately not in the expected
    // order, so returning it unsorted would fail.
    const std::vector<Model> models = {{"zeta-q", "Other", {}, {}, {}}, {"x", "q", {}, {}, {}}, {"q-1", "n", {}, {}, {}},
                                       {"y", "q-name", {}, {}, {}}, {"Q", "n", {}, {}, {}}, {"w", "has q", {}, {}, {}}};
    EXPECT_EQ(matchingModel("  q ", models)->id, QStringLiteral("Q"));
    EXPECT_FALSE(matchingModel("  ", models));
    EXPECT_FALSE(matchingModel("Q-NAME", models)) << "a typed identifier never names a model by its name";
    EXPECT_EQ(exactMatch(models, " Q-NAME ")->id, QStringLiteral("y"));
    // The model named "q" stands earlier in the list than the one with identifier "Q", so every
    // identifier has to be tried before any name.
    EXPECT_EQ(exactMatch(models, "q")->id, QStringLiteral("Q")) << "the identifier comes before a name";
    QStringList order;
    for (const Model& m : searchOrder(models, "q"))
        order << m.id;
    // Rank by rank: identifier equal (Q), name equal (x), identifier starts with the text (q-1),
    // name starts with it (y), identifier contains it (zeta-q), name contains it (w).
    EXPECT_EQ(order, QStringList({"Q", "x", "q-1", "y", "zeta-q", "w"}));
}

// Qt Network sends a GET again when it reads a connection's close before the answer it ended,
// so a loaded machine can show one fetch twice: each fetch here has a server of its own that
// answers every request alike, and a second GET cannot take another fetch's answer.
TEST(ModelDiscovery, FetchMapsStatusesToSentences)
{
    AIModelDiscoveryService service(AIHTTPEnvironment::makeNetworkManager(), QStringLiteral("Kestrova"));
    struct Case {
        FakeResponse response;
        std::optional<DiscoveryError> error;
    };
    // The loop runs 33 times, 0 to 32, so the body passes the 32 MiB of kMaxModelListBytes. Spaces
    // are valid between JSON tokens, and the array is never closed, so the expected
    // malformedResponse has to come from the size limit and not from a finished body.
    FakeResponse endless = FakeResponse::json(200, R"({"data":[)");
    for (int mib = 0; mib <= 32; ++mib)
        endless.chunks.push_back({QByteArray(1024 * 1024, ' ')});
    endless.ending = FakeResponse::Ending::hang;
    // The third row is valid JSON of the wrong shape. The last shows that a success status other
    // than 200 is not enough: 201 counts as unavailable.
    const Case cases[] = {
        {FakeResponse::json(200, R"({"data":[{"id":"llama3"}]})"), std::nullopt},
        {endless, DiscoveryError::malformedResponse},
        {FakeResponse::json(200, R"({"data":{}})"), DiscoveryError::malformedResponse},
        {FakeResponse::json(401, "{}"), DiscoveryError::rejectedKey},
        {FakeResponse::json(405, "{}"), DiscoveryError::unsupported},
        {FakeResponse::json(201, "{}"), DiscoveryError::unavailable},
    };
    for (const Case& c : cases) {
        testing::FakeProvider fake;
        ASSERT_TRUE(fake.listen());
        FakeResponse response = c.response;
        response.repeat = true;
        fake.enqueue(response);
        std::optional<AIModelDiscoveryService::Result> result;
        service.fetchModels(AIProviderKind::openAICompatible, QUrl(fake.url("/v1")), QStringLiteral("key"), {},
                            [&](AIModelDiscoveryService::Result r) { result = std::move(r); });
        ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
        if (c.error) {
            ASSERT_FALSE(*result);
            EXPECT_EQ(result->error().discovery, c.error);
        } else {
            ASSERT_TRUE(*result) << result->error().description().toStdString();
            EXPECT_EQ((*result)->at(0).id, QStringLiteral("llama3"));
        }
        // Looks at the last request and not at their number, since a repeated GET may add one.
        EXPECT_EQ(fake.requests().back().path, QStringLiteral("/v1/models"));
        EXPECT_EQ(fake.requests().back().headers.at("authorization"), "Bearer key");
    }
    EXPECT_EQ(message(DiscoveryError::rejectedKey), QStringLiteral("The API key was rejected. Check it and try again."));
}

TEST(ModelDiscovery, NothingIsRememberedBetweenFetchesEvenOnAManagerWithACookieJar)
{
    testing::FakeProvider fake;
    ASSERT_TRUE(fake.listen());
    // A plain manager keeps an in-memory jar, as a caller's own manager may.
    AIModelDiscoveryService service(std::make_shared<HttpClient>(), QStringLiteral("Kestrova"));
    // Each fetch has an address of its own on the one host, whose answer every request there
    // takes: a fetch Qt sends twice (see above) gets its own answer again.
    FakeResponse first = FakeResponse::json(200, R"({"data":[{"id":"a"}]})");
    // Path=/ is needed for the test to mean anything: without it the cookie would belong to the
    // path below /first, and the second fetch would not carry it even from a working jar.
    first.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("session=remembered; Path=/")));
    first.path = QStringLiteral("/first/");
    first.repeat = true;
    FakeResponse second = FakeResponse::json(200, R"({"data":[{"id":"b"}]})");
    second.path = QStringLiteral("/second/");
    second.repeat = true;
    fake.enqueue(first);
    fake.enqueue(second);
    // One after the other: the second fetch starts only once the first has its result, so the
    // Set-Cookie answer has been received by then.
    for (const char* base : {"/first", "/second"}) {
        std::optional<AIModelDiscoveryService::Result> result;
        service.fetchModels(AIProviderKind::openAICompatible, QUrl(fake.url(QLatin1String(base) + QStringLiteral("/v1"))), {}, {},
                            [&](AIModelDiscoveryService::Result r) { result = std::move(r); });
        ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(*result) << result->error().description().toStdString();
    }
    // What matters is that no request after the cookie was set carries it.
    const std::vector<testing::RecordedRequest>& requests = fake.requests();
    // Guarantees that the loop below checks at least one request; more than two are allowed.
    ASSERT_GE(requests.size(), 2u);
    // Starts at 1 because the first request went out before any cookie could have been set.
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_FALSE(requests[i].headers.contains("cookie")) << "request " << i << " of " << requests.size();
}

} // namespace
} // namespace kv
