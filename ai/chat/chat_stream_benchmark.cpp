// How soon a streamed answer reaches a chat: from the moment the stand-in service on loopback
// sends the first fragment of the answer (its steady-clock stamp) to the Quick AI chat state's
// first notification that holds answer text, through the real HTTP provider; against `curl -N`
// on the same answer from the same service, from the same stamp to the first byte curl writes
// out. The service holds the first fragment back 50 ms, so both sides have the headers by then
// and stop at the same event. The target: our p95 within the peer's p95 plus 5 ms. Not run by CI.

#include "ai/chat/ai_chat_state.h"
#include "ai/chat/chat_history_store.h"
#include "ai/providers/ai_provider_registry.h"

#include "platform/memory/memory_secret_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/bench_support.h"
#include "testing/event_loop.h"
#include "testing/fake_provider.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

namespace kv {
namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 40;

testing::FakeResponse answer()
{
    testing::FakeResponse response;
    for (int i = 0; i < 5; ++i)
        response.chunks.push_back(
            {QByteArray(R"(data: {"choices":[{"index":0,"delta":{"content":"part )") + QByteArray::number(i) + "\"}}]}\n\n",
             i == 0 ? 50ms : 5ms});
    response.chunks.push_back({"data: [DONE]\n\n", 1ms});
    return response;
}

double milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    using namespace kv;
    QCoreApplication app(argc, argv);
    testing::FakeProvider service;
    if (!service.listen()) {
        bench::reportFailure("first answer text in the chat", "the stand-in service did not listen");
        return 1;
    }
    QTemporaryDir folder;
    MemoryUserDefaults defaults;
    MemorySecretStore secrets;
    AISettingsStore settings(defaults, {}, [] { return false; });
    AIConnection local = AIConnection::make(AIProviderKind::openAICompatible);
    local.baseURL = service.url(QStringLiteral("/v1"));
    local.models = {QStringLiteral("llama")};
    settings.saveConnection(local);
    AIProviderRegistry providers(settings, secrets, QStringLiteral("com.lornquist.kestrova"), QStringLiteral("bench"));
    ChatHistoryStore history(folder.filePath(QStringLiteral("ai-chats.sqlite3")));
    QtScheduler scheduler;
    AIChatState quick(history, SystemClock::instance(), scheduler);

    std::vector<double> ours, peer;
    for (int round = 0; round < kRounds; ++round) {
        service.enqueue(answer());
        auto provider = providers.make(AIModelSelection::api(local.id, QStringLiteral("llama")));
        if (!provider) {
            bench::reportFailure("first answer text in the chat", provider.error().errorDescription().toStdString());
            return 1;
        }
        quick.newChat();
        std::optional<std::chrono::steady_clock::time_point> seen;
        const auto connection = QObject::connect(&quick, &AIChatState::sessionChanged, [&] {
            const auto& messages = quick.session().messages;
            if (!seen && !messages.empty() && messages.back().role == ChatMessage::Role::assistant
                && !messages.back().text.isEmpty())
                seen = std::chrono::steady_clock::now();
        });
        const std::size_t ourStamp = service.firstChunksSent().size();
        quick.submit(QStringLiteral("Question %1").arg(round), *provider, std::nullopt, false, std::nullopt, 100000,
                     std::nullopt);
        testing::waitUntil([&] { return !quick.isStreaming(); }, 10s);
        QObject::disconnect(connection);
        if (!seen || service.firstChunksSent().size() <= ourStamp) {
            bench::reportFailure("first answer text in the chat", "no answer text arrived");
            return 1;
        }
        ours.push_back(milliseconds(*seen - service.firstChunksSent()[ourStamp]));

        // The peer: the same request body through curl, timed to the first byte it writes out.
        service.enqueue(answer());
        const std::size_t peerStamp = service.firstChunksSent().size();
        std::optional<std::chrono::steady_clock::time_point> firstByte;
        QProcess curl;
        QObject::connect(&curl, &QProcess::readyReadStandardOutput, [&] {
            if (!firstByte)
                firstByte = std::chrono::steady_clock::now();
            curl.readAllStandardOutput();
        });
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-N"), QStringLiteral("-s"), QStringLiteral("-H"),
                    QStringLiteral("Content-Type: application/json"), QStringLiteral("-H"),
                    QStringLiteral("Accept: text/event-stream"), QStringLiteral("--data-binary"),
                    QString::fromUtf8(service.requests().back().body), service.url(QStringLiteral("/v1/chat/completions"))});
        if (!curl.waitForStarted(5000)) {
            bench::reportFailure("first answer text in the chat", "curl is missing");
            return 1;
        }
        testing::waitUntil([&] { return curl.state() == QProcess::NotRunning; }, 10s);
        if (!firstByte || service.firstChunksSent().size() <= peerStamp) {
            bench::reportFailure("first answer text in the chat", "curl got no answer");
            return 1;
        }
        peer.push_back(milliseconds(*firstByte - service.firstChunksSent()[peerStamp]));
    }
    const double oursP95 = bench::percentile(ours, 0.95), peerP95 = bench::percentile(peer, 0.95);
    bench::reportRow("first fragment sent to its text in Quick AI's chat (p95)", bench::Figure{oursP95, "ms"},
                     bench::Figure{peerP95, "ms"}, "<= curl -N first byte + 5 ms", oursP95 <= peerP95 + 5.0);
    return 0;
}
