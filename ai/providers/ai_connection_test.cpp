/*
 * These tests pin how the AI value types behave: which provider addresses are accepted, which
 * dialect and request address a connection gets, how reasoning efforts are normalised, and how
 * selections and sources go to JSON and back. Most work from tables or literals through the public
 * functions, so the expected strings double as a record of stored and displayed text. Nothing is
 * sent over a network. The only state shared between tests is the application's translator list,
 * which one preferences test changes and restores.
 */
#include "ai/providers/ai_connection.h"
#include "ai/providers/ai_model_selection.h"
#include "ai/providers/ai_preferences.h"

#include "ai/providers/ai_test_printers.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimeZone>
#include <QTranslator>

namespace kv {
namespace {

// Text that fails to parse, or whose top level is not an object, comes back as an empty object, so
// a typo in a literal behaves like "{}" and can satisfy a test that expects failure.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Only the address differs from what make() fills in, so a test can show what depends on the base
// URL rather than on the provider kind.
AIConnection connection(AIProviderKind kind, const QString& baseURL)
{
    AIConnection c = AIConnection::make(kind);
    c.baseURL = baseURL;
    return c;
}

TEST(AIEndpointPolicy, HTTPSEverywhereAndPlainHTTPOnlyOnLoopback)
{
    using E = AIEndpointPolicy::ValidationError;
    struct Case {
        const char* text;
        // Nothing here means that the address must be accepted.
        std::optional<E> error;
    };
    const Case cases[] = {
        {"https://api.example.com/v1", std::nullopt},
        {"  http://localhost:8080/v1\n", std::nullopt},
        {"http://LOCALHOST/v1", std::nullopt},
        {"http://127.0.0.1:11434/v1", std::nullopt},
        {"http://[::1]:9/x", std::nullopt},
        {"http://192.168.1.5/v1", E::insecureRemoteURL},
        {"http://localhost.evil.test/v1", E::insecureRemoteURL},
        {"ftp://example.com", E::invalidURL},
        {"HTTPS://example.com", E::invalidURL},
        {"example.com/v1", E::invalidURL},
        {"", E::invalidURL},
    };
    for (const Case& c : cases) {
        auto result = AIEndpointPolicy::validatedURL(QString::fromUtf8(c.text));
        if (c.error)
            EXPECT_EQ(result.error(), *c.error) << c.text;
        else
            EXPECT_TRUE(result) << c.text;
    }
    // The spaces must be gone from the returned URL, not just tolerated by the check, since
    // callers go on with the result.
    EXPECT_EQ(AIEndpointPolicy::validatedURL(QStringLiteral(" https://a.test/v1 "))->toString(), QStringLiteral("https://a.test/v1"));
    EXPECT_EQ(AIEndpointPolicy::message(E::insecureRemoteURL), QStringLiteral("Remote AI providers require an HTTPS base URL."));
    EXPECT_EQ(AIEndpointPolicy::message(E::invalidURL), QStringLiteral("Enter a valid provider base URL."));
}

TEST(AIConnection, DialectAndRequestAddress)
{
    struct Case {
        AIProviderKind kind;
        const char* base;
        AIAPIShape shape;
        const char* endpoint;
    };
    const Case cases[] = {
        {AIProviderKind::openAI, "https://API.OPENAI.COM/v1", AIAPIShape::openAIResponses, "https://api.openai.com/v1/responses"},
        {AIProviderKind::openAI, "https://api.openai.com/v1/chat/completions", AIAPIShape::openAIResponses, "https://api.openai.com/v1/responses"},
        {AIProviderKind::openAI, "http://127.0.0.1:8080/v1/", AIAPIShape::openAICompatible, "http://127.0.0.1:8080/v1/chat/completions"},
        {AIProviderKind::openAICompatible, "https://x.test/v1/chat/completions", AIAPIShape::openAICompatible, "https://x.test/v1/chat/completions"},
        {AIProviderKind::anthropic, "https://api.anthropic.com", AIAPIShape::anthropic, "https://api.anthropic.com/v1/messages"},
        {AIProviderKind::anthropic, "https://proxy.test/v1/messages", AIAPIShape::anthropic, "https://proxy.test/v1/messages"},
        {AIProviderKind::anthropic, "https://proxy.test/v1", AIAPIShape::anthropic, "https://proxy.test/v1/v1/messages"},
        {AIProviderKind::gemini, "https://generativelanguage.googleapis.com/v1beta/openai", AIAPIShape::openAICompatible,
         "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions"},
        {AIProviderKind::openRouter, "https://openrouter.ai/api/v1", AIAPIShape::openAICompatible, "https://openrouter.ai/api/v1/chat/completions"},
    };
    for (const Case& c : cases) {
        AIHTTPConfiguration configuration;
        configuration.provider = c.kind;
        configuration.baseURL = QUrl(QString::fromUtf8(c.base));
        // The base is streamed on failure because the loop shares one assertion line, and the kind
        // alone would not tell the rows apart.
        EXPECT_EQ(configuration.apiShape(), c.shape) << c.base;
        EXPECT_EQ(configuration.endpointURL().toString(), QString::fromUtf8(c.endpoint)) << c.base;
    }
}

TEST(AIConnection, EffortsOfCustomAndStandardEndpoints)
{
    // An openAI connection that points to a local server counts as custom, and this changes its
    // effort lists below.
    AIConnection local = connection(AIProviderKind::openAI, QStringLiteral("http://localhost:1234/v1"));
    EXPECT_TRUE(local.isCustomCompatibleEndpoint());
    EXPECT_EQ(local.standardEfforts(), QStringList({"minimal", "low", "medium", "high", "xhigh", "max"}));
    // With nothing stored for the model, a custom endpoint still offers "default" and "none".
    EXPECT_EQ(local.effectiveReasoningOptions(QStringLiteral("m")), (AIReasoningOptions{{"default", "none"}, QStringLiteral("default")}));
    // The input is normalised: the unknown "bogus" is dropped, the rest takes the standard order
    // whatever order it came in, and "none" is added for a custom endpoint. So high, low, default,
    // bogus becomes default, low, high, none.
    local.setReasoningEfforts({"high", "low", "default", "bogus"}, QStringLiteral("m"));
    EXPECT_EQ(local.reasoningOptions->at("m").efforts, QStringList({"default", "low", "high", "none"}));
    // "default" and "none" are left out, as they are not effort levels that a user switches on.
    EXPECT_EQ(local.enabledEfforts(QStringLiteral("m")), (std::set<QString>{"low", "high"}));

    AIConnection official = AIConnection::make(AIProviderKind::openAI);
    EXPECT_FALSE(official.isCustomCompatibleEndpoint());
    // The official endpoint gets the same ordering but no added "none".
    official.setReasoningEfforts({"high", "low", "default"}, QStringLiteral("m"));
    EXPECT_EQ(official.reasoningOptions->at("m"), (AIReasoningOptions{{"default", "low", "high"}, QStringLiteral("default")}));
    // An empty list removes the model's entry yet keeps the map itself, now empty. A connection
    // that never had a map, like the one below, stays without one. The two states are distinct
    // values of the optional.
    official.setReasoningEfforts({}, QStringLiteral("m"));
    ASSERT_TRUE(official.reasoningOptions);
    EXPECT_TRUE(official.reasoningOptions->empty());
    AIConnection absent = AIConnection::make(AIProviderKind::anthropic);
    absent.setReasoningEfforts({}, QStringLiteral("m"));
    EXPECT_FALSE(absent.reasoningOptions);

    AIConnection gemini = AIConnection::make(AIProviderKind::gemini);
    EXPECT_FALSE(gemini.isCustomCompatibleEndpoint());
    // A single trailing slash is enough to make the address differ from the standard one, so the
    // comparison is on the text as written.
    gemini.baseURL += u'/';
    EXPECT_TRUE(gemini.isCustomCompatibleEndpoint());

    AIConnection router = AIConnection::make(AIProviderKind::openRouter);
    // For this provider kind the call stores nothing, not even an empty map.
    router.setReasoningEfforts({"high"}, QStringLiteral("m"));
    EXPECT_FALSE(router.reasoningOptions);

    // An effort in the list is returned as it is, and one outside it falls back to the default
    // effort. If that default is not in the list either, as with "medium" below, the result is the
    // literal "default".
    const AIReasoningOptions options{{"default", "low", "high"}, QStringLiteral("default")};
    EXPECT_EQ(options.resolvedEffort(QStringLiteral("high")), QStringLiteral("high"));
    EXPECT_EQ(options.resolvedEffort(QStringLiteral("max")), QStringLiteral("default"));
    EXPECT_EQ((AIReasoningOptions{{"default", "low"}, QStringLiteral("medium")}).resolvedEffort(QStringLiteral("max")),
              QStringLiteral("default"));
}

TEST(AIConnection, Capabilities)
{
    AIConnection router = AIConnection::make(AIProviderKind::openRouter);
    // For this provider, image input depends on the model being listed here: "v" is listed and "t"
    // is not. Web search does not depend on the list.
    router.visionModels = {"v"};
    EXPECT_TRUE(router.capabilities("v").acceptsImages);
    EXPECT_FALSE(router.capabilities("t").acceptsImages);
    EXPECT_TRUE(router.capabilities("t").offersWebSearch);
    EXPECT_TRUE(AIConnection::make(AIProviderKind::anthropic).capabilities("m").acceptsPDFs);
    EXPECT_TRUE(AIConnection::make(AIProviderKind::anthropic).capabilities("m").offersWebSearch);
    // The same kind as above loses web search once its address is a proxy, so this capability
    // belongs to the endpoint and not to the kind alone.
    EXPECT_FALSE(connection(AIProviderKind::anthropic, "https://proxy.test").capabilities("m").offersWebSearch);
    EXPECT_FALSE(connection(AIProviderKind::openAI, "http://localhost/v1").capabilities("m").offersWebSearch);
    EXPECT_FALSE(AIConnection::make(AIProviderKind::gemini).capabilities("m").acceptsPDFs);
}

TEST(AIConnection, JSONRoundTripAndRequiredKeys)
{
    AIConnection c = AIConnection::make(AIProviderKind::openRouter);
    c.name = QStringLiteral("Router");
    c.models = {"a", "b"};
    c.visionModels = {"a"};
    // The entry has no default effort, so that the written form can be checked for leaving the key
    // out instead of writing null.
    c.reasoningOptions = std::map<QString, AIReasoningOptions>{{"a", {{"default", "high"}, std::nullopt}}};
    c.outputLimits = std::map<QString, qint64>{{"b", 4096}};
    const QJsonObject written = c.toJson();
    // Ids are written in upper case without braces. The lower-case copy further down shows that
    // reading accepts either case.
    EXPECT_EQ(written.value("id").toString(), c.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(written.value("reasoningOptions").toObject().value("a").toObject().contains("defaultEffort"));
    EXPECT_EQ(AIConnection::fromJson(written), c);

    QJsonObject lower = written;
    lower.insert("id", c.id.toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(AIConnection::fromJson(lower), c);

    // A missing visionModels key makes the whole connection unreadable; it is not taken as an
    // empty list.
    QJsonObject missing = written;
    missing.remove("visionModels");
    EXPECT_FALSE(AIConnection::fromJson(missing));
    QJsonObject wrongKind = written;
    wrongKind.insert("provider", "ollama");
    EXPECT_FALSE(AIConnection::fromJson(wrongKind));

    // Absent optional maps are left out of the JSON, and reading must restore them as absent, or
    // the equality at the end would fail.
    AIConnection plain = AIConnection::make(AIProviderKind::openAI);
    const QJsonObject plainJson = plain.toJson();
    EXPECT_FALSE(plainJson.contains("reasoningOptions"));
    EXPECT_FALSE(plainJson.contains("outputLimits"));
    EXPECT_EQ(AIConnection::fromJson(plainJson), plain);
}

TEST(AIModelSelection, JSONForms)
{
    const QUuid id = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    // The list covers every selection case, with and without an effort. The effort "none" is an
    // ordinary string and must not be confused with no effort at all.
    const AIModelSelection all[] = {
        AIModelSelection::agent(InstalledAIKind::codex, "gpt-5", QStringLiteral("high")),
        AIModelSelection::agent(InstalledAIKind::claude, "opus"),
        AIModelSelection::agent(InstalledAIKind::grok, "g"),
        AIModelSelection::agent(InstalledAIKind::openCode, "o"),
        AIModelSelection::agent(InstalledAIKind::cursor, "c", QStringLiteral("low")),
        AIModelSelection::api(id, "m", QStringLiteral("none")),
        AIModelSelection::api(id, "m"),
        AIModelSelection::appleIntelligence(),
    };
    for (const AIModelSelection& s : all)
        EXPECT_EQ(AIModelSelection::fromJson(s.toJson()), s) << QJsonDocument(s.toJson()).toJson().toStdString();
    EXPECT_EQ(AIModelSelection::api(id, "m").toJson().value("api").toObject().value("connection").toString(),
              QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));

    // "chatGPT" is accepted on reading as another key for codex, while writing uses "codex", so
    // such data changes its key when saved again.
    EXPECT_EQ(AIModelSelection::fromJson(json(R"({"chatGPT":{"model":"x","effort":"low"}})")),
              AIModelSelection::agent(InstalledAIKind::codex, "x", QStringLiteral("low")));
    EXPECT_TRUE(AIModelSelection::agent(InstalledAIKind::codex, "x").toJson().contains("codex"));
    // QJsonObject keeps its keys sorted, so "claude" comes first in the object. Codex winning
    // shows that the reader's own order of checks decides.
    EXPECT_EQ(AIModelSelection::fromJson(json(R"({"claude":{"model":"b"},"codex":{"model":"a"}})"))->kind,
              AIModelSelection::Case::codex);
    // The on-device key is looked for before the others and its value is not examined, so neither
    // the number 3 nor the malformed "api" entry matters.
    EXPECT_EQ(AIModelSelection::fromJson(json(R"({"api":{"connection":"x","model":"m"},"appleIntelligence":3})")),
              AIModelSelection::appleIntelligence());
    EXPECT_EQ(AIModelSelection::fromJson(json(R"({"claude":{"model":"b","effort":null}})"))->effort, std::nullopt);
    EXPECT_FALSE(AIModelSelection::fromJson(json(R"({})")));
    EXPECT_FALSE(AIModelSelection::fromJson(json(R"({"other":{}})")));
    EXPECT_FALSE(AIModelSelection::fromJson(json(R"({"api":{"model":"m"}})")));

    EXPECT_EQ(AIModelSelection::appleIntelligence().modelID(), QStringLiteral("apple-intelligence"));
    EXPECT_EQ(AIModelSelection::agent(InstalledAIKind::claude, "b", QStringLiteral("x")).withEffort(std::nullopt).effort, std::nullopt);
    // The on-device model carries no effort, so setting one must leave the selection equal to what
    // it was.
    EXPECT_EQ(AIModelSelection::appleIntelligence().withEffort(QStringLiteral("x")), AIModelSelection::appleIntelligence());
}

TEST(AIModelSource, RouteKeysAndJSON)
{
    const QUuid id = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_EQ(AIModelSource::api(id).routeKey(), QStringLiteral("api:0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(AIModelSource::agent(InstalledAIKind::openCode).routeKey(), QStringLiteral("openCode"));
    EXPECT_EQ(AIModelSource::fromJson(AIModelSource::api(id).toJson()), AIModelSource::api(id));
    QString error;
    // Two known names are as wrong as none, and this count error is the one that fills the
    // message.
    EXPECT_FALSE(AIModelSource::fromJson(json(R"({"codex":{},"claude":{}})"), &error));
    EXPECT_EQ(error, QStringLiteral("Invalid number of keys found, expected one."));
    EXPECT_FALSE(AIModelSource::fromJson(json(R"({"x":{}})")));
    // Unknown keys are not counted, so "x" beside "grok" still leaves exactly one known name.
    EXPECT_EQ(AIModelSource::fromJson(json(R"({"grok":{},"x":1})")), AIModelSource::agent(InstalledAIKind::grok));
}

TEST(AIBrand, ModelFamilies)
{
    struct Case {
        const char* model;
        std::optional<AIBrand> brand;
    };
    // The last rows fix the edges of the o-series rule: "o3" and "o1-preview" match, but "o3mini"
    // lacks the hyphen, "o10" has an extra digit and "o2" is not in the set. "///" has no
    // non-empty piece to look at.
    const Case cases[] = {
        {"GPT-4o", AIBrand::openAI},       {"anthropic/claude-sonnet-4", AIBrand::claude},
        {"google/gemma-3-27b", AIBrand::gemini}, {"meta-llama/llama-3.3-70b", AIBrand::meta},
        {"moonshotai/kimi-k2", AIBrand::kimi}, {"z-ai/glm-4.5", AIBrand::zAI},
        {"openrouter/auto", AIBrand::openRouter}, {"x-ai/grok-4", AIBrand::x},
        {"o3", AIBrand::openAI},           {"vendor/o4-mini", AIBrand::openAI},
        {"o1-preview", AIBrand::openAI},   {"o2", std::nullopt},
        {"o3mini", std::nullopt},          {"o10", std::nullopt},
        {"", std::nullopt},                {"///", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aiBrandForModel(QString::fromUtf8(c.model)), c.brand) << c.model;
    AIConnection router = AIConnection::make(AIProviderKind::openRouter);
    // An aggregating connection gives no brand of its own, so an unrecognised model has none.
    EXPECT_EQ(aiBrandForSelection(AIModelSelection::api(router.id, "mystery"), {router}), std::nullopt);
    // "gpt" would match by name, but the selection's connection is not in the list, and that ends
    // the search without a brand.
    EXPECT_EQ(aiBrandForSelection(AIModelSelection::api(QUuid::createUuid(), "gpt"), {router}), std::nullopt);
    EXPECT_EQ(aiBrandForSelection(AIModelSelection::agent(InstalledAIKind::grok, "x"), {}), AIBrand::grok);
    EXPECT_EQ(aiBrandAssetName(AIBrand::zAI), QStringLiteral("AIBrandZAI"));
}

// The minutes' title is one sentence of the catalogue with plural forms: a translator is asked
// for the count's form.
TEST(AIPreferences, TheMinutesTitleIsOnePluralSentence)
{
    // It stands in for a catalogue with Russian plural forms and records the count of each
    // request, which shows that the number reaches the translator instead of being pasted into the
    // text.
    struct Declining : QTranslator {
        mutable std::vector<int> counts;
        // A QTranslator with no file loaded reports itself empty; this one has its texts in code.
        bool isEmpty() const override { return false; }
        QString translate(const char*, const char* source, const char*, int n) const override
        {
            // A null string tells Qt that this translator has no text, so the lookup goes on and
            // ends at the source text. A negative count marks a request without a plural.
            if (QByteArray(source) != "%n Minutes" || n < 0)
                return {};
            counts.push_back(n);
            // The "%n" stays in the returned text because Qt puts the count in after the
            // translator has answered.
            return n == 2 ? QStringLiteral("%n минуты") : QStringLiteral("%n минут");
        }
    } declining;
    QCoreApplication::installTranslator(&declining);
    const QString two = aiNewChatAfterTitle(AINewChatAfter::twoMinutes);
    const QString five = aiNewChatAfterTitle(AINewChatAfter::fiveMinutes);
    // Both titles are made while the translator is installed. It has to be gone before the last
    // check, which expects the untranslated "30 Minutes", and before later tests that compare
    // English titles.
    QCoreApplication::removeTranslator(&declining);
    // Each title must ask exactly once, with its own count and in the order of the calls.
    EXPECT_EQ(declining.counts, (std::vector<int>{2, 5}));
    EXPECT_EQ(two, QStringLiteral("2 минуты"));
    EXPECT_EQ(five, QStringLiteral("5 минут"));
    EXPECT_EQ(aiNewChatAfterTitle(AINewChatAfter::thirtyMinutes), QStringLiteral("30 Minutes"));
}

TEST(AIPreferences, RawValuesTitlesAndCutoffs)
{
    // Raw values are not clamped to a neighbour: 0 has no retention and 7 no tool-round setting,
    // while -1 is the value for keeping forever.
    EXPECT_EQ(aiRetentionFromRawValue(0), std::nullopt);
    EXPECT_EQ(aiRetentionFromRawValue(-1), AIRetention::forever);
    EXPECT_EQ(aiNewChatAfterTitle(AINewChatAfter::fiveMinutes), QStringLiteral("5 Minutes"));
    EXPECT_EQ(aiToolRoundsFromRawValue(7), std::nullopt);
    EXPECT_EQ(aiToolRoundsTitle(AIToolRounds::unlimited), QStringLiteral("Unlimited"));
    // A fixed moment in UTC keeps the result independent of the clock and of the machine's time
    // zone.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    // A week is 7 × 86,400 = 604,800 seconds, which puts the cutoff at 1,699,395,200. Forever has
    // no cutoff at all, rather than a very old one.
    EXPECT_EQ(aiRetentionCutoff(AIRetention::week, now)->toSecsSinceEpoch(), 1'700'000'000 - 604'800);
    EXPECT_EQ(aiRetentionCutoff(AIRetention::forever, now), std::nullopt);
}

} // namespace
} // namespace kv
