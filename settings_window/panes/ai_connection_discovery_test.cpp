// Model discovery of the connection editor against a loopback server: what each answer becomes,
// and that a typed key only ever goes to a base address whose editing ended.

#include "settings_window/panes/ai_connection_discovery.h"

#include "testing/event_loop.h"
#include "testing/loopback_http_server.h"
#include "testing/manual_clock.h"


#include <gtest/gtest.h>

namespace kv {
namespace {

using Phase = AIConnectionDiscovery::Phase;

// The pause and the network run on different clocks here. The manual scheduler moves only when a
// test advances it, while the loopback server answers in real time, so tests step the pause by
// hand and then wait for the answer. Each test declares the rig before the discovery it makes,
// because the discovery holds a reference to the scheduler and a callback into the rig.
struct DiscoveryRig {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    testing::LoopbackHttpServer server;
    AIModelDiscoveryService service{std::make_shared<HttpClient>(), QStringLiteral("Kestrova")};
    // One entry per request handed to the fetch callback, as the host, a space and the key. A
    // request without a key leaves the space at the end, as in "api.example.com ", and the port is
    // not part of the entry.
    std::vector<QString> keysSent;
    std::vector<std::map<QString, QString>> headersSent;

    DiscoveryRig()
    {
        server.listen();
        // Short enough that the stalled case ends long before the 10 s limit of the test's wait.
        service.timeout = std::chrono::milliseconds(400);
    }
    // The key reader answers "sk-stored" even when `storedKey` is false. Whether that key is sent
    // thus depends on the discovery's own rules, and a wrong use of it would show in `keysSent`.
    std::unique_ptr<AIConnectionDiscovery> make(const QString& baseURL, bool storedKey = false)
    {
        AIConnection connection = AIConnection::make(AIProviderKind::openAICompatible);
        connection.baseURL = baseURL;
        return std::make_unique<AIConnectionDiscovery>(
            scheduler,
            [this](AIProviderKind kind, const QUrl& url, const QString& key, const std::map<QString, QString>& headers,
                   std::function<void(AIModelDiscoveryService::Result)> done) {
                // Recorded before the service gets the request, so an entry means that the
                // discovery decided to ask, whatever comes of the request afterwards.
                keysSent.push_back(url.host() + u' ' + key);
                headersSent.push_back(headers);
                return service.fetchModels(kind, url, key, headers, std::move(done));
            },
            [](const QUuid&) -> std::expected<std::optional<QString>, QString> { return QStringLiteral("sk-stored"); }, connection,
            storedKey);
    }
    // Moves the clock by exactly the discovery's pause, so a run started just before it becomes
    // due.
    void pause() { scheduler.advance(AIConnectionDiscovery::kPause); }
    QString local() const { return server.base().toString() + QStringLiteral("/v1"); }
};

TEST(AIConnectionDiscovery, AnswersOfTheEndpoint)
{
    // `manual` is whether the user may type a model ID after this answer. Of the failures below,
    // only the rejected key forbids it, since another model ID would not help there.
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool stall;
        Phase phase;
        const char* message;
        bool manual;
        qsizetype models;
    };
    const Case cases[] = {
        {"200", 200, R"({"data":[{"id":"llama"},{"id":"qwen"}]})", false, Phase::loaded, "", true, 2},
        {"200 empty", 200, R"({"data":[]})", false, Phase::loaded, "No compatible text models were returned.", true, 0},
        {"401", 401, R"({"error":"no"})", false, Phase::failed, "The API key was rejected. Check it and try again.", false, 0},
        {"404", 404, "not here", false, Phase::failed, "This endpoint does not expose a model list. Enter a model ID manually.", true, 0},
        {"500", 500, "boom", false, Phase::failed, "The provider could not load models right now. Try again or enter one manually.", true, 0},
        {"garbage", 200, "<html>", false, Phase::failed, "The provider returned an unreadable model list. Enter a model ID manually.", true, 0},
        // A time-out is a transfer failure, not an answer.
        {"slow", 200, {}, true, Phase::failed, "The provider could not load models. Enter one manually.", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A rig for each case, so that neither the canned answer nor a stall carries over into the
        // next one.
        DiscoveryRig rig;
        if (c.stall)
            rig.server.stalls.insert(QStringLiteral("/v1/models"));
        else
            rig.server.answers[QStringLiteral("/v1/models")] = {c.status, c.body};
        auto discovery = rig.make(rig.local());
        discovery->start();
        // The state is already `checking` before the pause has passed; it turns to `loading` only
        // once the run begins.
        EXPECT_EQ(discovery->state().phase, Phase::checking);
        EXPECT_EQ(discovery->state().message, QStringLiteral("Checking this local endpoint for models…"));
        rig.pause();
        EXPECT_EQ(discovery->state().phase, Phase::loading);
        EXPECT_EQ(discovery->state().message, QStringLiteral("Loading available models…"));
        // Waits for any phase other than `loading` and not for the expected one, so a wrong
        // outcome fails at the comparison below and not as a time-out.
        ASSERT_TRUE(testing::waitUntil([&] { return discovery->state().phase != Phase::loading; }, std::chrono::seconds(10)));
        EXPECT_EQ(discovery->state().phase, c.phase);
        EXPECT_EQ(discovery->state().message.toStdString(), std::string(c.message));
        EXPECT_EQ(discovery->state().allowsManualEntry, c.manual);
        EXPECT_EQ(qsizetype(discovery->state().models.size()), c.models);
    }
}

// Local is the editor's rule, on the address as typed: a host in capitals is local, an address
// with a space before it is not, so without a key it waits for one and nothing is sent.
TEST(AIConnectionDiscovery, ALocalAddressIsOneAsTyped)
{
    DiscoveryRig rig;
    rig.server.answers[QStringLiteral("/v1/models")] = {200, R"({"data":[{"id":"llama"}]})"};
    QString capitals = rig.local();
    capitals.replace(QStringLiteral("127.0.0.1"), QStringLiteral("LOCALHOST"));
    // This discovery's pause is still pending when the second one is made. Both share the
    // scheduler, so the single advance below covers both, and the one recorded request is this
    // one's.
    auto upper = rig.make(capitals);
    upper->start();
    EXPECT_EQ(upper->state().phase, Phase::checking);

    auto spaced = rig.make(u' ' + rig.local());
    spaced->start();
    // Known at once: without a key or a local address the wait for a key shows before the pause
    // has passed.
    EXPECT_EQ(spaced->state().phase, Phase::waitingForKey);
    EXPECT_EQ(spaced->state().message, QStringLiteral("Enter an API key to search its available models."));
    rig.scheduler.advance(AIConnectionDiscovery::kPause);
    EXPECT_EQ(spaced->state().phase, Phase::waitingForKey);
    EXPECT_EQ(rig.keysSent.size(), 1u) << "only the address in capitals is asked";
}

// Header rows go with the request; valid ones let a remote endpoint be asked without a key,
// blank rows do not, and an invalid row fails the run with its message and no manual entry.
TEST(AIConnectionDiscovery, HeaderRowsGoWithTheRequestOrFailTheRun)
{
    DiscoveryRig rig;
    auto discovery = rig.make(QStringLiteral("https://api.example.com/v1"));
    std::vector<std::pair<QString, QString>> rows {{QStringLiteral(" "), QStringLiteral(" ")}};
    // The rows are captured by reference, so each later assignment to `rows` is what the next run
    // reads. The discovery learns of it only through headersChanged().
    discovery->headers = [&rows] { return AIRequestHeaders::validated(rows); };
    discovery->start();
    rig.pause();
    EXPECT_EQ(discovery->state().phase, Phase::waitingForKey) << "a blank row carries no credentials";
    EXPECT_EQ(discovery->state().message, QStringLiteral("Enter an API key to search its available models."));

    // The spaces inside the name make it invalid, unlike the spaces around a name further down,
    // which are trimmed.
    rows = {{QStringLiteral("X Api Key"), QStringLiteral("k")}};
    discovery->headersChanged();
    rig.pause();
    EXPECT_EQ(discovery->state().phase, Phase::failed);
    EXPECT_EQ(discovery->state().message, QStringLiteral("“X Api Key” is not a valid header name."));
    EXPECT_FALSE(discovery->state().allowsManualEntry);
    EXPECT_TRUE(rig.keysSent.empty());

    // Names are compared without regard to case, and the message quotes the second spelling, the
    // one that repeats.
    rows = {{QStringLiteral("x-api-key"), QStringLiteral("k1")}, {QStringLiteral("X-API-Key"), QStringLiteral("k2")}};
    discovery->headersChanged();
    rig.pause();
    EXPECT_EQ(discovery->state().message, QStringLiteral("The header “X-API-Key” is listed more than once."));

    rows = {{QStringLiteral(" X-Api-Key "), QStringLiteral("k\tey")}};
    discovery->headersChanged();
    rig.pause();
    // The first request of this test: the blank, invalid and repeated rows before it sent none. "
    // X-Api-Key " arrives trimmed, while the tab inside the value is kept.
    ASSERT_EQ(rig.headersSent.size(), 1u) << "valid headers ask a remote endpoint without a key";
    EXPECT_EQ(rig.keysSent[0], QStringLiteral("api.example.com "));
    EXPECT_EQ(rig.headersSent[0], (std::map<QString, QString>{{"X-Api-Key", "k\tey"}}));
}

// Typing a base address with a key already typed sends nothing until the address is finished;
// a remote address without a key waits for one; a burst of key strokes is one request.
TEST(AIConnectionDiscovery, ATypedKeyGoesOnlyToAFinishedAddress)
{
    DiscoveryRig rig;
    auto discovery = rig.make(QStringLiteral("https://api.example.com/v1"));
    discovery->start();
    rig.pause();
    EXPECT_EQ(discovery->state().phase, Phase::waitingForKey);
    discovery->setKey(QStringLiteral("sk-1"));
    discovery->setKey(QStringLiteral("sk-12"));
    // The half-typed address lies between two key strokes on purpose. The run that the last key
    // stroke starts must still use the address finished before it.
    discovery->editBaseURL(QStringLiteral("https://api.example.co"));
    discovery->setKey(QStringLiteral("sk-123"));
    rig.pause();
    // The one request goes to the address as it was before the editing began.
    ASSERT_EQ(rig.keysSent.size(), 1u);
    EXPECT_EQ(rig.keysSent[0], QStringLiteral("api.example.com sk-123"));
    discovery->editBaseURL(QStringLiteral("https://api.example.co"));
    rig.pause();
    EXPECT_EQ(rig.keysSent.size(), 1u) << "a keystroke in the address sent the key";
    discovery->editBaseURL(QStringLiteral("http://remote.example.com/v1"));
    discovery->finishBaseURL();
    rig.pause();
    // The refusal comes before the fetch callback is reached, which is why the count of requests
    // stays at one.
    EXPECT_EQ(discovery->state().phase, Phase::failed);
    EXPECT_EQ(rig.keysSent.size(), 1u) << "a plain-HTTP remote address got the key";
    discovery->editBaseURL(rig.local());
    // finishBaseURL() is not called here. Trying again finishes the edited address by itself, so
    // the next request goes to the loopback host with the key typed earlier.
    discovery->tryAgain();
    rig.pause();
    ASSERT_EQ(rig.keysSent.size(), 2u);
    EXPECT_EQ(rig.keysSent[1], QStringLiteral("127.0.0.1 sk-123"));
}

TEST(AIConnectionDiscovery, TheStoredKeyAppliesUntilTheAddressChanges)
{
    DiscoveryRig rig;
    auto discovery = rig.make(QStringLiteral("https://api.example.com/v1"), true);
    discovery->start();
    rig.pause();
    ASSERT_EQ(rig.keysSent.size(), 1u);
    EXPECT_EQ(rig.keysSent[0], QStringLiteral("api.example.com sk-stored"));
    // No key was typed, so once the saved one no longer applies to the finished address nothing is
    // left to send and the phase falls back to waiting.
    discovery->editBaseURL(QStringLiteral("https://other.example.com/v1"));
    discovery->finishBaseURL();
    rig.pause();
    EXPECT_EQ(discovery->state().phase, Phase::waitingForKey);
    EXPECT_EQ(rig.keysSent.size(), 1u);
}

// A saved key stands aside for another kind or address and applies again when both are back.
TEST(AIConnectionDiscovery, TheSavedKeyFollowsTheKindAndTheFinishedAddress)
{
    DiscoveryRig rig;
    auto discovery = rig.make(QStringLiteral("https://api.example.com/v1"), true);
    EXPECT_TRUE(discovery->storedKeyApplies());
    // The address is the same throughout this step, so only the kind decides. No pause is advanced
    // in this test: storedKeyApplies() answers at once and needs no run.
    discovery->setProvider(AIProviderKind::openRouter);
    EXPECT_FALSE(discovery->storedKeyApplies());
    discovery->setProvider(AIProviderKind::openAICompatible);
    EXPECT_TRUE(discovery->storedKeyApplies());
    discovery->editBaseURL(QStringLiteral("https://api.example.com/v2"));
    EXPECT_TRUE(discovery->storedKeyApplies()) << "an address still being typed is not used";
    discovery->finishBaseURL();
    EXPECT_FALSE(discovery->storedKeyApplies());
    discovery->editBaseURL(QStringLiteral("https://api.example.com/v1"));
    discovery->finishBaseURL();
    EXPECT_TRUE(discovery->storedKeyApplies());
}

} // namespace
} // namespace kv
